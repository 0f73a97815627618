#pragma once
// The signed script-patch file: Lua source chunks and an Ed25519 signature over everything before
// it (docs/formats/patch.md). Nothing of a patch file is used before its signature has been checked
// against the public key the build trusts; a file that is not exactly what its signer wrote is
// refused whole.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct PatchChunk {
    std::string name;    // chunk name, as tracebacks show it
    std::string source;  // Lua source text
};

namespace patchfile {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kSignatureSize = 64;
using PublicKey = std::array<std::uint8_t, kKeySize>;
using PrivateKey = std::array<std::uint8_t, kKeySize>;

struct KeyPair {
    PrivateKey privateKey{};
    PublicKey publicKey{};
};

// A fresh key pair from the system's random source. Throws std::runtime_error when there is none.
KeyPair GenerateKeyPair();
// The public key of a private key.
PublicKey PublicKeyOf(const PrivateKey& privateKey);

// Lowercase hexadecimal text of a key, and back (exactly 64 hexadecimal digits, either case).
std::string ToHex(std::span<const std::uint8_t> bytes);
std::optional<std::array<std::uint8_t, kKeySize>> KeyFromHex(std::string_view hex);

// The bytes of a patch file holding `chunks` in order, signed with `keys`.
std::vector<std::uint8_t> Write(const std::vector<PatchChunk>& chunks, const KeyPair& keys);

// Checks the signature against `publicKey`, then reads the chunks. On any fault returns nothing
// and sets `error` to the reason (bad magic, truncated, bad signature, trailing bytes ...).
std::optional<std::vector<PatchChunk>> Read(std::span<const std::uint8_t> bytes, const PublicKey& publicKey,
                                            std::string& error);

}  // namespace patchfile
}  // namespace engine

#pragma once
// The signed script-patch file: the patch version it was published as, Lua source chunks and an
// Ed25519 signature over everything before it (docs/formats/patch.md). Nothing of a patch file is
// used before its signature has been checked against the public key the build trusts; a file that
// is not exactly what its signer wrote is refused whole. The version is signed with the code, so a
// server cannot pass an older patch off as a newer one.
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

struct Patch {
    std::uint32_t version = 0;  // the "dll" version the patch was published as
    std::vector<PatchChunk> chunks;
};

// The bytes of a patch file for patch version `version` holding `chunks` in order, signed with `keys`.
std::vector<std::uint8_t> Write(std::uint32_t version, const std::vector<PatchChunk>& chunks, const KeyPair& keys);

// Checks the signature against `publicKey`, then reads the version and the chunks. On any fault
// returns nothing and sets `error` to the reason (bad magic, truncated, bad signature, trailing
// bytes ...).
std::optional<Patch> Read(std::span<const std::uint8_t> bytes, const PublicKey& publicKey, std::string& error);

}  // namespace patchfile
}  // namespace engine

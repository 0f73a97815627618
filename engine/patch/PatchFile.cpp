#include "engine/patch/PatchFile.h"

#include <nettle/eddsa.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace engine::patchfile {
namespace {

// "02": the patch version follows the magic, inside the signed bytes. Files of the first layout
// carry no version to check and are refused by their magic.
constexpr char kMagic[8] = {'K', 'P', 'A', 'T', 'C', 'H', '0', '2'};
// Sanity limits: a patch is a few scripts, never millions of entries.
constexpr std::uint32_t kMaxChunks = 4096;
constexpr std::uint32_t kMaxNameLength = 1024;

// Least significant byte first, whatever the host's byte order: 0x0102 is stored as 02 01 00 00.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Invariant: `at` never passes bytes.size(), so the remainder bytes.size() - at cannot wrap.
// Lengths are compared with that remainder, since a sum of `at` and a length could overflow where
// size_t has 32 bits. A read that fails leaves `at` where it was.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    bool U32(std::uint32_t& v) {
        if (bytes.size() - at < 4) return false;
        v = 0;
        // The byte is widened before the shift; as a promoted int, a byte of 0x80 or more shifted
        // by 24 would run into the sign bit.
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(bytes[at + i]) << (8 * i);
        at += 4;
        return true;
    }
    bool Text(std::uint32_t length, std::string& out) {
        if (bytes.size() - at < length) return false;
        out.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        return true;
    }
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

KeyPair GenerateKeyPair() {
    KeyPair keys;
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until the key is full.
    while (filled < keys.privateKey.size()) {
        ssize_t n = getrandom(keys.privateKey.data() + filled, keys.privateKey.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random source for a key: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    keys.publicKey = PublicKeyOf(keys.privateKey);
    return keys;
}

PublicKey PublicKeyOf(const PrivateKey& privateKey) {
    PublicKey pub{};
    ed25519_sha512_public_key(pub.data(), privateKey.data());
    return pub;
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::optional<std::array<std::uint8_t, kKeySize>> KeyFromHex(std::string_view hex) {
    // The exact length keeps the index 2 * i + 1 below within the text.
    if (hex.size() != kKeySize * 2) return std::nullopt;
    std::array<std::uint8_t, kKeySize> key{};
    for (std::size_t i = 0; i < kKeySize; ++i) {
        int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The high digit comes first: "a7" gives 10 * 16 + 7 = 167.
        key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return key;
}

std::vector<std::uint8_t> Write(std::uint32_t version, const std::vector<PatchChunk>& chunks, const KeyPair& keys) {
    if (chunks.size() > kMaxChunks) throw std::invalid_argument("too many chunks in one patch");
    std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
    PutU32(out, version);
    PutU32(out, static_cast<std::uint32_t>(chunks.size()));
    for (const PatchChunk& c : chunks) {
        if (c.name.size() > kMaxNameLength) throw std::invalid_argument("chunk name too long: " + c.name.substr(0, 64));
        if (c.source.size() > 0xffffffffu) throw std::invalid_argument("chunk too large: " + c.name);
        PutU32(out, static_cast<std::uint32_t>(c.name.size()));
        out.insert(out.end(), c.name.begin(), c.name.end());
        PutU32(out, static_cast<std::uint32_t>(c.source.size()));
        out.insert(out.end(), c.source.begin(), c.source.end());
    }
    std::uint8_t signature[kSignatureSize];
    ed25519_sha512_sign(keys.publicKey.data(), keys.privateKey.data(), out.size(), out.data(), signature);
    out.insert(out.end(), std::begin(signature), std::end(signature));
    return out;
}

std::optional<Patch> Read(std::span<const std::uint8_t> bytes, const PublicKey& publicKey, std::string& error) {
    if (bytes.size() < sizeof kMagic + 8 + kSignatureSize) {
        error = "file too short for a patch (" + std::to_string(bytes.size()) + " bytes)";
        return std::nullopt;
    }
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        error = "not a patch file (bad magic)";
        return std::nullopt;
    }
    std::size_t signedLength = bytes.size() - kSignatureSize;
    if (ed25519_sha512_verify(publicKey.data(), signedLength, bytes.data(), bytes.data() + signedLength) != 1) {
        error = "signature does not match the trusted key";
        return std::nullopt;
    }
    // Only signed bytes are parsed from here on; the format checks below guard against a signer's
    // own mistakes, not against tampering.
    Cursor in{bytes.first(signedLength), sizeof kMagic};
    Patch patch;
    std::uint32_t count = 0;
    if (!in.U32(patch.version) || !in.U32(count) || count > kMaxChunks) {
        error = "bad chunk count";
        return std::nullopt;
    }
    std::vector<PatchChunk>& chunks = patch.chunks;
    chunks.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t nameLength = 0, sourceLength = 0;
        if (!in.U32(nameLength) || nameLength > kMaxNameLength || !in.Text(nameLength, chunks[i].name) ||
            !in.U32(sourceLength) || !in.Text(sourceLength, chunks[i].source)) {
            error = "chunk " + std::to_string(i) + " is truncated";
            return std::nullopt;
        }
    }
    if (in.at != signedLength) {
        error = "trailing bytes after the last chunk";
        return std::nullopt;
    }
    return patch;
}

}  // namespace engine::patchfile

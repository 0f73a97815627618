/*
 * Builds and checks the proof on client frames. For sending, TokenPlaintext and DesCbcEncrypt give
 * the token, and BuildClientFrame lays out the fields and adds the CRC last. ParseClientFrame goes
 * the other way: it rejects a frame by size, length, CRC or reserved field before it decrypts the
 * token and copies the body. Both sides use FrameCrc, so they cover the same bytes in the same
 * order. No state is kept between calls.
 */
#include "client/net/FrameProof.h"

#include <algorithm>
#include <cstring>

#include <nettle/cbc.h>
#include <nettle/des.h>

#include "client/util/Crc32Fast.h"
#include "client/util/Settings.h"

namespace kelvo {

namespace {

int32_t ReadInt32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Writes the lowest byte first whatever the byte order of the machine; ReadInt32 is its exact
// inverse, negative values included.
void WriteInt32(uint8_t* p, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void SetKey(des_ctx& ctx, std::span<const uint8_t, 8> key) {
    // des_set_key reports weak keys (and fixes parity) but the schedule is set either way.
    des_set_key(&ctx, key.data());
}

}  // namespace

// Each copy is bounded by the shorter side: a short setting leaves the remaining bytes zero, and a
// long one is cut to the array's size.
FrameProofValues FrameProofValues::FromSettings(const Settings& settings) {
    FrameProofValues v;
    const auto& net = settings.network;
    std::memcpy(v.preCrcBytes.data(), net.crcSalt.data(), std::min(net.crcSalt.size(), v.preCrcBytes.size()));
    std::memcpy(v.desKey.data(), net.desKey.data(), std::min(net.desKey.size(), v.desKey.size()));
    v.desIv = net.DesIvBytes();
    return v;
}

namespace frameproof {

std::vector<uint8_t> DesCbcEncrypt(std::span<const uint8_t> plain, std::span<const uint8_t, 8> key,
                                   std::span<const uint8_t, 8> iv) {
    // The padding is 1 to 8 bytes, never 0. A 5-byte input gets three bytes of value 3, while the
    // 8-byte token plaintext gets a whole extra block and encrypts to 16 bytes.
    const std::size_t pad = DES_BLOCK_SIZE - plain.size() % DES_BLOCK_SIZE;
    std::vector<uint8_t> padded(plain.begin(), plain.end());
    padded.insert(padded.end(), pad, static_cast<uint8_t>(pad));
    std::vector<uint8_t> out(padded.size());
    des_ctx ctx;
    SetKey(ctx, key);
    // cbc_encrypt overwrites its IV argument with the last cipher block, so it works on a copy and
    // the caller's IV stays as it was.
    uint8_t chain[DES_BLOCK_SIZE];
    std::memcpy(chain, iv.data(), sizeof chain);
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des_encrypt), DES_BLOCK_SIZE, chain, padded.size(),
                out.data(), padded.data());
    return out;
}

std::array<uint8_t, 8> DesCbcDecryptBlock(std::span<const uint8_t, 8> block, std::span<const uint8_t, 8> key,
                                          std::span<const uint8_t, 8> iv) {
    des_ctx ctx;
    SetKey(ctx, key);
    std::array<uint8_t, 8> out{};
    des_decrypt(&ctx, DES_BLOCK_SIZE, out.data(), block.data());
    // XOR with the IV recovers the plaintext of the first CBC block only; a later block would need
    // the cipher block before it in place of the IV. Padding plays no part here, because it sits
    // in the second block of an encrypted token.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= iv[i];
    return out;
}

std::array<uint8_t, 8> TokenPlaintext(int32_t seconds, int32_t sequence) {
    std::array<uint8_t, 8> plain{};
    WriteInt32(plain.data(), seconds);
    WriteInt32(plain.data() + 4, sequence);
    return plain;
}

// The inner result seeds the outer call, so the two pieces count as one run of bytes without being
// joined in memory. The salt must go first, or the value changes.
uint32_t FrameCrc(std::span<const uint8_t, 7> salt, std::span<const uint8_t> afterCrc) {
    return Crc32Fast::Update(Crc32Fast::Update(0, salt.data(), salt.size()), afterCrc.data(), afterCrc.size());
}

std::vector<uint8_t> BuildClientFrame(std::span<const uint8_t, 7> salt, std::span<const uint8_t, 8> token,
                                      int32_t msgID, std::span<const uint8_t> body) {
    const std::size_t n = body.size();
    // The CRC input (salt + token + id + reserved + body) is the frame's tail after the salt, so
    // it is built in place and the salt is folded into the CRC first.
    std::vector<uint8_t> frame(kHeaderSize + n);
    uint8_t* out = frame.data();
    // The length field does not count itself: a 5-byte body makes a 29-byte frame that declares
    // 25.
    WriteInt32(out, static_cast<int32_t>(20 + n));
    std::memcpy(out + 8, token.data(), 8);
    WriteInt32(out + 16, msgID);
    WriteInt32(out + 20, 0);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (n) std::memcpy(out + kHeaderSize, body.data(), n);
    // Must come after every other field is written: it covers the 8 token bytes, the id, the
    // reserved field and the body, which is 16 + n bytes from offset 8.
    WriteInt32(out + 4, static_cast<int32_t>(FrameCrc(salt, std::span<const uint8_t>(out + 8, 16 + n))));
    return frame;
}

std::optional<ClientFrame> ParseClientFrame(std::span<const uint8_t> frame, const FrameProofValues& proof,
                                            std::string& error) {
    if (frame.size() < kHeaderSize) {
        error = "frame of " + std::to_string(frame.size()) + " bytes is shorter than the 24-byte header";
        return std::nullopt;
    }
    const int32_t declared = ReadInt32(frame.data());
    // The lower bound is tested first, so a negative length never reaches the cast, where it would
    // become a huge unsigned number. The size check above keeps the subtraction of 4 from
    // wrapping.
    if (declared < 20 || static_cast<std::size_t>(declared) != frame.size() - 4) {
        error = "length field " + std::to_string(declared) + " does not match the " + std::to_string(frame.size()) +
                "-byte frame (expected " + std::to_string(frame.size() - 4) + ")";
        return std::nullopt;
    }
    const auto crc = static_cast<uint32_t>(ReadInt32(frame.data() + 4));
    if (FrameCrc(proof.preCrcBytes, frame.subspan(8)) != crc) {
        error = "CRC mismatch";
        return std::nullopt;
    }
    if (ReadInt32(frame.data() + 20) != 0) {
        error = "reserved field is not 0";
        return std::nullopt;
    }
    const auto plain = DesCbcDecryptBlock(std::span<const uint8_t, 8>(frame.data() + 8, 8), proof.desKey, proof.desIv);
    ClientFrame out;
    out.seconds = ReadInt32(plain.data());
    out.sequence = ReadInt32(plain.data() + 4);
    out.msgID = ReadInt32(frame.data() + 16);
    out.body.assign(frame.begin() + kHeaderSize, frame.end());
    return out;
}

}  // namespace frameproof

}  // namespace kelvo

#pragma once
// The proof the client adds to every outgoing frame, shared by the client that builds it and the
// development game server that checks it:
//   length(4) crc(4) token(8) msgID(4) reserved(4) body(n), little-endian, length = 20 + n.
// The CRC-32 covers the 7 salt bytes followed by frame bytes 8 to the end; the token is the first
// DES-CBC block of (seconds, sequence) under the key and IV.
//
// Pure functions of their arguments: any thread. The proof values are secrets of the build and
// never appear in a text made here.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>


namespace kelvo {

class Settings;

struct FrameProofValues {
    std::array<uint8_t, 7> preCrcBytes{};
    std::array<uint8_t, 8> desKey{};
    std::array<uint8_t, 8> desIv{};
    // From the current settings' network group.
    static FrameProofValues FromSettings(const Settings& settings);
};

namespace frameproof {

constexpr std::size_t kHeaderSize = 24;

// DES-CBC with PKCS#7 padding of any byte array (nettle's DES; weak keys are accepted, as the
// peers' ciphers accept them).
std::vector<uint8_t> DesCbcEncrypt(std::span<const uint8_t> plain, std::span<const uint8_t, 8> key,
                                   std::span<const uint8_t, 8> iv);
// Inverse of one CBC block: DES-decrypts `block` and undoes the IV.
std::array<uint8_t, 8> DesCbcDecryptBlock(std::span<const uint8_t, 8> block, std::span<const uint8_t, 8> key,
                                          std::span<const uint8_t, 8> iv);

// The 8-byte token plaintext: seconds then sequence number, little-endian.
std::array<uint8_t, 8> TokenPlaintext(int32_t seconds, int32_t sequence);

// CRC-32 of the salt followed by `afterCrc` (frame bytes 8 to the end).
uint32_t FrameCrc(std::span<const uint8_t, 7> salt, std::span<const uint8_t> afterCrc);

// A complete client frame: length, CRC over salt + the rest, `token` (the first 8 bytes of the
// DES output), `msgID`, reserved 0, then `body` unchanged. A fresh array every call.
std::vector<uint8_t> BuildClientFrame(std::span<const uint8_t, 7> salt, std::span<const uint8_t, 8> token,
                                      int32_t msgID, std::span<const uint8_t> body);

// What a checked client frame holds.
struct ClientFrame {
    int32_t seconds = 0;
    int32_t sequence = 0;
    int32_t msgID = 0;
    std::vector<uint8_t> body;
};

// Checks one client frame (one whole WebSocket message): length, CRC and token. On failure the
// result is empty and `error` says what was wrong (never a proof value).
std::optional<ClientFrame> ParseClientFrame(std::span<const uint8_t> frame, const FrameProofValues& proof,
                                            std::string& error);

}  // namespace frameproof

}  // namespace kelvo

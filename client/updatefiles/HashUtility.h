#pragma once
// Names and integrity for the hot update and the packed resource store: hex digests (MD5, CRC-32),
// obscured file names, and the store's AES-128-CBC cipher. The salt and the key come from the
// current Settings, so the client and kelvo-content always agree. Every call is self-contained
// (no shared hasher or cipher state): safe from any thread.
#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// Outcome of AESDecrypt: the plain bytes, or why the input could not be deciphered.
struct AesResult {
    std::vector<std::uint8_t> bytes;  // empty when failed
    std::string error;                // empty when ok
    bool ok() const { return error.empty(); }
};

class HashUtility {
public:
    // Lowercase hexadecimal, two digits per byte, in byte order.
    static std::string ToHash(std::span<const std::uint8_t> bytes);

    // 32 lowercase hex digits: MD5 of the text's bytes, or of everything left in the stream.
    // The stream form throws std::ios_base::failure when reading fails.
    static std::string GetMD5Hash(std::string_view input);
    static std::string GetMD5Hash(std::istream& input);

    // Equal ignoring ASCII letter case.
    static bool VerifyMd5Hash(std::string_view input, std::string_view hash);
    static bool VerifyCrc32Hash(std::string_view input, std::string_view hash);

    // The obscured file name of `input`: MD5 of input + the hashed-name salt, in upper-case hex
    // grouped 8-4-4-4-12 with "-" (36 characters).
    static std::string GetHashName(std::string_view input);

    // The whole input enciphered with AES-128-CBC, PKCS#7 padding, key = IV = the packed-store key.
    static std::vector<std::uint8_t> AESEncrypt(std::span<const std::uint8_t> bytes);
    // The inverse. Fails (result not ok) when the input is empty or not whole 16-byte blocks, or
    // when the padding does not check; callers log their own text ("read index error").
    static AesResult AESDecrypt(std::span<const std::uint8_t> bytes);

    // 8 lowercase hex digits of the standard CRC-32, most significant first. The stream form hashes
    // everything left in it and throws std::ios_base::failure when reading fails.
    static std::string GetCRC32Hash(std::istream& input);
    static std::string GetCRC32Hash(std::span<const std::uint8_t> bytes);
    static std::string GetCRC32Hash(std::string_view input);
    // The standard CRC-32 as a number.
    static std::uint32_t GetCrc(std::span<const std::uint8_t> bytes);
};

}  // namespace kelvo

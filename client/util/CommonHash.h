#pragma once
// The self-keyed text cipher of the center-server exchange: the 16-character key travels in the
// clear in front of the Base64 of the AES-128-CBC (PKCS#7) cipher text, the key also serving as the
// initialisation vector. It hides text from casual reading and proves nothing. Any thread.
#include <optional>
#include <string>

namespace kelvo {

class CommonHash {
public:
    // Key = first 16 characters of the MD5 (lowercase hex) of the current UTC time in 100 ns ticks.
    static std::string Encode(const std::string& text);
    // The same with a given 16-character key (tests, and the server side answering with a key).
    static std::string EncodeWithKey(const std::string& text, const std::string& key16);
    // Nothing when the input is shorter than 16 characters, not Base64, or does not decipher.
    static std::optional<std::string> Decode(const std::string& input);
    // MD5 of the bytes as 32 lowercase hexadecimal digits.
    static std::string Md5Hex(const std::string& bytes);
};

}  // namespace kelvo

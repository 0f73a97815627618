/*
 * Turns text into a self-contained encrypted string and back, using nettle for AES, Base64 and
 * MD5. Encode derives a key from the clock through Md5Hex and hands over to EncodeWithKey, which
 * pads, encrypts and encodes. Decode undoes those steps in reverse order and returns nothing at
 * the first one that fails. No state is kept between calls.
 */
#include "client/util/CommonHash.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include <nettle/aes.h>
#include <nettle/base64.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>

namespace kelvo {

namespace {


std::string Base64Encode(const std::vector<uint8_t>& bytes) {
    std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(reinterpret_cast<char*>(out.data()), bytes.size(), bytes.data());
    return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(const std::string& text) {
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    std::vector<uint8_t> out(BASE64_DECODE_LENGTH(text.size()) + 1);
    // Receives the number of bytes written, since the buffer is sized by an upper bound: 24
    // characters reserve 19 bytes, and a 16-byte result is cut to 16.
    size_t length = out.size();
    if (!base64_decode_update(&ctx, &length, out.data(), text.size(), text.data()) || !base64_decode_final(&ctx)) return std::nullopt;
    out.resize(length);
    return out;
}

}  // namespace

std::string CommonHash::Encode(const std::string& text) {
    // Ticks as the usual 100 ns units counted from the year 1.
    auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t ticksAt1970 = 621355968000000000LL;
    int64_t ticks = ticksAt1970 + since1970 / 100;
    // The hex digits themselves are the key bytes; they are not converted back to binary.
    return EncodeWithKey(text, Md5Hex(std::to_string(ticks)).substr(0, 16));
}

// `key16` must be exactly 16 bytes, because Decode splits its input after the sixteenth.
std::string CommonHash::EncodeWithKey(const std::string& text, const std::string& key16) {
    const auto* key = reinterpret_cast<const uint8_t*>(key16.data());
    // Always 1 to 16: five bytes of text gain eleven bytes of value 11, and a full block gains
    // another sixteen.
    size_t padding = 16 - text.size() % 16;
    std::vector<uint8_t> plain(text.begin(), text.end());
    plain.insert(plain.end(), padding, static_cast<uint8_t>(padding));
    std::vector<uint8_t> cipher(plain.size());
    aes128_ctx ctx;
    aes128_set_encrypt_key(&ctx, key);
    uint8_t iv[16];
    // CBC overwrites the vector as it goes, so it works on a copy of the key.
    std::copy(key, key + 16, iv);
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), 16, iv, plain.size(), cipher.data(), plain.data());
    return key16 + Base64Encode(cipher);
}

std::optional<std::string> CommonHash::Decode(const std::string& input) {
    if (input.size() < 16) return std::nullopt;
    std::string key16 = input.substr(0, 16);
    auto cipher = Base64Decode(input.substr(16));
    // Decryption takes whole blocks only, and the empty case must go before `plain.back()` is
    // read.
    if (!cipher || cipher->empty() || cipher->size() % 16 != 0) return std::nullopt;
    const auto* key = reinterpret_cast<const uint8_t*>(key16.data());
    aes128_ctx ctx;
    aes128_set_decrypt_key(&ctx, key);
    uint8_t iv[16];
    std::copy(key, key + 16, iv);
    std::vector<uint8_t> plain(cipher->size());
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), 16, iv, cipher->size(), plain.data(), cipher->data());
    uint8_t padding = plain.back();
    if (padding == 0 || padding > 16 || padding > plain.size()) return std::nullopt;
    for (size_t i = plain.size() - padding; i < plain.size(); ++i)
        if (plain[i] != padding) return std::nullopt;
    // A lone block made entirely of padding gives an empty string, which differs from nothing.
    return std::string(plain.begin(), plain.end() - padding);
}

std::string CommonHash::Md5Hex(const std::string& text) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof digest, digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        // High half first, so 0x0A becomes "0a" and leading zeros are kept.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace kelvo

/*
 * Turns bytes, text and streams into hex digests, derives salted file names, and enciphers and
 * deciphers buffers with AES-128-CBC. Stream digests pull their input through ReadAll in chunks
 * while the in-memory forms hash the whole span at once, and the hex forms end in ToHash.
 * GetHashName builds on the MD5 text form, and AESDecrypt undoes AESEncrypt as long as both see
 * the same key in Settings.
 */
#include "client/updatefiles/HashUtility.h"

#include <algorithm>
#include <array>

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>

#include "client/updatefiles/CRC32.h"
#include "client/util/Settings.h"

namespace kelvo {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Calls `feed(data, size)` for everything left in `input`.
template <typename Feed>
void ReadAll(std::istream& input, Feed feed) {
    // A stream that failed before we start (a file that did not open) must not hash as empty.
    if (!input && !input.eof()) throw std::ios_base::failure("the stream to hash is not readable");
    std::vector<char> buffer(kChunk);
    // The last read usually comes up short and sets eofbit and failbit, which ends the loop, so
    // its bytes are counted with gcount and fed before the state is tested again. With 100,000
    // bytes left, the passes feed 65,536 and 34,464.
    while (input) {
        input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = input.gcount();
        if (got > 0) feed(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(got));
    }
    // Reaching the end also sets failbit, so only badbit marks a real read error; without this
    // test the digest of a partial read would be returned.
    if (input.bad()) throw std::ios_base::failure("reading the stream to hash failed");
}

std::string Md5Hex(md5_ctx& ctx) {
    std::array<std::uint8_t, MD5_DIGEST_SIZE> digest{};
    md5_digest(&ctx, digest.size(), digest.data());
    return HashUtility::ToHash(digest);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string CrcHex(std::uint32_t crc) { return HashUtility::ToHash(CRC32::UInt32ToBigEndianBytes(crc)); }

}  // namespace

std::string HashUtility::ToHash(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return out;
}

std::string HashUtility::GetMD5Hash(std::string_view input) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, input.size(), reinterpret_cast<const std::uint8_t*>(input.data()));
    return Md5Hex(ctx);
}

std::string HashUtility::GetMD5Hash(std::istream& input) {
    md5_ctx ctx;
    md5_init(&ctx);
    ReadAll(input, [&](const std::uint8_t* data, std::size_t size) { md5_update(&ctx, size, data); });
    return Md5Hex(ctx);
}

bool HashUtility::VerifyMd5Hash(std::string_view input, std::string_view hash) { return EqualIgnoringCase(input, hash); }

bool HashUtility::VerifyCrc32Hash(std::string_view input, std::string_view hash) {
    return EqualIgnoringCase(input, hash);
}

std::string HashUtility::GetHashName(std::string_view input) {
    std::string salted(input);
    salted += Settings::Current()->hashNameSalt;
    std::string hex = GetMD5Hash(salted);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return c >= 'a' && c <= 'f' ? char(c - 32) : c; });
    std::string name;
    name.reserve(36);
    for (std::size_t i = 0; i < hex.size(); ++i) {
        // Dashes go in before digits 8, 12, 16 and 20, counted from 0, so 32 digits become the 36
        // characters reserved above.
        if (i == 8 || i == 12 || i == 16 || i == 20) name += '-';
        name += hex[i];
    }
    return name;
}

std::vector<std::uint8_t> HashUtility::AESEncrypt(std::span<const std::uint8_t> bytes) {
    const auto settings = Settings::Current();
    const auto& key = settings->packedStoreKey;
    // The pad is 1 to 16 bytes, never 0: 20 bytes get 12 more and 16 bytes get a whole extra
    // block, so AESDecrypt can always read the pad length from the last byte.
    const std::size_t pad = AES_BLOCK_SIZE - bytes.size() % AES_BLOCK_SIZE;
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    data.insert(data.end(), pad, static_cast<std::uint8_t>(pad));
    aes128_ctx ctx;
    aes128_set_encrypt_key(&ctx, key.data());
    std::array<std::uint8_t, AES_BLOCK_SIZE> iv{};
    // cbc_encrypt updates the IV as it goes, so it gets a copy. The key must be exactly 16 bytes:
    // the key schedule reads that many, and the copy must fit one block.
    std::copy(key.begin(), key.end(), iv.begin());
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), AES_BLOCK_SIZE, iv.data(), data.size(),
                data.data(), data.data());
    return data;
}

AesResult HashUtility::AESDecrypt(std::span<const std::uint8_t> bytes) {
    AesResult result;
    // Empty input has to stop here because plain.back() below needs at least one byte.
    if (bytes.empty() || bytes.size() % AES_BLOCK_SIZE != 0) {
        result.error = "AES input of " + std::to_string(bytes.size()) + " bytes is not a whole number of 16-byte blocks";
        return result;
    }
    const auto settings = Settings::Current();
    const auto& key = settings->packedStoreKey;
    aes128_ctx ctx;
    aes128_set_decrypt_key(&ctx, key.data());
    std::array<std::uint8_t, AES_BLOCK_SIZE> iv{};
    std::copy(key.begin(), key.end(), iv.begin());
    std::vector<std::uint8_t> plain(bytes.size());
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), AES_BLOCK_SIZE, iv.data(), plain.size(),
                plain.data(), bytes.data());
    const std::size_t pad = plain.back();
    // The range is tested before the iterator arithmetic, so a last byte of 200 cannot step back
    // past the start of the buffer. For a pad of 3, the last three bytes must all be 3.
    const bool padOk = pad >= 1 && pad <= AES_BLOCK_SIZE &&
                       std::all_of(plain.end() - static_cast<std::ptrdiff_t>(pad), plain.end(),
                                   [pad](std::uint8_t b) { return b == pad; });
    if (!padOk) {
        result.error = "AES padding is invalid (wrong key or damaged data)";
        return result;
    }
    plain.resize(plain.size() - pad);
    // An input that held only a padding block succeeds with no bytes, so callers must test ok()
    // and not the size.
    result.bytes = std::move(plain);
    return result;
}

std::string HashUtility::GetCRC32Hash(std::istream& input) {
    CRC32 crc;
    ReadAll(input, [&](const std::uint8_t* data, std::size_t size) { crc.HashCore({data, size}, 0, size); });
    return ToHash(crc.HashFinal());
}

std::string HashUtility::GetCRC32Hash(std::span<const std::uint8_t> bytes) { return CrcHex(GetCrc(bytes)); }

std::string HashUtility::GetCRC32Hash(std::string_view input) {
    return GetCRC32Hash(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
}

std::uint32_t HashUtility::GetCrc(std::span<const std::uint8_t> bytes) { return CRC32::Compute(bytes); }

}  // namespace kelvo

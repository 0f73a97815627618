/*
 * Pins the text and byte results of the hashing and AES helpers with known digests, reference
 * ciphertexts and round trips. Name hashing and AES take their salt and key from the current
 * settings, so those tests first install a Settings::Override, which has to stay alive during the
 * calls. Plain digests need no settings. Failures come in two forms: an unreadable stream throws,
 * while a bad ciphertext returns a result with an error text and no exception.
 */
#include "client/updatefiles/HashUtility.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <random>
#include <sstream>

#include "client/util/Settings.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

using kelvo::HashUtility;

namespace {

std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    // Two digits make one byte, so "0a0b" gives 10 and 11. A last unpaired digit is dropped, and
    // std::stoi throws if a pair does not start with a hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

std::vector<std::uint8_t> FromText(std::string_view text) { return {text.begin(), text.end()}; }

// The key must not be longer than packedStoreKey, since std::copy does not check the destination's
// size.
Settings WithKey(std::string_view hex, std::string salt = "abcdefgh") {
    Settings s;
    const auto key = FromHex(hex);
    std::copy(key.begin(), key.end(), s.packedStoreKey.begin());
    s.hashNameSalt = std::move(salt);
    return s;
}

constexpr std::string_view kKey = "000102030405060708090a0b0c0d0e0f";

}  // namespace

TEST(HashUtility, DigestsAsHexText) {
    EXPECT_EQ(HashUtility::ToHash(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
    EXPECT_EQ(HashUtility::GetMD5Hash("abc"), "9098b617171e5464c43a69093fed6963");
    EXPECT_EQ(HashUtility::GetMD5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(HashUtility::GetCRC32Hash("abc"), "352441c2");
    EXPECT_EQ(HashUtility::GetCRC32Hash(FromText("abc")), "352441c2");
    EXPECT_EQ(HashUtility::GetCrc(FromText("abc")), 0x352441C2u);
    EXPECT_EQ(HashUtility::GetCRC32Hash("c"), "06b9df6f");  // leading zeros stay: always 8 digits

    // Verification ignores letter case but needs the full length: the seven-digit prefix below is
    // refused.
    EXPECT_TRUE(HashUtility::VerifyCrc32Hash("352441C2", "352441c2"));
    EXPECT_TRUE(HashUtility::VerifyMd5Hash("900150983CD24FB0D6963F7D28E17F72", "9098b617171e5464c43a69093fed6963"));
    EXPECT_FALSE(HashUtility::VerifyCrc32Hash("352441c3", "352441c2"));
    EXPECT_FALSE(HashUtility::VerifyCrc32Hash("352441c", "352441c2"));
}

// The stream forms hash everything left in the stream, across their read chunks.
TEST(HashUtility, StreamFormsMatchTheBufferForms) {
    std::mt19937 rng(3);
    std::string data(200003, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    // With skip 1000 the stream is already past its start, so the expected digest covers only the
    // remaining 199003 bytes.
    for (std::size_t skip : {std::size_t(0), std::size_t(1000)}) {
        std::istringstream in(data);
        in.seekg(static_cast<std::streamoff>(skip));
        const std::string rest = data.substr(skip);
        const std::string crc = HashUtility::GetCRC32Hash(in);
        EXPECT_EQ(crc, HashUtility::GetCRC32Hash(std::string_view(rest)));
        // The CRC call has read the first stream to its end, so MD5 needs a new one over the same
        // bytes.
        std::istringstream again(rest);
        EXPECT_EQ(HashUtility::GetMD5Hash(again), HashUtility::GetMD5Hash(std::string_view(rest)));

        // GetCrc and GetCRC32Hash agree: the text is the number's 8-digit big-endian rendering.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", HashUtility::GetCrc(FromText(rest)));
        EXPECT_EQ(crc, hex);
    }
    // Nothing creates this file, so the stream has failed before the first read. The call must
    // throw, as a digest of zero bytes would look like a valid result.
    std::ifstream missing(kelvo::test::TempDir().path() / "missing");
    EXPECT_THROW(HashUtility::GetCRC32Hash(missing), std::ios_base::failure);
}

TEST(HashUtility, HashNameHasItsShapeAndDependsOnTheSalt) {
    Settings::Override settings(WithKey(kKey, "abcdefgh"));
    // MD5("index" + "abcdefgh"), upper case, grouped 8-4-4-4-12.
    EXPECT_EQ(HashUtility::GetHashName("index"), "71B68A63-9287-98C3-950A-EE50E9641208");
    // The empty name, a slash and non-ASCII text must all give the same shape, because the
    // digest's length does not depend on the input.
    for (std::string name : {"index", "need_rename2", "1", "19", "", "语言/lang_1"}) {
        SCOPED_TRACE(name);
        const std::string hashed = HashUtility::GetHashName(name);
        // 32 hex digits and 4 dashes make 36 characters; groups of 8, 4, 4 and 4 put the dashes at
        // 8, 13, 18 and 23.
        ASSERT_EQ(hashed.size(), 36u);
        for (std::size_t i = 0; i < hashed.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23)
                EXPECT_EQ(hashed[i], '-');
            else
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(hashed[i])) || (hashed[i] >= 'A' && hashed[i] <= 'F'))
                    << hashed;
        }
        EXPECT_EQ(HashUtility::GetHashName(name), hashed);
    }
    const std::string withFirstSalt = HashUtility::GetHashName("index");
    // The salt is read at each call, so the same name hashes differently once this override is in
    // place.
    Settings::Override other(WithKey(kKey, "hgfedcba"));
    EXPECT_NE(HashUtility::GetHashName("index"), withFirstSalt);
}

TEST(HashUtility, AesMatchesTheStandardCipherAndRoundTrips) {
    Settings::Override settings(WithKey(kKey));
    // Reference ciphertexts: AES-128-CBC, PKCS#7, key = IV = 000102..0f, from an independent tool.
    EXPECT_EQ(HashUtility::AESEncrypt(FromText("hello, store")), FromHex("9cdc581293012a6322385104f8928be5"));
    EXPECT_EQ(HashUtility::AESEncrypt(FromText("0123456789abcdef")),
              FromHex("a1848c42bb8b5e1a46acd958ccfec54fa0b8c3327fd78f5ba3f75af79f4834b8"));

    std::mt19937 rng(11);
    for (std::size_t n : {0, 1, 15, 16, 17, 31, 32, 1000}) {
        std::vector<std::uint8_t> plain(n);
        for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
        const auto cipher = HashUtility::AESEncrypt(plain);
        // Padding is added even when the length is a multiple of 16: 15 bytes give 16, 16 give 32
        // and 0 give 16.
        EXPECT_EQ(cipher.size(), (n / 16 + 1) * 16);
        const auto back = HashUtility::AESDecrypt(cipher);
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_EQ(back.bytes, plain);
    }
}

TEST(HashUtility, AesDecryptRefusesPartialBlocksAndBadPadding) {
    Settings::Override settings(WithKey(kKey));
    // Length 0 is refused too, since even empty plain text encrypts to one whole block.
    for (std::size_t n : {0, 1, 15, 17, 33}) {
        const auto result = HashUtility::AESDecrypt(std::vector<std::uint8_t>(n, 0x42));
        EXPECT_FALSE(result.ok()) << n;
        EXPECT_NE(result.error.find("16-byte blocks"), std::string::npos) << result.error;
        EXPECT_TRUE(result.bytes.empty());
    }
    // 16 bytes of plain text add a whole padding block of 0x10. In CBC, flipping a bit of the
    // previous cipher block flips the same bit of the plain block, so the last padding byte can be
    // steered to 0x00 and to 0x11, neither of which is valid, and to a mismatch inside the run.
    const auto cipher = HashUtility::AESEncrypt(FromText("0123456789abcdef"));
    // Index 3 changes a padding byte from 0x10 to 0x11 while the last byte still announces 16, so
    // checking the last byte alone would not catch it.
    for (auto [index, flip] : {std::pair{15, 0x10}, std::pair{15, 0x01}, std::pair{3, 0x01}}) {
        auto bad = cipher;
        bad[index] ^= static_cast<std::uint8_t>(flip);
        const auto result = HashUtility::AESDecrypt(bad);
        // The flip also garbles the first plain block, but the error must come from the padding in
        // the second.
        EXPECT_FALSE(result.ok()) << index << " " << flip;
        EXPECT_NE(result.error.find("padding"), std::string::npos) << result.error;
    }
    // A wrong key shows up only through the padding it happens to produce. Key and text are fixed,
    // so the outcome is the same on each run, but another key could by chance, roughly 1 in 256,
    // give valid padding and break this expectation.
    Settings::Override otherKey(WithKey("ffeeddccbbaa99887766554433221100"));
    EXPECT_FALSE(HashUtility::AESDecrypt(cipher).ok());
}

/*
 * Checks an encoder whose output is a 16-character key followed by Base64 ciphertext, with that
 * key also serving as the IV. Decoding needs only the encoded string.
 */
#include <gtest/gtest.h>

#include "client/util/CommonHash.h"

using namespace kelvo;

namespace {

TEST(CommonHash, MatchesAesCbcWithTheKeyInFrontAndRoundTrips) {
    // Expected text made with: openssl enc -aes-128-cbc -K <hex of key> -iv <hex of key> -base64
    const std::string plain = R"({"func":"baseClientConfig"})";
    // The 27-byte text pads to 32 bytes, which become 44 Base64 characters after the 16 of the
    // key.
    const std::string encoded = CommonHash::EncodeWithKey(plain, "0123456789abcdef");
    EXPECT_EQ(encoded, "0123456789abcdefYmh4z8umo+INbtsNHr1QAhWCtAciQAfCayIyCni9ANA=");
    EXPECT_EQ(CommonHash::Decode(encoded).value_or("?"), plain);

    std::string fresh = CommonHash::Encode("中文 text");
    ASSERT_GE(fresh.size(), 16u);
    for (char c : fresh.substr(0, 16)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(CommonHash::Decode(fresh).value_or("?"), "中文 text");
}

TEST(CommonHash, RejectsShortBadBase64AndBadPadding) {
    EXPECT_FALSE(CommonHash::Decode("short"));
    EXPECT_FALSE(CommonHash::Decode("0123456789abcdef!!!notbase64"));
    EXPECT_FALSE(CommonHash::Decode("0123456789abcdefAAAA"));  // 3 bytes: not a whole block
    std::string good = CommonHash::EncodeWithKey("x", "0123456789abcdef");
    std::string wrongKey = "fedcba9876543210" + good.substr(16);
    auto decoded = CommonHash::Decode(wrongKey);
    // A wrong key can by chance leave valid padding, so different text passes as well as a
    // refusal.
    EXPECT_TRUE(!decoded || *decoded != "x");
}

}  // namespace

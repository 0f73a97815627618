// The token and the CRC of client frames held against computations made outside Kelvo: the
// openssl command line (DES-CBC, legacy provider) and Node's zlib.crc32, for fixed times and
// sequence numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "client/net/FrameProof.h"
#include "client/net/WebSocketClient.h"
#include "client/util/Settings.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

namespace {

using Bytes = std::vector<uint8_t>;

// Two lowercase digits per byte, high half first, with no separators: the same form the od and tr
// pipeline below prints.
std::string Hex(const uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

// Runs a shell command built only from hex digits and paths of our own temporary directory.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[512];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    // The exit status is not passed on. A command that cannot start or prints nothing gives an
    // empty string, so callers must check the output before comparing it.
    return out;
}

struct Case {
    double now;
    int32_t seq;
    const char* key;
    int64_t iv;
    const char* salt;
};

TEST(IndependentCheck, TokenAndCrcMatchOpensslAndNode) {
    kelvo::test::TempDir dir;
    const Case cases[] = {
        {1766620800.0, 1, "kelvoDES", 0x0102030405060708, "kelvoNS"},
        {1766620800.5, 2, "kelvoDES", 0x0102030405060708, "kelvoNS"},  // rounds down to even
        {1234567890.7, 42, "key12345", 20261222, "salt123"},
        {0.0, 2147483647, "ABCDEFGH", -1, "~~~~~~~"},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.network.desKey = c.key;
        settings.network.desIv = c.iv;
        settings.network.crcSalt = c.salt;
        WebSocketClient client(settings);
        client.SetClock([c] { return c.now; });
        const Bytes token = client.eightDESEncry(c.seq);
        const Bytes body = {'h', 'i', 0, 0xff};
        const Bytes salt(c.salt, c.salt + 7);
        const Bytes frame = frameproof::BuildClientFrame(
            std::span<const uint8_t, 7>(salt.data(), 7), std::span<const uint8_t, 8>(token.data(), 8), 1001, body);
        // Key and IV as the settings give them: the key's text, the IV constant's 8 bytes big-endian.
        char iv[17];
        std::snprintf(iv, sizeof iv, "%016llx", static_cast<unsigned long long>(c.iv));

        const auto plain = frameproof::TokenPlaintext(static_cast<int32_t>(std::nearbyint(c.now)), c.seq);
        const std::string plainFile = dir.Write("plain.bin", std::string(plain.begin(), plain.end()));
        const std::string des = Shell("openssl enc -des-cbc -provider legacy -provider default -K " +
                                    Hex(reinterpret_cast<const uint8_t*>(c.key), 8) + " -iv " + iv +
                                    " -in " + plainFile + " | od -An -v -tx1 | tr -d ' \\n'");
        ASSERT_EQ(des.size(), 32u) << "openssl gave: " << des;
        EXPECT_EQ(Hex(token), des) << "time " << c.now << " seq " << c.seq;

        Bytes crcInput = salt;
        crcInput.insert(crcInput.end(), frame.begin() + 8, frame.end());
        const std::string crc = Shell("node -e \"process.stdout.write(String(require('zlib').crc32(Buffer.from('" +
                                    Hex(crcInput) + "','hex'))))\"");
        const uint32_t ours = static_cast<uint32_t>(frame[4] | frame[5] << 8 | frame[6] << 16) |
                              static_cast<uint32_t>(frame[7]) << 24;
        ASSERT_FALSE(crc.empty()) << "node gave nothing";
        EXPECT_EQ(std::to_string(ours), crc) << "time " << c.now << " seq " << c.seq;
    }
}

}  // namespace

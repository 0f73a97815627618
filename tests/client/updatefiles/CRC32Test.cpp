/*
 * Checks a CRC-32 class against fixed values and against a bit-by-bit oracle that needs no lookup
 * table. The same bytes go through the streaming object, the static forms and two other
 * implementations, and all must give one number. Further tests pin how a running value is carried
 * from one piece of data to the next, and which buffer ranges are refused with an exception.
 */
#include "client/updatefiles/CRC32.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "client/util/PlainCRC32.h"
#include "client/util/Crc32Fast.h"

using namespace kelvo;

namespace {

// The span borrows the text's memory, so the text must outlive it; string literals always do.
std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The CRC one bit at a time, straight from the polynomial: an oracle that shares no table.
std::uint32_t BitwiseCrc(std::uint32_t polynomial, std::span<const std::uint8_t> data) {
    // The register starts with all bits set and is inverted at the end, so empty input gives 0, as
    // KnownValues also expects.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : data) {
        crc ^= b;
        // Bits leave at the low end, so the polynomial must be given in its bit-reversed form,
        // such as 0x82F63B78.
        for (int i = 0; i < 8; ++i) crc = (crc & 1u) ? (crc >> 1) ^ polynomial : crc >> 1;
    }
    return ~crc;
}

std::uint32_t FromBigEndian(const std::array<std::uint8_t, 4>& b) {
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

}  // namespace

TEST(KelvoCRC32, KnownValues) {
    EXPECT_EQ(kelvo::CRC32::Compute(Bytes("abc")), 0x352441C2u);
    EXPECT_EQ(kelvo::CRC32::Compute(Bytes("")), 0u);
    // Another polynomial goes through its own table: the Castagnoli check value.
    EXPECT_EQ(kelvo::CRC32::Compute(0x82F63B78u, 0xFFFFFFFFu, Bytes("123456789")), 0xE3069283u);
    EXPECT_EQ(kelvo::CRC32::UInt32ToBigEndianBytes(0x352441C2u), (std::array<std::uint8_t, 4>{0x35, 0x24, 0x41, 0xC2}));

    // Streaming returns the same digest as bytes, highest first: 0x352441C2 comes out as 35 24 41
    // C2.
    kelvo::CRC32 crc;
    EXPECT_EQ(crc.HashSize(), 32);
    crc.HashCore(Bytes("abc"), 0, 3);
    EXPECT_EQ(crc.HashFinal(), (std::array<std::uint8_t, 4>{0x35, 0x24, 0x41, 0xC2}));
}

// The streaming object fed in random chunk sizes, the static forms, the plain class and the fast
// path all agree with the bitwise oracle, for the default and a custom polynomial.
TEST(KelvoCRC32, StreamingInRandomChunksAgreesWithEveryOtherPath) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(300000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::vector<std::size_t> lengths = {0, 1, 2, 3, 15, 16, 17, 63, 64, 65, 255, 256, 257, 511, 512, 513,
                                              1000, 4096, 65537, 300000};
    for (std::uint32_t polynomial : {kelvo::CRC32::DefaultPolynomial, 0x82F63B78u}) {
        for (std::size_t n : lengths) {
            // The full length is handled apart because the modulo would otherwise divide by zero.
            const std::size_t offset = n == data.size() ? 0 : rng() % (data.size() - n);
            const auto slice = std::span(data).subspan(offset, n);
            const std::uint32_t expected = BitwiseCrc(polynomial, slice);

            kelvo::CRC32 crc(polynomial, kelvo::CRC32::DefaultSeed);
            // Seven bytes are hashed first so that the test fails if Initialize leaves any old
            // state behind.
            crc.HashCore(Bytes("garbage before Initialize"), 0, 7);
            crc.Initialize();
            for (std::size_t at = 0; at < n;) {
                // The chunk size can be 0, which also tries empty chunks; the loop then simply
                // draws again.
                const std::size_t size = std::min<std::size_t>(n - at, rng() % 700);
                crc.HashCore(data, offset + at, size);
                at += size;
            }
            ASSERT_EQ(FromBigEndian(crc.HashFinal()), expected) << "poly " << polynomial << " length " << n;
            ASSERT_EQ(kelvo::CRC32::Compute(polynomial, kelvo::CRC32::DefaultSeed, slice), expected);
            // The calls below take no polynomial, so they can be compared for the default one
            // only.
            if (polynomial == kelvo::CRC32::DefaultPolynomial) {
                ASSERT_EQ(kelvo::CRC32::Compute(slice), expected);
                ASSERT_EQ(kelvo::PlainCRC32::GetCRC32(slice), expected);
                ASSERT_EQ(Crc32Fast::Compute(slice), expected);
            }
        }
    }
}

TEST(KelvoCRC32, SeedCarriesARunningValueAcross) {
    const std::string_view whole = "The quick brown fox jumps over the lazy dog";
    const std::uint32_t first = kelvo::CRC32::Compute(Bytes(whole.substr(0, 10)));
    // A finished CRC is the inverted register, so ~first restores the register after 10 bytes and
    // serves as the seed for the rest.
    EXPECT_EQ(kelvo::CRC32::Compute(~first, Bytes(whole.substr(10))), 0x414FA339u);
    EXPECT_EQ(kelvo::CRC32::Compute(Bytes(whole)), 0x414FA339u);

    const auto table = kelvo::CRC32::InitializeTable(0x82F63B78u);
    // CalculateHash returns the register without the final inversion, so it can be passed on as it
    // is and is inverted once, after the last part.
    const std::uint32_t running = kelvo::CRC32::CalculateHash(*table, 0xFFFFFFFFu, Bytes(whole), 0, 10);
    EXPECT_EQ(~kelvo::CRC32::CalculateHash(*table, running, Bytes(whole), 10, whole.size() - 10),
              kelvo::CRC32::Compute(0x82F63B78u, 0xFFFFFFFFu, Bytes(whole)));
    // The default polynomial's table is shared, not rebuilt.
    EXPECT_EQ(kelvo::CRC32::InitializeTable(kelvo::CRC32::DefaultPolynomial),
              kelvo::CRC32::InitializeTable(kelvo::CRC32::DefaultPolynomial));
}

TEST(KelvoCRC32, RangeOutsideTheBufferIsRefused) {
    const std::vector<std::uint8_t> data(10);
    kelvo::CRC32 crc;
    // An empty range exactly at the end is allowed, while start 11 below is refused even with size
    // 0.
    EXPECT_NO_THROW(crc.HashCore(data, 10, 0));
    EXPECT_THROW(crc.HashCore(data, 5, 6), std::out_of_range);
    EXPECT_THROW(crc.HashCore(data, 11, 0), std::out_of_range);
    // 1 + SIZE_MAX wraps round to 0, so a bounds check that merely added start and size would let
    // this through.
    EXPECT_THROW(crc.HashCore(data, 1, SIZE_MAX), std::out_of_range);
}

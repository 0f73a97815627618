/*
 * Checks the CRC-32 code against published values and against zlib as the reference. One random
 * buffer feeds each path the machine offers at many lengths, offsets and seeds, then goes through
 * the chained update in uneven pieces. A separate check ties the automatically chosen path to the
 * order of the enum.
 */
#include "client/util/Crc32Fast.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string_view>
#include <vector>

#include "client/util/PlainCRC32.h"

using namespace kelvo;

namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::uint32_t Zlib(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

constexpr Crc32Fast::Path kPaths[] = {Crc32Fast::Path::Table, Crc32Fast::Path::CarryLessMultiply,
                                      Crc32Fast::Path::WideCarryLessMultiply};

}  // namespace

TEST(Crc32Fast, KnownValuesAndTables) {
    EXPECT_EQ(Crc32Fast::Compute(Bytes("abc")), 0x352441C2u);
    EXPECT_EQ(Crc32Fast::Compute(Bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32Fast::Compute(Bytes("")), 0u);
    EXPECT_EQ(kelvo::PlainCRC32::GetCRC32(Bytes("abc")), 0x352441C2u);
    EXPECT_EQ(kelvo::PlainCRC32::GetCRC32(Bytes("")), 0u);

    const auto& wide = kelvo::PlainCRC32::GetCRC32Table();
    const auto& narrow = Crc32Fast::Table();
    EXPECT_EQ(narrow[1], 0x77073096u);
    EXPECT_EQ(narrow[255], 0x2D02EF8Du);
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(wide[i], narrow[i]) << i;
    // The table must be one shared object, so a second call returns the same address.
    EXPECT_EQ(&kelvo::PlainCRC32::GetCRC32Table(), &wide);
}

// Every path, at every length around the fold thresholds and every alignment, continuing from a
// non-zero CRC, must give zlib's value; so must the plain class.
TEST(Crc32Fast, EveryPathAgreesWithZlibAcrossLengthsAlignmentsAndSeeds) {
    std::mt19937 rng(20261222);
    // The 64 spare bytes keep the longest run, 1 << 20 bytes from offset 31, inside the buffer.
    std::vector<std::uint8_t> data((1 << 20) + 64);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());

    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 1100; ++n) lengths.push_back(n);
    for (std::size_t n : {4095u, 4096u, 4097u, 65543u, 999999u, 1u << 20}) lengths.push_back(n);

    for (auto path : kPaths) {
        if (!Crc32Fast::Available(path)) continue;
        for (std::size_t n : lengths)
            for (std::size_t offset : {0u, 1u, 3u, 8u, 15u, 31u}) {
                const std::uint8_t* p = data.data() + offset;
                // The product is cut to 32 bits: length 0 gives seed 0, length 1 gives 2654435761.
                const std::uint32_t seed = static_cast<std::uint32_t>(n * 2654435761u);
                ASSERT_EQ(Crc32Fast::UpdateWith(path, seed, p, n), Zlib(seed, p, n))
                    << "path " << int(path) << " length " << n << " offset " << offset;
            }
    }
    // The plain class is called without a seed, so zlib starts from 0 here.
    for (std::size_t n : lengths) ASSERT_EQ(kelvo::PlainCRC32::GetCRC32(data.data() + 5, n), Zlib(0, data.data() + 5, n)) << n;

    // Chaining pieces equals hashing the whole.
    std::uint32_t crc = 0;
    // Pieces run 1, 4, 13, 40 and so on, never above 7919. The offset advances by the old piece
    // before the next is computed, and min trims the last one.
    for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 % 7919 + 1)
        crc = Crc32Fast::Update(crc, data.data() + at, std::min(piece, data.size() - at));
    EXPECT_EQ(crc, Zlib(0, data.data(), data.size()));
}

TEST(Crc32Fast, ActivePathIsTheBestAvailable) {
    const auto active = Crc32Fast::ActivePath();
    EXPECT_TRUE(Crc32Fast::Available(active));
    for (auto path : kPaths)
        if (Crc32Fast::Available(path)) {
            // This relies on the enum values rising from the least to the most preferred path, so
            // a new path must be placed accordingly.
            EXPECT_GE(int(active), int(path));
        }
    RecordProperty("active_path", int(active));
}

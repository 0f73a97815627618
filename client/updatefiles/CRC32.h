#pragma once
// Streaming CRC-32 hash object of the asset framework (file verification through HashUtility).
// The default polynomial computes through the client's fast CRC-32; any other polynomial through
// its own 256-entry table. One object is not safe for concurrent use; the statics are.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kelvo {

class CRC32 {
public:
    using Table = std::array<std::uint32_t, 256>;

    static constexpr std::uint32_t DefaultPolynomial = 0xEDB88320u;  // reflected 0x04C11DB7
    static constexpr std::uint32_t DefaultSeed = 0xFFFFFFFFu;

    // Throw std::runtime_error("Not supported on Big Endian processors") on such processors.
    CRC32();
    CRC32(std::uint32_t polynomial, std::uint32_t seed);

    // Starts over: the running value becomes the seed.
    void Initialize();
    // Feeds bytes [start, start + size) of `bytes`; std::out_of_range when that is not inside.
    void HashCore(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t size);
    // The 4 bytes of the finished value (running value xor 0xFFFFFFFF), most significant first.
    // The running value stays, so feeding may go on.
    std::array<std::uint8_t, 4> HashFinal() const;
    int HashSize() const { return 32; }

    // The finished CRC of `buffer` for the defaults, a seed, or a polynomial and a seed.
    static std::uint32_t Compute(std::span<const std::uint8_t> buffer);
    static std::uint32_t Compute(std::uint32_t seed, std::span<const std::uint8_t> buffer);
    static std::uint32_t Compute(std::uint32_t polynomial, std::uint32_t seed, std::span<const std::uint8_t> buffer);

    // The table of `polynomial`; the default polynomial's is built once and shared.
    static std::shared_ptr<const Table> InitializeTable(std::uint32_t polynomial);
    // The running value after feeding bytes [start, start + size) to `seed` (not inverted);
    // std::out_of_range when that range is not inside `bytes`.
    static std::uint32_t CalculateHash(const Table& table, std::uint32_t seed, std::span<const std::uint8_t> bytes,
                                       std::size_t start, std::size_t size);
    static std::array<std::uint8_t, 4> UInt32ToBigEndianBytes(std::uint32_t value);

private:
    static const std::shared_ptr<const Table>& DefaultTable();

    static std::shared_ptr<const Table> _defaultTable;
    std::uint32_t _seed;
    std::shared_ptr<const Table> _table;
    std::uint32_t _hash;
};

}  // namespace kelvo

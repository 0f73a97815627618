/*
 * Computes CRC-32 either piece by piece through an object or in one call through Compute. Both
 * paths end in CalculateHash, which picks the fast routine or the table loop. The running value
 * stays uninverted throughout; only HashFinal and Compute invert it, on the way out.
 */
#include "client/updatefiles/CRC32.h"

#include <bit>
#include <mutex>
#include <stdexcept>

#include "client/util/Crc32Fast.h"

namespace kelvo {

std::shared_ptr<const CRC32::Table> CRC32::_defaultTable;

namespace {

CRC32::Table BuildTable(std::uint32_t polynomial) {
    CRC32::Table table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        std::uint32_t entry = i;
        // Eight shifts, low bit first to suit a reflected polynomial. Entry 128 shifts down to 1
        // in seven steps, and the eighth turns it into the polynomial itself.
        for (int bit = 0; bit < 8; ++bit) entry = (entry & 1u) ? (entry >> 1) ^ polynomial : entry >> 1;
        table[i] = entry;
    }
    return table;
}

}  // namespace

const std::shared_ptr<const CRC32::Table>& CRC32::DefaultTable() {
    static std::once_flag built;
    // Concurrent first callers wait here until the table is assigned; if building it throws, the
    // next call tries again.
    std::call_once(built, [] { _defaultTable = std::make_shared<const Table>(BuildTable(DefaultPolynomial)); });
    return _defaultTable;
}

CRC32::CRC32() : CRC32(DefaultPolynomial, DefaultSeed) {}

CRC32::CRC32(std::uint32_t polynomial, std::uint32_t seed)
    : _seed(seed), _table(InitializeTable(polynomial)), _hash(seed) {
    if constexpr (std::endian::native != std::endian::little)
        throw std::runtime_error("Not supported on Big Endian processors");
}

// Needed between two messages, because HashFinal does not reset the running value.
void CRC32::Initialize() { _hash = _seed; }

void CRC32::HashCore(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t size) {
    _hash = CalculateHash(*_table, _hash, bytes, start, size);
}

std::array<std::uint8_t, 4> CRC32::HashFinal() const { return UInt32ToBigEndianBytes(~_hash); }

std::uint32_t CRC32::Compute(std::span<const std::uint8_t> buffer) { return Compute(DefaultSeed, buffer); }

std::uint32_t CRC32::Compute(std::uint32_t seed, std::span<const std::uint8_t> buffer) {
    return Compute(DefaultPolynomial, seed, buffer);
}

std::uint32_t CRC32::Compute(std::uint32_t polynomial, std::uint32_t seed, std::span<const std::uint8_t> buffer) {
    // The seed is a running value, so continuing from a finished CRC means passing its complement.
    // Another polynomial's table is rebuilt on each call.
    return ~CalculateHash(*InitializeTable(polynomial), seed, buffer, 0, buffer.size());
}

std::shared_ptr<const CRC32::Table> CRC32::InitializeTable(std::uint32_t polynomial) {
    if (polynomial == DefaultPolynomial) return DefaultTable();
    return std::make_shared<const Table>(BuildTable(polynomial));
}

std::uint32_t CRC32::CalculateHash(const Table& table, std::uint32_t seed, std::span<const std::uint8_t> bytes,
                                   std::size_t start, std::size_t size) {
    // Testing start first keeps the subtraction from wrapping. With 10 bytes, start 8 and size 3
    // throws, while start 10 and size 0 passes.
    if (start > bytes.size() || size > bytes.size() - start)
        throw std::out_of_range("CRC32: range [" + std::to_string(start) + ", +" + std::to_string(size) +
                                ") is outside a buffer of " + std::to_string(bytes.size()) + " bytes");
    const std::uint8_t* p = bytes.data() + start;
    // The default table is recognised by address, not contents, so a copy of it takes the loop
    // below.
    if (&table == DefaultTable().get()) return Crc32Fast::Extend(seed, p, size);
    std::uint32_t hash = seed;
    for (std::size_t i = 0; i < size; ++i) hash = (hash >> 8) ^ table[(p[i] ^ hash) & 0xFFu];
    return hash;
}

std::array<std::uint8_t, 4> CRC32::UInt32ToBigEndianBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

}  // namespace kelvo

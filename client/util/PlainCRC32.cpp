/*
 * Returns Crc32Fast's result widened to 64 bits, and separately offers a lookup table that the CRC
 * methods here do not read.
 */
#include "client/util/PlainCRC32.h"

#include <mutex>

#include "client/util/Crc32Fast.h"

namespace kelvo {

std::array<std::uint64_t, 256> PlainCRC32::Crc32Table{};

std::uint64_t PlainCRC32::GetCRC32(std::span<const std::uint8_t> bytes) { return GetCRC32(bytes.data(), bytes.size()); }

std::uint64_t PlainCRC32::GetCRC32(const void* data, std::size_t size) { return Crc32Fast::Update(0, data, size); }

const std::array<std::uint64_t, 256>& PlainCRC32::GetCRC32Table() {
    static std::once_flag built;
    // Concurrent first callers wait here until the table is full, so none returns it half built.
    std::call_once(built, [] {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            Crc32Table[i] = c;
        }
    });
    return Crc32Table;
}

}  // namespace kelvo

#pragma once
// The plain CRC-32 of the network framing: the standard CRC-32, returned widened to 64 bits.
// Static and stateless apart from the table built once: safe from any thread. Named apart from
// kelvo::CRC32 (client/updatefiles), the streaming hash object; both compute the same CRC-32.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvo {

class PlainCRC32 {
public:
    // The standard CRC-32 of `bytes` (0 for none).
    static std::uint64_t GetCRC32(std::span<const std::uint8_t> bytes);
    static std::uint64_t GetCRC32(const void* data, std::size_t size);

    // The 256-entry table of the reflected polynomial 0xEDB88320, built on the first call.
    static const std::array<std::uint64_t, 256>& GetCRC32Table();

private:
    static std::array<std::uint64_t, 256> Crc32Table;
};

}  // namespace kelvo

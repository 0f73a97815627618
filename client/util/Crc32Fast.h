#pragma once
// The one standard CRC-32 of the client (reflected polynomial 0xEDB88320, the value zlib's crc32 gives).
// Both CRC classes compute through it. Pure functions of their arguments: safe from any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvo {

class Crc32Fast {
public:
    // How the bytes are folded. Table (slicing by 16) works everywhere; CarryLessMultiply needs
    // the x86-64 PCLMULQDQ instruction, WideCarryLessMultiply VPCLMULQDQ with AVX2. The fastest
    // path the processor has is chosen once, at first use.
    enum class Path { Table, CarryLessMultiply, WideCarryLessMultiply };

    // zlib's convention: `crc` is the finished CRC of the bytes before (0 to start), the result
    // the finished CRC of those bytes followed by `data`.
    static std::uint32_t Update(std::uint32_t crc, const void* data, std::size_t size);
    static std::uint32_t Update(std::uint32_t crc, std::span<const std::uint8_t> data) {
        return Update(crc, data.data(), data.size());
    }
    static std::uint32_t Compute(std::span<const std::uint8_t> data) { return Update(0, data.data(), data.size()); }

    // Register form for table-style hash objects: `state` is the running register (seeded with
    // 0xFFFFFFFF, never inverted); the result is the register after `data`.
    static std::uint32_t Extend(std::uint32_t state, const void* data, std::size_t size) {
        return ~Update(~state, data, size);
    }

    // The path Update uses on this processor.
    static Path ActivePath();
    static bool Available(Path path);
    // Update through a chosen path, so tests can hold the paths against each other. A path the
    // processor lacks falls back to Table.
    static std::uint32_t UpdateWith(Path path, std::uint32_t crc, const void* data, std::size_t size);

    // The 256-entry table of the polynomial: entry i is the register after feeding byte i to 0.
    static const std::array<std::uint32_t, 256>& Table();
};

}  // namespace kelvo

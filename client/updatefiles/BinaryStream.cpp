/*
 * Decodes and encodes little-endian integers and length-prefixed strings one byte at a time, so
 * the result does not depend on the host's byte order. Reads pass through ReadByte or Take, which
 * check the bounds before moving the shared position, so fields must be read in the order they
 * were written. The writer appends the same layout to one growing buffer.
 */
#include "client/updatefiles/BinaryStream.h"

#include <limits>

namespace kelvo {

uint8_t BinaryStreamReader::ReadByte() {
    if (m_pos >= m_bytes.size()) throw BinaryStreamError("unexpected end of stream at byte " + std::to_string(m_pos));
    return static_cast<uint8_t>(m_bytes[m_pos++]);
}

std::string_view BinaryStreamReader::Take(std::size_t count) {
    // Comparing with what is left, rather than adding count to the position, cannot overflow; a
    // refused read leaves the position unchanged.
    if (count > remaining())
        throw BinaryStreamError("unexpected end of stream: " + std::to_string(count) + " bytes wanted at byte " +
                                std::to_string(m_pos) + ", " + std::to_string(remaining()) + " left");
    std::string_view out = m_bytes.substr(m_pos, count);
    m_pos += count;
    return out;
}

int32_t BinaryStreamReader::ReadInt32() {
    std::string_view b = Take(4);
    uint32_t v = 0;
    // Goes from the highest byte down: 2C 01 00 00 gives 0x12C, or 300. Without the uint8_t cast a
    // negative char would sign-extend over the bits already gathered.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[i]);
    return static_cast<int32_t>(v);
}

int64_t BinaryStreamReader::ReadInt64() {
    std::string_view b = Take(8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[i]);
    return static_cast<int64_t>(v);
}

std::string BinaryStreamReader::ReadString() { return std::string(ReadStringView()); }

std::string_view BinaryStreamReader::ReadStringView() {
    uint32_t length = 0;
    for (int shift = 0;; shift += 7) {
        if (shift == 35) throw BinaryStreamError("bad string length prefix at byte " + std::to_string(m_pos));
        uint8_t b = ReadByte();
        // The fifth group may only carry the top four bits of a 32-bit length.
        if (shift == 28 && (b & 0xF0) != 0) throw BinaryStreamError("bad string length prefix at byte " + std::to_string(m_pos));
        length |= static_cast<uint32_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) break;
    }
    // The prefix 80 80 80 80 08 passes the fifth-group test but means 0x80000000, which is refused
    // here.
    if (length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        throw BinaryStreamError("negative string length at byte " + std::to_string(m_pos));
    return Take(length);
}

void BinaryStreamWriter::WriteInt32(int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void BinaryStreamWriter::WriteInt64(int64_t value) {
    uint64_t v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) m_out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void BinaryStreamWriter::WriteString(std::string_view value) {
    uint32_t length = static_cast<uint32_t>(value.size());
    // 300 leaves as AC 02; an empty string skips the loop and writes a single 0 byte.
    while (length >= 0x80) {
        m_out.push_back(static_cast<char>((length & 0x7F) | 0x80));
        length >>= 7;
    }
    m_out.push_back(static_cast<char>(length));
    m_out.append(value);
}

}  // namespace kelvo

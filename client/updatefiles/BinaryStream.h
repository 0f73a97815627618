#pragma once
// Little-endian fields and length-prefixed strings as the resource list stores them: a string is its
// byte count in 7-bit groups (low group first, high bit set on every byte but the last) followed by
// that many bytes of UTF-8. The reader works on a borrowed buffer and throws BinaryStreamError on
// truncated or malformed input, never reading past the end. Any thread; one object per thread.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvo {

class BinaryStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BinaryStreamReader {
public:
    explicit BinaryStreamReader(std::string_view bytes) : m_bytes(bytes) {}

    int32_t ReadInt32();
    int64_t ReadInt64();
    // A length prefix longer than five bytes, a negative length or one beyond the end is an error.
    std::string ReadString();
    // The same string as a view into the borrowed buffer.
    std::string_view ReadStringView();

    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_bytes.size() - m_pos; }

private:
    uint8_t ReadByte();
    std::string_view Take(std::size_t count);

    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

class BinaryStreamWriter {
public:
    void WriteInt32(int32_t value);
    void WriteInt64(int64_t value);
    void WriteString(std::string_view value);

    const std::string& bytes() const { return m_out; }
    std::string Take() { return std::move(m_out); }

private:
    std::string m_out;
};

}  // namespace kelvo

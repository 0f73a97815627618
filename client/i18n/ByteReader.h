#pragma once
// Reads the key = value text tables: UTF-8, one entry per line.
//  - Lines end at a line feed or a carriage return. Control characters (below 32) at the start of
//    a line are skipped, so empty lines and CR LF pairs yield nothing.
//  - A line starting with "//" is a comment.
//  - Otherwise the line splits at its first "="; a line without one, or with nothing before or
//    nothing after it, is ignored. Key and value are trimmed of white space (Unicode white space,
//    so an ideographic space counts), and in the value "\n" written as backslash + n becomes a
//    line feed.
//  - A later line with the same key replaces the earlier one.
//  - A UTF-8 byte-order mark at the start (as some editors save) is not part of the first key.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvo {

class ByteReader {
public:
    using Dictionary = std::unordered_map<std::string, std::string>;

    explicit ByteReader(std::string bytes)
        : m_buffer(std::move(bytes)), m_offset(m_buffer.size() - WithoutByteOrderMark(m_buffer).size()) {}

    bool canRead() const { return m_offset < m_buffer.size(); }
    // The next non-empty line without its terminator; nullopt once the bytes are used up.
    std::optional<std::string> ReadLine();
    // Every entry from the current position to the end.
    Dictionary ReadDictionary();

    // Both ends of `text` without white space.
    static std::string Trim(const std::string& text);
    // `text` without the UTF-8 byte-order mark it may start with.
    static std::string_view WithoutByteOrderMark(std::string_view text) {
        return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
    }

private:
    std::string m_buffer;
    std::size_t m_offset = 0;
};

}  // namespace kelvo

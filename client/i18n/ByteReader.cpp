/*
 * Splits a text buffer into lines and the lines into a dictionary of trimmed keys and values.
 * ReadDictionary pulls lines from ReadLine until the buffer is used up, and both move the same
 * offset, so entries already read are not seen again. White space is matched on raw UTF-8 bytes.
 */
#include "client/i18n/ByteReader.h"

namespace kelvo {

namespace {

// Length of the UTF-8 white-space character at text[i .. end), 0 when there is none there.
std::size_t SpaceAt(const std::string& text, std::size_t i) {
    // Reads past the end give 0, so a character cut off at the end matches nothing.
    const auto b = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    const unsigned c = b(0);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;     // U+1680
    if (c == 0xE2 && b(1) == 0x80) {
        const unsigned d = b(2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000..200A, 2028, 2029, 202F
    }
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the white-space character that ends text[0 .. end), 0 when there is none.
std::size_t SpaceBefore(const std::string& text, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        // The length must match exactly, so that the character ends at `end`. For U+3000 (E3 80
        // 80) lengths 1 and 2 start on a continuation byte and fail; 3 matches.
        if (SpaceAt(text, end - len) == len) return len;
    }
    return 0;
}

}  // namespace

std::string ByteReader::Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        const std::size_t n = SpaceAt(text, begin);
        if (n == 0 || begin + n > end) break;
        begin += n;
    }
    while (end > begin) {
        const std::size_t n = SpaceBefore(text, end);
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string> ByteReader::ReadLine() {
    while (m_offset < m_buffer.size() && static_cast<unsigned char>(m_buffer[m_offset]) < 32) ++m_offset;
    if (m_offset >= m_buffer.size()) return std::nullopt;
    const std::size_t end = m_buffer.find_first_of("\n\r", m_offset);
    const std::size_t stop = end == std::string::npos ? m_buffer.size() : end;
    std::string line = m_buffer.substr(m_offset, stop - m_offset);
    // Steps over one terminator byte. After "a=1" with CR LF the offset is on the line feed, which
    // the next call skips as a leading control character.
    m_offset = end == std::string::npos ? m_buffer.size() : end + 1;
    return line;
}

ByteReader::Dictionary ByteReader::ReadDictionary() {
    Dictionary dictionary;
    while (std::optional<std::string> line = ReadLine()) {
        if (line->rfind("//", 0) == 0) continue;
        const std::size_t equals = line->find('=');
        // "a=" and "=b" are dropped, while "a=b=c" gives key "a" and value "b=c". The test comes
        // before trimming, so "a= " is kept with an empty value.
        if (equals == std::string::npos || equals == 0 || equals + 1 == line->size()) continue;
        std::string key = Trim(line->substr(0, equals));
        std::string value = Trim(line->substr(equals + 1));
        // Done after trimming, so an escaped line feed at either end of the value survives.
        for (std::size_t at = value.find("\\n"); at != std::string::npos; at = value.find("\\n", at + 1)) {
            value.replace(at, 2, "\n");
        }
        dictionary[std::move(key)] = std::move(value);
    }
    return dictionary;
}

}  // namespace kelvo

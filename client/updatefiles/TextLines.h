#pragma once
// Line and number reading shared by the text files of the hot update (version info, downloaded list,
// extra pack list, packed-store index). Pure; any thread.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvo {

class TextLines {
public:
    // Drops a leading UTF-8 byte-order mark.
    static std::string_view StripBom(std::string_view text);
    // Lines ended by "\r\n", "\n" or "\r"; a terminator at the very end adds no empty last line.
    static std::vector<std::string_view> Split(std::string_view text);
    // The same lines one by one, without building the list.
    template <class F>
    static void ForEachLine(std::string_view text, F&& each);
    // The pieces between every `separator` (a text without one is one piece; empty pieces count).
    static std::vector<std::string_view> SplitAt(std::string_view text, char separator);
    // Decimal with optional sign and surrounding white space; nothing when it does not parse or fit.
    static std::optional<int32_t> ParseInt32(std::string_view text);
    static std::optional<int64_t> ParseInt64(std::string_view text);
};

template <class F>
void TextLines::ForEachLine(std::string_view text, F&& each) {
    // Lists run to many thousand lines: the scan looks for "\n" with memchr and for a lone "\r"
    // only within the line it found.
    const char* const end = text.data() + text.size();
    const char* start = text.data();
    while (start < end) {
        const char* newline = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
        const char* lineEnd = newline ? newline : end;
        if (const char* ret = static_cast<const char*>(std::memchr(start, '\r', static_cast<size_t>(lineEnd - start)))) {
            each(std::string_view(start, static_cast<size_t>(ret - start)));
            start = ret + 1;
            if (start == newline) ++start;  // "\r\n"
            continue;
        }
        each(std::string_view(start, static_cast<size_t>(lineEnd - start)));
        if (!newline) break;
        start = newline + 1;
    }
}

}  // namespace kelvo

#pragma once
// Line and number reading shared by the text files of the hot update (version info, downloaded list,
// extra pack list, packed-store index). Pure; any thread.
#include <cstdint>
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
    // Decimal with optional sign and surrounding white space; nothing when it does not parse or fit.
    static std::optional<int32_t> ParseInt32(std::string_view text);
    static std::optional<int64_t> ParseInt64(std::string_view text);
};

}  // namespace kelvo

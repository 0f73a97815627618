#pragma once
// Version info: a text file of "key=value" lines, the value a decimal 32-bit integer; "version" in
// the writable directory, on the server, in the package and its per-version directory, and the
// "version.tmp" / "version.base" copies. Holds no state: the files are read and written whole on
// the caller's thread (any thread; callers must not race on the same path).
#include <cstdint>
#include <string>
#include <string_view>

#include "client/updatefiles/OrderedMap.h"

namespace kelvo {

// Version info: key → value, in the order keys were first read or added. A missing key reads as 0
// (Get's default).
using VersionInfo = OrderedMap<int32_t>;

class VersionInfoFile {
public:
    // Parses version-info text. Reading stops at the first line with an empty value; a line without
    // "=" or with a value that is not a 32-bit decimal logs "版本数据解析失败:" + `origin` and gives
    // what was read before it.
    static VersionInfo Parse(std::string_view text, const std::string& origin);
    // The file at `path`: nothing (an empty map) when it is missing, what parsed when it does not
    // parse whole, an empty map and the same error log when it cannot be read.
    static VersionInfo Read(const std::string& path);
    // "key=value\n" per entry, in order.
    static std::string Format(const VersionInfo& info);
    // Replaces the file at `path` as a whole (never a torn file). It is staged as `path` + ".new",
    // not ".tmp": "version.tmp" is a file of the update itself. False and an error log when it could
    // not be written; the old file then stays.
    static bool Write(const VersionInfo& info, const std::string& path);
};

}  // namespace kelvo

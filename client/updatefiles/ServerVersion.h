#pragma once
// The content server's "version" file, read strictly. The local and package copies are read with
// the forgiving rules of Versions::GetVersionInfo (what parses is kept, a missing key reads as 0);
// taken from a server those rules turn an HTML error page, a gzip body or "res=six" into res 0,
// which the update reads as "nothing new" and the game silently runs old content. So the server's
// copy must be text whose every non-blank line up to the first empty value is key=value with a
// decimal value in 0..maxNumber, and must name "res"; anything else is refused whole and the
// update shows its server-version failure box (retry or quit). A value near the top of the 32-bit
// range would, once adopted, keep every later real version from applying: `maxNumber` (a setting)
// keeps such values out. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/updatefiles/Versions.h"

namespace kelvo {

class ServerVersion {
public:
    // The version info of `text`, or nothing with `problem` saying what is wrong with it.
    static std::optional<VersionInfo> Parse(std::string_view text, int32_t maxNumber, std::string* problem);
};

}  // namespace kelvo

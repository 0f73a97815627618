#pragma once
// Names that come from outside (resource lists, extra pack lists, the packed-store index) are joined
// to a directory we own. This decides whether such a name stays inside that directory. Pure; any thread.
#include <string_view>

namespace kelvo {

class SafePath {
public:
    // False for an absolute name ("/x", "\x", "C:x") and for one whose ".." pieces climb above its
    // starting directory ("../x", "a/../../x"). Both "/" and "\" count as separators, so a name that
    // is harmless here cannot turn into an escape on a platform that splits at "\". Lexical only: the
    // directories we join such names to hold no links planted by outside input.
    static bool IsSafeRelative(std::string_view name);
};

}  // namespace kelvo

#pragma once
// Every path that is built from outside text (a resource list's names and hashes, an extra list's
// names, the deferred list's names, a server's patch name) is built here, joined to a directory we
// own. Outside text that would leave that directory gives no path at all, so a caller cannot open,
// create, rename or remove anything outside it by mistake. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

class SafePath {
public:
    // Sizes a list may give: 0 .. 2^40 bytes. Larger (or negative) values come from a broken or
    // hostile server and would make the download's byte totals meaningless.
    static constexpr int64_t MaxListedLength = int64_t{1} << 40;

    // False for an empty name, an absolute one ("/x", "\x", "C:x"), one holding a NUL byte, and one
    // whose ".." pieces climb above its starting directory ("../x", "a/../../x"). Both "/" and "\"
    // count as separators, so a name that is harmless here cannot turn into an escape on a platform
    // that splits at "\". Lexical only: the directories we join such names to hold no links planted
    // by outside input.
    static bool IsSafeRelative(std::string_view name);
    // A piece appended to a file name (".tmp" + hash): no separator, no NUL, not "." or "..".
    static bool IsSafeSuffix(std::string_view suffix);
    // Exactly eight hexadecimal digits (either case): the only form a list's CRC-32 text may take.
    static bool IsCrcText(std::string_view text);
    // A length a list may give (0 .. MaxListedLength).
    static bool IsListedLength(int64_t length);

    // `dir` + `name` + `suffix`, or nothing when `name` is not a safe relative name or `suffix` not a
    // safe suffix. `dir` is ours (it ends in "/" or is empty, as the writable directory does).
    static std::optional<std::string> Join(std::string_view dir, std::string_view name, std::string_view suffix = {});
};

}  // namespace kelvo

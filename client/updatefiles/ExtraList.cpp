/*
 * Converts the extra pack list between its text form and a version with entries, and builds the
 * related file names. Parse carries on past a bad line, so one pass logs every refused line, while
 * `error` keeps the first reason for the caller to act on.
 */
#include "client/updatefiles/ExtraList.h"

#include "client/updatefiles/SafePath.h"
#include "client/updatefiles/TextLines.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"

namespace kelvo {

ExtraList ExtraList::Parse(std::string_view text, std::string_view origin) {
    ExtraList list;
    // The lines are views into `text`; the names kept are copied into strings, so the result does
    // not depend on the caller's buffer.
    std::vector<std::string_view> lines = TextLines::Split(TextLines::StripBom(text));
    if (lines.empty()) return list;
    list.version = TextLines::ParseInt32(lines[0]).value_or(0);
    auto refuse = [&](std::string why) {
        engine::Log::Error(why + " in " + std::string(origin));
        if (list.error.empty()) list.error = std::move(why);
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.empty()) continue;
        std::size_t space = line.find(' ');
        std::optional<int64_t> size;
        // A line without a space, or one starting with a space and so lacking a name, leaves
        // `size` empty and is refused with the unparsable sizes.
        if (space != std::string_view::npos && space > 0) size = TextLines::ParseInt64(line.substr(space + 1));
        if (!size) {
            refuse("extra list line skipped (expected \"name size\"): line " + std::to_string(i + 1));
            continue;
        }
        if (!SafePath::IsListedLength(*size)) {
            refuse("extra list line skipped, size outside 0..2^40: line " + std::to_string(i + 1));
            continue;
        }
        std::string_view name = line.substr(0, space);
        if (!SafePath::IsSafeRelative(name)) {
            refuse("extra list entry skipped, unsafe name: " + std::string(name));
            continue;
        }
        list.entries.push_back(Entry{std::string(name), *size});
    }
    return list;
}

ExtraList ExtraList::Load(const std::string& path) {
    std::optional<std::string> text = engine::FileSystem::ReadAll(path);
    if (!text) return {};
    return Parse(*text, path);
}

// Reads the version by the same rules as Parse but checks no entries, so a list with refused lines
// still yields its version.
int32_t ExtraList::ReadVersion(const std::string& path) {
    std::optional<std::string> text = engine::FileSystem::ReadAll(path);
    if (!text) return 0;
    std::vector<std::string_view> lines = TextLines::Split(TextLines::StripBom(*text));
    return lines.empty() ? 0 : TextLines::ParseInt32(lines[0]).value_or(0);
}

std::string ExtraList::PackFileName(int package, std::string_view name) {
    return "extra/" + std::to_string(package) + "/" + std::string(name) + ".qpak";
}

std::string ExtraList::ListFileName(int package) { return "extra/" + std::to_string(package) + "/extra_version"; }

// Writes the form Parse reads: version 7 with pack "12" of 4096 bytes gives "7\n12 4096\n".
// `error` is not written.
std::string ExtraList::Serialize() const {
    std::string out = std::to_string(version) + "\n";
    for (const Entry& e : entries) out += e.name + " " + std::to_string(e.size) + "\n";
    return out;
}

}  // namespace kelvo

#include "client/updatefiles/ServerVersion.h"

#include "client/updatefiles/TextLines.h"

namespace kelvo {

std::optional<VersionInfo> ServerVersion::Parse(std::string_view text, int32_t maxNumber, std::string* problem) {
    auto fail = [&](std::string why) -> std::optional<VersionInfo> {
        *problem = std::move(why);
        return std::nullopt;
    };
    problem->clear();
    text = TextLines::StripBom(text);
    // Compressed or binary bodies hold control bytes no version file has.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return fail("not a text file");
    VersionInfo info;
    int number = 0;
    bool ended = false;
    TextLines::ForEachLine(text, [&](std::string_view line) {
        ++number;
        if (ended || !problem->empty() || line.find_first_not_of(" \t") == std::string_view::npos) return;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            *problem = "line " + std::to_string(number) + " has no \"=\"";
            return;
        }
        const std::string_view key = line.substr(0, equals);
        // As the forgiving reader does: the second piece is the value, further pieces are ignored.
        std::string_view value = line.substr(equals + 1);
        value = value.substr(0, value.find('='));
        if (value.empty()) {
            ended = true;  // the first empty value ends the file
            return;
        }
        const std::optional<int32_t> parsed = TextLines::ParseInt32(value);
        if (!parsed) {
            *problem = "line " + std::to_string(number) + ": \"" + std::string(value.substr(0, 32)) + "\" is not a 32-bit decimal";
            return;
        }
        if (*parsed < 0 || *parsed > maxNumber) {
            *problem = std::string(key.substr(0, 32)) + "=" + std::to_string(*parsed) + " is outside 0.." + std::to_string(maxNumber);
            return;
        }
        info.Set(std::string(key), *parsed);
    });
    if (!problem->empty()) return std::nullopt;
    if (!info.Contains("res")) return fail("no \"res\" key");
    return info;
}

}  // namespace kelvo

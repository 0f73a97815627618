#pragma once
// The extra pack list ("extra/" + package + "/extra_version"): line 1 the list's version, then one
// line per pack: name (without extension), one space, size in bytes. Pack N is the file
// "extra/" + package + "/" + N + ".qpak". Plain data; any thread (logging is thread-safe).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class ExtraList {
public:
    struct Entry {
        std::string name;
        int64_t size = 0;
        bool operator==(const Entry&) const = default;
    };

    int32_t version = 0;         // 0 when the first line is missing or not a number
    std::vector<Entry> entries;  // in file order
    // Why the list is corrupt (the first refused line), or empty. The client refuses a corrupt list
    // from a server whole, as it does a resource list: adopting the rest would record a version
    // whose packs are not all there.
    std::string error;

    // Reads the text. Empty lines are skipped. A line that is not "name size", a name that is not a
    // safe relative name (SafePath) and a size outside 0..2^40 are left out with an error log naming
    // `origin`, and make the list corrupt (`error`).
    static ExtraList Parse(std::string_view text, std::string_view origin = "extra list");
    // Reads the file; a missing or unreadable file gives an empty list with version 0.
    static ExtraList Load(const std::string& path);
    // The version on the first line of the file, 0 when missing or unreadable.
    static int32_t ReadVersion(const std::string& path);
    // The file name of pack `name` of package `package`, relative to the writable directory.
    static std::string PackFileName(int package, std::string_view name);
    // The list's path relative to the writable directory: "extra/" + package + "/extra_version".
    static std::string ListFileName(int package);

    std::string Serialize() const;
};

}  // namespace kelvo

#pragma once
// Reading files wherever the package keeps them: plain paths, "file://" URLs, and entries of the
// zip application package addressed as "<archive>!/<entry>" (also as "jar:file://<archive>!/<entry>").
// Any thread; archive reads are serialised internally.
#include <cstdint>
#include <optional>
#include <string>

namespace engine {

class FileSystem {
public:
    // Whole file. On failure returns nothing and sets `error` (when given) to a readable reason.
    static std::optional<std::string> ReadAll(const std::string& pathOrUrl, std::string* error = nullptr);
    static bool Exists(const std::string& pathOrUrl);
    static std::optional<int64_t> Size(const std::string& pathOrUrl);
    // Turns "file://x" and "jar:file://x" into "x"; leaves other text alone.
    static std::string StripFileScheme(const std::string& pathOrUrl);
    // Splits "<archive>!/<entry>" into its two parts; false when the path names no archive entry.
    static bool SplitArchivePath(const std::string& path, std::string* archive, std::string* entry);
    // Closes cached archive handles (tests rewrite archives).
    static void CloseArchives();
};

}  // namespace engine

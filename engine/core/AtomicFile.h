#pragma once
// Whole-file replacement that never leaves a torn file: write "<path>.tmp", flush it to disk,
// rename it over the path. Any thread.
#include <string>
#include <string_view>

namespace engine {

class AtomicFile {
public:
    // Creates missing parent directories. On failure the old file is untouched and `error`
    // (when given) says why.
    static bool Write(const std::string& path, std::string_view content, std::string* error = nullptr);
    // Test seam: when set, Write stops after the temporary file is complete, before the rename,
    // as a crash at that point would.
    static void SetCrashBeforeRenameForTests(bool crash);
};

}  // namespace engine

#pragma once
// File-system helpers for the hot update, the deferred downloader and Lua. No file-system error
// escapes: each is logged (the texts below) and, where a text is returned, handed back as the bare
// system message, so callers test the result for none (success). SaveJsonData alone throws.
// Any thread; no locks, so callers must not race on the same paths.
#include <optional>
#include <string>

#include <rapidjson/fwd.h>

namespace kelvo {

class FileTools {
public:
    // Creates the directory that would hold the file `fullPath`, with every missing level.
    static void CreateDirectory(const std::string& fullPath);
    // Creates `dirPath` itself, with every missing level.
    static void CreateDir(const std::string& dirPath);

    // Moves `src` to `dest`, replacing `dest` and creating its directory. Where both sit on one
    // file system the replacement is a single rename, so `dest` is never missing in between (and a
    // failed move leaves it as it was). Logs message + ", " + src + " to " + dest on failure.
    static std::optional<std::string> MoveFile(const std::string& src, const std::string& dest);
    // Copies `src` over `dest`, creating `dest`'s directory. The copy is made beside `dest` and
    // renamed into place, so a failed copy (missing, unreadable or directory source) leaves `dest`
    // as it was. Copying a file onto itself, or onto a directory, is refused. Logs as MoveFile.
    static std::optional<std::string> CopyFile(const std::string& src, const std::string& dest);
    // Copies the files directly in `src` into the existing directory `dest` (overwriting), then each
    // sub-directory, creating it under `dest` when missing. The first failure ends the copy (files
    // already copied stay) and is logged as message + ", " + src + " to " + dest.
    static void CopyDirectory(const std::string& src, const std::string& dest);
    // Deletes `src` when it exists; a missing file is not an error. Logs message + ", " + src.
    static std::optional<std::string> DeleteFile(const std::string& src);

    // Deletes every file directly in `directory` (when it exists), making each deletable first.
    // A file that will not go is logged at information level and the next one is tried.
    static void DeleteFiles(const std::string& directory);
    // Deletes `directory` with everything below it (when it exists). Links are removed, never
    // followed. A directory that still holds an undeletable file is logged; its siblings still go.
    static void DeleteDir(const std::string& directory);

    // Writes `value` (when not null) to `path` as indented, multi-line JSON, creating or truncating
    // the file. Throws std::system_error when the file cannot be opened or written.
    static void SaveJsonData(const rapidjson::Value* value, const std::string& path);
};

}  // namespace kelvo

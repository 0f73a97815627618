#pragma once
// Whole-file replacement for the hot update's files in the writable directory. Each helper leaves
// either the old or the new destination, never a torn one: the new content is staged next to the
// destination under "<dest>.new" (never ".tmp": "ver.tmp" and "version.tmp" are files of the
// update), flushed to disk and renamed over the destination. Any thread; callers must not race on
// the same paths. Failures are logged with the system's text and returned.
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::updatefiles {

// `root` combined with `name`: a "/" in between unless `root` is empty or already ends in one.
std::string Combine(const std::string& root, const std::string& name);
bool Exists(const std::string& path);
// The whole of a regular file, read by its size. Nothing when it is missing (`error` left empty) or
// cannot be read (`error` says why, without the path: a directory in its place, no access, a read
// failure).
std::optional<std::string> ReadWhole(const std::string& path, std::string* error = nullptr);
// Replaces `dest` with `bytes`.
std::optional<std::string> Replace(const std::string& dest, std::string_view bytes);
// Replaces `dest` with a copy of `src` (which stays).
std::optional<std::string> CopyOver(const std::string& src, const std::string& dest);
// Flushes `src` and renames it over `dest` (both in the same directory): `src` is gone afterwards.
std::optional<std::string> MoveOver(const std::string& src, const std::string& dest);
// Deletes `path` when it exists.
void Delete(const std::string& path);

}  // namespace kelvo::updatefiles

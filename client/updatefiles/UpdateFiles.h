#pragma once
// Whole-file replacement for the hot update's files in the writable directory. Each helper leaves
// either the old or the new destination, never a torn one: the new content is staged next to the
// destination under "<dest>.new" (never ".tmp": "ver.tmp" and "version.tmp" are files of the
// update), flushed to disk and renamed over the destination. Any thread; callers must not race on
// the same paths. A failed replacement is logged and its Result carries the system's text.
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace kelvo::updatefiles {

// `root` combined with `name`: a "/" in between unless `root` is empty or already ends in one.
std::string Combine(const std::string& root, const std::string& name);
bool Exists(const std::string& path);
// The whole of a regular file, read by its size: its bytes, nothing when it is missing, or a
// failure saying why it could not be read (without the path: a directory in its place, no access,
// a read failure). Not logged.
engine::Result<std::optional<std::string>> ReadWhole(const std::string& path);
// Replaces `dest` with `bytes`.
engine::Result<> Replace(const std::string& dest, std::string_view bytes);
// Replaces `dest` with a copy of `src` (which stays).
engine::Result<> CopyOver(const std::string& src, const std::string& dest);
// Flushes `src` and renames it over `dest` (both in the same directory): `src` is gone afterwards.
engine::Result<> MoveOver(const std::string& src, const std::string& dest);
// Deletes `path` when it exists.
void Delete(const std::string& path);

}  // namespace kelvo::updatefiles

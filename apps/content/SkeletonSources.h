#pragma once
// The build side of skeletons: a readable skeleton source (".skeleton", docs/formats/skeleton.md)
// becomes the binary SkeletonData entry plus the texture entries of its atlas pages, written into
// the same pack. Its pictures are either a folder of loose pictures packed by the atlas builder
// (with language copies of the pages from its "lang_N" folders) or pages drawn already with their
// regions. Either way the pictures belong to the atlas and are not stored on their own.
// Everything is checked as the client will check it, so a fault fails the build naming the entry.
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace content {

// Adds to `consumed` the picture files the skeleton source `file` draws its atlas from. False with
// `error` when its atlas section is malformed or names a folder outside the source's folder.
bool SkeletonPictureFiles(const std::filesystem::path& file, std::set<std::filesystem::path>* consumed, std::string* error);

struct BuiltSkeleton {
    std::string bytes;  // the SkeletonData entry
    std::vector<std::pair<std::string, std::string>> textures;  // entry name, PNG bytes
};

// `entry` is the skeleton's own entry name; its pages are named beside it after the skeleton.
bool BuildSkeletonSource(const std::filesystem::path& file, const std::string& entry, BuiltSkeleton* out, std::string* error);

}  // namespace content

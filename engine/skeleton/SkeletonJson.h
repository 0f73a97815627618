#pragma once
// The readable source of a skeleton (JSON, docs/formats/skeleton.md) turned into a SkeletonDesc.
// The content build reads a source in two steps: first its "atlas" section, which says how the
// atlas is made (loose images to pack, or pages drawn already with their regions), then, once the
// atlas's pages and regions are known, the whole skeleton, whose images name regions by name.
// Every refusal names the entry it concerns ("bone 'arm': parent 'shoulder' is not a bone of this
// skeleton"); the caller adds the file's name. Any thread.
#include <string>
#include <string_view>
#include <vector>

#include "engine/skeleton/SkeletonDesc.h"

namespace engine {

struct SkeletonAtlasSource {
    // Folder of loose pictures to pack into pages, relative to the source file; empty when the
    // pages are given.
    std::string images;
    int maxPageSize = 2048;
    int padding = 2;
    int extrude = 1;
    std::string shader = "Sprites/Default";
    // Folder (an entry path) that receives language copies of the pages: pictures under
    // `images`/lang_N replace the same-named pictures in the pages written to
    // `languagePages`/lang_N/<page>.png.
    std::string languagePages;
    // Pages drawn already: a picture (relative to the source file) and its regions.
    struct Page {
        std::string picture;
        std::vector<RegionDesc> regions;
    };
    std::vector<Page> pages;
};

// Reads the "atlas" section only. False with `error` when it is missing or malformed.
bool ReadSkeletonAtlasSource(std::string_view json, SkeletonAtlasSource* atlas, std::string* error);

// Reads the whole source against the given atlas and validates it (ValidateSkeleton). `name` is
// used when the source names none.
bool ReadSkeletonSource(std::string_view json, const std::string& name, std::vector<AtlasPageDesc> pages,
                        std::vector<RegionDesc> regions, SkeletonDesc* out, std::string* error);

}  // namespace engine

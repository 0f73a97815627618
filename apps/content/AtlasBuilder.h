#pragma once
// The content build's atlas builder: packs loose pictures into pages of at most a set size
// (stb_rect_pack), each picture at least `padding` pixels from its neighbours and the page's edges,
// its border pixels repeated `extrude` pixels outwards so that filtering at a region's edge never
// samples a neighbour. Pages are as small as their pictures allow, rounded up to powers of two.
// Shared by everything the build packs into atlases (skeleton atlases today).
//
// Pictures that cannot be used are refused naming their file: one that is not a PNG or JPEG, one
// with no pixels, one that cannot fit a page with its padding and extrusion, two with one name.
// Language copies of an atlas are the same pages with some pictures replaced by same-named,
// same-sized ones, so a page swapped for its copy shows every region in the same place.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace content {

struct AtlasPicture {
    std::string name;  // the region's name
    std::string file;  // for messages
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows top first
};

// Reads a PNG or JPEG file as a picture named `name`. False with `error` naming the file.
bool LoadAtlasPicture(const std::filesystem::path& file, std::string name, AtlasPicture* out, std::string* error);

struct AtlasOptions {
    int maxPageSize = 2048;
    int padding = 2;
    int extrude = 1;
};

struct AtlasPage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Where a picture went: its page and the page pixel of its top-left corner (the extrusion lies
// around it).
struct AtlasPlacement {
    int page = 0;
    int x = 0, y = 0;
};

struct BuiltAtlas {
    std::vector<AtlasPage> pages;
    std::vector<AtlasPlacement> placements;  // by picture, in the order given
};

// False with `error` naming the picture's file when a picture cannot be used.
bool BuildAtlas(const std::vector<AtlasPicture>& pictures, const AtlasOptions& options, BuiltAtlas* out, std::string* error);

// The atlas's pages with each replacement drawn (and extruded) where the picture of its name is.
// False with `error` naming the replacement's file when it names no picture or has another size.
bool DrawReplacements(const BuiltAtlas& atlas, const std::vector<AtlasPicture>& pictures,
                      const std::vector<AtlasPicture>& replacements, const AtlasOptions& options,
                      std::vector<AtlasPage>* pages, std::string* error);

// The page as a PNG file's bytes.
std::string EncodePng(const AtlasPage& page);

}  // namespace content

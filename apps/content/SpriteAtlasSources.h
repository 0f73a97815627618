#pragma once
// The build side of UI sprite atlases. A ".spriteatlas" file is either the stored form
// (docs/formats/qpak.md: textures and sprite rectangles written by hand) or the readable source
// form, which names a folder of pictures:
//
//   { "images": "images", "maxPageSize": 2048, "padding": 2, "extrude": 1, "pixelsPerUnit": 100,
//     "sprites": { "btn_ok": { "border": [8, 8, 8, 8], "pivot": [0.5, 0.5] } } }
//
// The build packs the pictures with the shared atlas builder into as few pages as fit (one page is
// one texture, so sprites of one page draw in one batch), stores the pages beside the atlas as
// "<name>.png", "<name>_2.png", ... and the atlas in its stored form naming them. Each picture is
// a sprite named by its path in the folder without extension; "sprites" gives some of them a
// nine-slice border (left, bottom, right, top pixels) or a pivot. The pictures belong to the atlas
// and are not stored on their own.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace content {

// True when the bytes are the source form (a JSON object with "images").
bool IsSpriteAtlasSource(std::string_view bytes);

// Adds the pictures the source draws from to `consumed`. False with `error` when the source is
// malformed or names a folder outside its own.
bool SpriteAtlasPictureFiles(const std::filesystem::path& file, std::set<std::filesystem::path>* consumed, std::string* error);

struct BuiltSpriteAtlas {
    std::string bytes;  // the atlas entry in its stored form
    std::vector<std::pair<std::string, std::string>> textures;  // page entry name, PNG bytes
};

// `entry` is the atlas's own entry name; its pages are named beside it.
bool BuildSpriteAtlasSource(const std::filesystem::path& file, const std::string& entry, BuiltSpriteAtlas* out,
                            std::string* error);

}  // namespace content

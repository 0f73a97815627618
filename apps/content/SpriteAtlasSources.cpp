/*
 * Turns a JSON source that names a folder of pictures into packed PNG pages and an encoded atlas
 * that refers to them. The two functions that take a file start alike: they read the text, parse
 * it into a Source and resolve the images folder against the file. One then only collects the
 * paths found there, while the other lists, loads and packs the pictures and describes a sprite
 * for each. Both report failure as false with a message, and the built result is handed over only
 * after the last step has succeeded.
 */
#include "apps/content/SpriteAtlasSources.h"

#include <cmath>
#include <map>

#include <rapidjson/document.h>

#include "apps/content/AtlasBuilder.h"
#include "apps/content/PictureFolder.h"
#include "engine/packs/AssetEncoding.h"
#include "engine/packs/Sprite.h"
#include "engine/packs/Texture2D.h"

namespace fs = std::filesystem;

namespace content {

namespace {

// An entry that gives only a border still carries this centre pivot, which then replaces the pivot
// the sprite description starts with.
struct SpriteSettings {
    engine::SpriteBorder border;
    engine::Vector2 pivot{0.5f, 0.5f};
};

// Members missing from the JSON leave these defaults in place. The map key is the picture's name,
// and BuildSpriteAtlasSource looks it up once per picture.
struct Source {
    std::string images;
    AtlasOptions options;
    float pixelsPerUnit = 100;
    std::map<std::string, SpriteSettings> sprites;
};

// A false result can still have written a non-finite value to out, so callers must test the result
// first.
bool Number(const rapidjson::Value& v, double* out) {
    if (!v.IsNumber()) return false;
    *out = v.GetDouble();
    return std::isfinite(*out);
}

// A missing key counts as success and leaves out untouched, which keeps the caller's default. Both
// bounds are allowed. A number written with a fraction, such as 2048.0, is refused because the
// parser does not hold it as an integer.
bool IntIn(const rapidjson::Value& object, const char* key, int low, int high, int* out, std::string* error) {
    if (!object.HasMember(key)) return true;
    const rapidjson::Value& v = object[key];
    if (!v.IsInt() || v.GetInt() < low || v.GetInt() > high) {
        *error = std::string("\"") + key + "\" must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    *out = v.GetInt();
    return true;
}

// The length must match exactly. On failure the first elements of out may already be written, so
// the array is usable only after true.
bool Floats(const rapidjson::Value& v, size_t count, float* out) {
    if (!v.IsArray() || v.Size() != count) return false;
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        double d = 0;
        if (!Number(v[i], &d)) return false;
        out[i] = static_cast<float>(d);
    }
    return true;
}

// Fills source as it goes, so after false it may be half filled and must be dropped, as both
// callers do. Members with other names are passed over without an error.
bool ReadSource(const std::string& json, Source* source, std::string* error) {
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        *error = "not a JSON object";
        return false;
    }
    if (!doc.HasMember("images") || !doc["images"].IsString()) {
        *error = "\"images\" must name the folder of the atlas's pictures";
        return false;
    }
    source->images = doc["images"].GetString();
    if (!IntIn(doc, "maxPageSize", 16, 8192, &source->options.maxPageSize, error)) return false;
    if (!IntIn(doc, "padding", 0, 64, &source->options.padding, error)) return false;
    if (!IntIn(doc, "extrude", 0, 16, &source->options.extrude, error)) return false;
    if (doc.HasMember("pixelsPerUnit")) {
        double ppu = 0;
        if (!Number(doc["pixelsPerUnit"], &ppu) || ppu <= 0) {
            *error = "\"pixelsPerUnit\" must be a number above 0";
            return false;
        }
        source->pixelsPerUnit = static_cast<float>(ppu);
    }
    if (doc.HasMember("sprites")) {
        const rapidjson::Value& sprites = doc["sprites"];
        if (!sprites.IsObject()) {
            *error = "\"sprites\" must be an object of sprite names";
            return false;
        }
        for (auto it = sprites.MemberBegin(); it != sprites.MemberEnd(); ++it) {
            const std::string name = it->name.GetString();
            if (!it->value.IsObject()) {
                *error = "sprite \"" + name + "\" must be an object";
                return false;
            }
            SpriteSettings settings;
            if (it->value.HasMember("border")) {
                float b[4];
                // The array has no initial values; the sign tests are reached only when Floats has
                // filled all four.
                if (!Floats(it->value["border"], 4, b) || b[0] < 0 || b[1] < 0 || b[2] < 0 || b[3] < 0) {
                    *error = "sprite \"" + name + "\": \"border\" must be four numbers of 0 or more (left, bottom, right, top)";
                    return false;
                }
                settings.border = {b[0], b[1], b[2], b[3]};
            }
            if (it->value.HasMember("pivot")) {
                float p[2];
                if (!Floats(it->value["pivot"], 2, p)) {
                    *error = "sprite \"" + name + "\": \"pivot\" must be two numbers";
                    return false;
                }
                settings.pivot = {p[0], p[1]};
            }
            // The parser keeps repeated member names, so a sprite listed twice ends up with the
            // settings of its last entry, not a mix of both.
            source->sprites[name] = settings;
        }
    }
    return true;
}

}  // namespace

// Only the presence of "images" is tested, not its type. A source with "images": 5 is therefore
// recognised here and refused later by ReadSource, with a message.
bool IsSpriteAtlasSource(std::string_view bytes) {
    rapidjson::Document doc;
    doc.Parse(bytes.data(), bytes.size());
    return !doc.HasParseError() && doc.IsObject() && doc.HasMember("images");
}

// Nothing is inserted before the source has parsed and its folder is resolved. Every regular file
// below the folder is added, whatever its extension.
bool SpriteAtlasPictureFiles(const fs::path& file, std::set<fs::path>* consumed, std::string* error) {
    std::string json;
    if (!ReadSourceText(file, &json, error)) return false;
    Source source;
    if (!ReadSource(json, &source, error)) return false;
    fs::path folder;
    if (!InsideSourceFolder(file, source.images, "images folder", &folder, error)) return false;
    // The iterator throws on a missing folder, so the test makes that case add nothing and still
    // succeed. Canonical paths keep two spellings of one file from becoming two entries.
    if (fs::is_directory(folder))
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) consumed->insert(fs::weakly_canonical(e.path()));
    return true;
}

bool BuildSpriteAtlasSource(const fs::path& file, const std::string& entry, BuiltSpriteAtlas* out, std::string* error) {
    std::string json;
    if (!ReadSourceText(file, &json, error)) return false;
    Source source;
    if (!ReadSource(json, &source, error)) return false;
    fs::path folder;
    if (!InsideSourceFolder(file, source.images, "images folder", &folder, error)) return false;
    NamedPictures named;
    std::map<int, fs::path> none;
    if (!ListPictures(folder, false, &named, &none, error)) return false;
    if (named.empty()) {
        *error = "the images folder " + folder.string() + " holds no pictures";
        return false;
    }
    // The lookup further down goes from picture to settings, so a misspelt sprite name would
    // otherwise be ignored in silence.
    for (const auto& [name, settings] : source.sprites) {
        bool found = false;
        for (const auto& [picture, path] : named) found |= picture == name;
        if (!found) {
            *error = "\"sprites\" names \"" + name + "\", which is no picture of the images folder";
            return false;
        }
    }
    std::vector<AtlasPicture> pictures;
    if (!LoadPictures(named, &pictures, error)) return false;
    BuiltAtlas packed;
    if (!BuildAtlas(pictures, source.options, &packed, error)) return false;

    const std::string dir = EntryDirectory(entry);
    const std::string stem = file.stem().string();
    BuiltSpriteAtlas built;
    engine::AtlasDesc atlas;
    // Each sprite is made as the client makes it, so a border that does not fit fails here.
    std::vector<std::shared_ptr<engine::Texture2D>> pages;
    // These textures serve only the check in the sprite loop. The pixels are copied because the
    // packed pages are still needed for the PNG encoding.
    for (const AtlasPage& page : packed.pages)
        pages.push_back(std::make_shared<engine::Texture2D>(stem, page.width, page.height,
                                                            std::make_shared<const std::vector<uint8_t>>(page.rgba)));
    // The names must be added in page order, since a sprite refers to its texture by the page's
    // index.
    for (size_t i = 0; i < packed.pages.size(); ++i) {
        const std::string page = dir + stem + (i == 0 ? std::string() : "_" + std::to_string(i + 1)) + ".png";
        atlas.textures.push_back(page);
        built.textures.emplace_back(page, EncodePng(packed.pages[i]));
    }
    // Placements are read in step with pictures, so the list must not be reordered or filtered
    // after BuildAtlas.
    for (size_t i = 0; i < pictures.size(); ++i) {
        const AtlasPicture& picture = pictures[i];
        const AtlasPlacement& at = packed.placements[i];
        // The page height is needed to flip the rectangle: on a page 256 high, a picture 32 high
        // placed 10 rows from the top gets y = 256 - 10 - 32 = 214.
        const AtlasPage& page = packed.pages[size_t(at.page)];
        engine::SpriteDesc sprite;
        sprite.name = picture.name;
        sprite.textureIndex = at.page;
        // Sprite rectangles count rows from the page's bottom, the builder from its top.
        sprite.rect = engine::Rect{float(at.x), float(page.height - at.y - picture.height), float(picture.width), float(picture.height)};
        sprite.pixelsPerUnit = source.pixelsPerUnit;
        if (auto it = source.sprites.find(picture.name); it != source.sprites.end()) {
            sprite.border = it->second.border;
            sprite.pivot = it->second.pivot;
        }
        std::string why;
        // The created sprite is dropped at once; only success and the reason matter.
        if (!engine::Sprite::Create(sprite.name, pages[size_t(at.page)], *sprite.rect, sprite.pivot, sprite.pixelsPerUnit, sprite.border, &why)) {
            *error = "sprite \"" + sprite.name + "\" (" + fs::path(picture.file).string() + "): " + why;
            return false;
        }
        atlas.sprites.push_back(std::move(sprite));
    }
    built.bytes = engine::AssetEncoding::EncodeAtlas(atlas);
    *out = std::move(built);
    return true;
}

}  // namespace content

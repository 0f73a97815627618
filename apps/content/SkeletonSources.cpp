/*
 * Turns a readable skeleton source into its encoded binary and the texture entries of its atlas
 * pages. SkeletonPictureFiles reports which files on disk belong to the atlas, and
 * BuildSkeletonSource does the conversion; both parse the atlas section themselves, so neither
 * depends on the other having run. Pages come either from packing a folder of pictures or from
 * finished page pictures, and both ways end in the same page and region lists that complete the
 * skeleton.
 */
#include "apps/content/SkeletonSources.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "apps/content/AtlasBuilder.h"
#include "apps/content/PictureFolder.h"
#include "engine/skeleton/SkeletonBinary.h"
#include "engine/skeleton/SkeletonJson.h"

namespace fs = std::filesystem;

namespace content {

bool SkeletonPictureFiles(const fs::path& file, std::set<fs::path>* consumed, std::string* error) {
    std::string json;
    if (!ReadSourceText(file, &json, error)) return false;
    engine::SkeletonAtlasSource atlas;
    if (!engine::ReadSkeletonAtlasSource(json, &atlas, error)) return false;
    if (!atlas.images.empty()) {
        fs::path folder;
        if (!InsideSourceFolder(file, atlas.images, "images folder", &folder, error)) return false;
        // A missing folder is passed over here; BuildSkeletonSource reports it through
        // ListPictures. Every regular file counts, including those in language folders.
        if (fs::is_directory(folder))
            for (const auto& e : fs::recursive_directory_iterator(folder))
                if (e.is_regular_file()) consumed->insert(fs::weakly_canonical(e.path()));
    }
    for (const auto& page : atlas.pages) {
        fs::path picture;
        if (!InsideSourceFolder(file, page.picture, "page picture", &picture, error)) return false;
        // Stored in canonical form so that different spellings of one path become one element;
        // lookups need the same form. The weak variant also accepts a picture that does not exist.
        consumed->insert(fs::weakly_canonical(picture));
    }
    return true;
}

bool BuildSkeletonSource(const fs::path& file, const std::string& entry, BuiltSkeleton* out, std::string* error) {
    std::string json;
    if (!ReadSourceText(file, &json, error)) return false;
    engine::SkeletonAtlasSource atlas;
    if (!engine::ReadSkeletonAtlasSource(json, &atlas, error)) return false;
    const std::string stem = file.stem().string();
    const std::string dir = EntryDirectory(entry);
    std::vector<engine::AtlasPageDesc> pages;
    std::vector<engine::RegionDesc> regions;
    // Filled locally and moved to `out` at the very end, so a failure leaves the caller's object
    // untouched.
    BuiltSkeleton built;
    if (!atlas.images.empty()) {
        fs::path folder;
        if (!InsideSourceFolder(file, atlas.images, "images folder", &folder, error)) return false;
        NamedPictures named;
        std::map<int, fs::path> languages;
        if (!ListPictures(folder, true, &named, &languages, error)) return false;
        std::vector<AtlasPicture> pictures;
        if (!LoadPictures(named, &pictures, error)) return false;
        const AtlasOptions options{atlas.maxPageSize, atlas.padding, atlas.extrude};
        BuiltAtlas packed;
        if (!BuildAtlas(pictures, options, &packed, error)) return false;
        // The first page takes the bare stem and later ones count from 2: "hero.png",
        // "hero_2.png", "hero_3.png".
        auto pageFile = [&](size_t i) { return stem + (i == 0 ? std::string() : "_" + std::to_string(i + 1)) + ".png"; };
        for (size_t i = 0; i < packed.pages.size(); ++i) {
            const AtlasPage& page = packed.pages[i];
            pages.push_back({dir + pageFile(i), page.width, page.height, atlas.shader});
            built.textures.emplace_back(dir + pageFile(i), EncodePng(page));
        }
        // Placement i belongs to picture i, so `pictures` must keep its order after BuildAtlas.
        // The size is that of the loaded picture.
        for (size_t i = 0; i < pictures.size(); ++i) {
            const AtlasPlacement& at = packed.placements[i];
            regions.push_back({pictures[i].name, at.page, at.x, at.y, pictures[i].width, pictures[i].height});
        }
        if (!languages.empty() && atlas.languagePages.empty()) {
            *error = "the images folder holds language pictures (" + languages.begin()->second.string() +
                     ") but the atlas names no \"languagePages\" folder for their pages";
            return false;
        }
        // Each language redraws the pages of the atlas packed above, with the same options, so the
        // regions are recorded once and not per language.
        for (const auto& [language, languageFolder] : languages) {
            NamedPictures replacementsNamed;
            std::map<int, fs::path> none;
            // With `top` false, a nested "lang_N" is treated as an ordinary folder and `none`
            // stays empty.
            if (!ListPictures(languageFolder, false, &replacementsNamed, &none, error)) return false;
            std::vector<AtlasPicture> replacements;
            if (!LoadPictures(replacementsNamed, &replacements, error)) return false;
            std::vector<AtlasPage> copies;
            if (!DrawReplacements(packed, pictures, replacements, options, &copies, error)) return false;
            // This path is used as given, without the skeleton's own directory in front.
            // "ui/pages/" loses its trailing slash, and language 3 gets
            // "ui/pages/lang_3/hero.png".
            std::string base = atlas.languagePages;
            while (!base.empty() && base.back() == '/') base.pop_back();
            for (size_t i = 0; i < copies.size(); ++i)
                built.textures.emplace_back(base + "/lang_" + std::to_string(language) + "/" + pageFile(i), EncodePng(copies[i]));
        }
    } else {
        for (size_t i = 0; i < atlas.pages.size(); ++i) {
            const auto& page = atlas.pages[i];
            fs::path picture;
            if (!InsideSourceFolder(file, page.picture, "page picture", &picture, error)) return false;
            AtlasPicture pic;
            // Decoded only to learn the page's width and height; the entry stores the file's bytes
            // unchanged, as read below.
            if (!LoadAtlasPicture(picture, page.picture, &pic, error)) return false;
            std::string bytes;
            if (!ReadSourceText(picture, &bytes, error)) return false;
            // Only the file name is kept: "art/hero.png" for a skeleton in "ui/" becomes
            // "ui/hero.png".
            const std::string name = dir + picture.filename().string();
            pages.push_back({name, pic.width, pic.height, atlas.shader});
            built.textures.emplace_back(name, std::move(bytes));
            regions.insert(regions.end(), page.regions.begin(), page.regions.end());
        }
    }
    engine::SkeletonDesc desc;
    // The same JSON is read a second time, now for the skeleton itself, because the pages and
    // regions it is given exist only at this point.
    if (!engine::ReadSkeletonSource(json, stem, std::move(pages), std::move(regions), &desc, error)) return false;
    built.bytes = engine::SkeletonBinary::Encode(desc);
    *out = std::move(built);
    return true;
}

}  // namespace content

#include "apps/content/SkeletonSources.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "apps/content/AtlasBuilder.h"
#include "engine/skeleton/SkeletonBinary.h"
#include "engine/skeleton/SkeletonJson.h"

namespace fs = std::filesystem;

namespace content {
namespace {

bool ReadText(const fs::path& file, std::string* out, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = "cannot read " + file.string();
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

// A folder or file named by a source, relative to the source's own folder and never leaving it.
bool Inside(const fs::path& sourceFile, const std::string& relative, const char* what, fs::path* out, std::string* error) {
    const fs::path rel(relative);
    bool ok = !relative.empty() && rel.is_relative() && relative.find('\\') == std::string::npos;
    for (const auto& piece : rel)
        if (piece == ".." || piece == "." || piece.empty()) ok = false;
    if (!ok) {
        *error = std::string(what) + " '" + relative + "' must be a relative path inside the source's folder";
        return false;
    }
    *out = sourceFile.parent_path() / rel;
    return true;
}

bool IsPicture(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

// "lang_N" with N a positive number: N; else 0.
int LanguageFolder(const std::string& name) {
    if (name.rfind("lang_", 0) != 0 || name.size() == 5 || name.size() > 9) return 0;
    for (size_t i = 5; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    return std::stoi(name.substr(5));
}

using Named = std::vector<std::pair<std::string, fs::path>>;

// The pictures of a folder, named by their path inside it without extension. Top-level "lang_N"
// folders are not part of it: they are listed by language.
bool ListPictures(const fs::path& folder, bool top, Named* out, std::map<int, fs::path>* languages, std::string* error) {
    if (!fs::is_directory(folder)) {
        *error = "the images folder " + folder.string() + " does not exist";
        return false;
    }
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (name.empty() || name[0] == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) {
            if (top && it.depth() == 0 && LanguageFolder(name) > 0) {
                (*languages)[LanguageFolder(name)] = p;
                it.disable_recursion_pending();
            }
            continue;
        }
        if (!IsPicture(p)) {
            *error = "file " + p.string() + " in the images folder is not a PNG or JPEG picture";
            return false;
        }
        fs::path rel = fs::relative(p, folder);
        rel.replace_extension();
        out->emplace_back(rel.generic_string(), p);
    }
    std::sort(out->begin(), out->end());
    return true;
}

bool LoadAll(const Named& named, std::vector<AtlasPicture>* out, std::string* error) {
    for (const auto& [name, file] : named) {
        AtlasPicture pic;
        if (!LoadAtlasPicture(file, name, &pic, error)) return false;
        out->push_back(std::move(pic));
    }
    return true;
}

std::string EntryDir(const std::string& entry) {
    size_t slash = entry.rfind('/');
    return slash == std::string::npos ? std::string() : entry.substr(0, slash + 1);
}

}  // namespace

bool SkeletonPictureFiles(const fs::path& file, std::set<fs::path>* consumed, std::string* error) {
    std::string json;
    if (!ReadText(file, &json, error)) return false;
    engine::SkeletonAtlasSource atlas;
    if (!engine::ReadSkeletonAtlasSource(json, &atlas, error)) return false;
    if (!atlas.images.empty()) {
        fs::path folder;
        if (!Inside(file, atlas.images, "images folder", &folder, error)) return false;
        if (fs::is_directory(folder))
            for (const auto& e : fs::recursive_directory_iterator(folder))
                if (e.is_regular_file()) consumed->insert(fs::weakly_canonical(e.path()));
    }
    for (const auto& page : atlas.pages) {
        fs::path picture;
        if (!Inside(file, page.picture, "page picture", &picture, error)) return false;
        consumed->insert(fs::weakly_canonical(picture));
    }
    return true;
}

bool BuildSkeletonSource(const fs::path& file, const std::string& entry, BuiltSkeleton* out, std::string* error) {
    std::string json;
    if (!ReadText(file, &json, error)) return false;
    engine::SkeletonAtlasSource atlas;
    if (!engine::ReadSkeletonAtlasSource(json, &atlas, error)) return false;
    const std::string stem = file.stem().string();
    const std::string dir = EntryDir(entry);
    std::vector<engine::AtlasPageDesc> pages;
    std::vector<engine::RegionDesc> regions;
    BuiltSkeleton built;
    if (!atlas.images.empty()) {
        fs::path folder;
        if (!Inside(file, atlas.images, "images folder", &folder, error)) return false;
        Named named;
        std::map<int, fs::path> languages;
        if (!ListPictures(folder, true, &named, &languages, error)) return false;
        std::vector<AtlasPicture> pictures;
        if (!LoadAll(named, &pictures, error)) return false;
        const AtlasOptions options{atlas.maxPageSize, atlas.padding, atlas.extrude};
        BuiltAtlas packed;
        if (!BuildAtlas(pictures, options, &packed, error)) return false;
        auto pageFile = [&](size_t i) { return stem + (i == 0 ? std::string() : "_" + std::to_string(i + 1)) + ".png"; };
        for (size_t i = 0; i < packed.pages.size(); ++i) {
            const AtlasPage& page = packed.pages[i];
            pages.push_back({dir + pageFile(i), page.width, page.height, atlas.shader});
            built.textures.emplace_back(dir + pageFile(i), EncodePng(page));
        }
        for (size_t i = 0; i < pictures.size(); ++i) {
            const AtlasPlacement& at = packed.placements[i];
            regions.push_back({pictures[i].name, at.page, at.x, at.y, pictures[i].width, pictures[i].height});
        }
        if (!languages.empty() && atlas.languagePages.empty()) {
            *error = "the images folder holds language pictures (" + languages.begin()->second.string() +
                     ") but the atlas names no \"languagePages\" folder for their pages";
            return false;
        }
        for (const auto& [language, languageFolder] : languages) {
            Named replacementsNamed;
            std::map<int, fs::path> none;
            if (!ListPictures(languageFolder, false, &replacementsNamed, &none, error)) return false;
            std::vector<AtlasPicture> replacements;
            if (!LoadAll(replacementsNamed, &replacements, error)) return false;
            std::vector<AtlasPage> copies;
            if (!DrawReplacements(packed, pictures, replacements, options, &copies, error)) return false;
            std::string base = atlas.languagePages;
            while (!base.empty() && base.back() == '/') base.pop_back();
            for (size_t i = 0; i < copies.size(); ++i)
                built.textures.emplace_back(base + "/lang_" + std::to_string(language) + "/" + pageFile(i), EncodePng(copies[i]));
        }
    } else {
        for (size_t i = 0; i < atlas.pages.size(); ++i) {
            const auto& page = atlas.pages[i];
            fs::path picture;
            if (!Inside(file, page.picture, "page picture", &picture, error)) return false;
            AtlasPicture pic;
            if (!LoadAtlasPicture(picture, page.picture, &pic, error)) return false;
            std::string bytes;
            if (!ReadText(picture, &bytes, error)) return false;
            const std::string name = dir + picture.filename().string();
            pages.push_back({name, pic.width, pic.height, atlas.shader});
            built.textures.emplace_back(name, std::move(bytes));
            regions.insert(regions.end(), page.regions.begin(), page.regions.end());
        }
    }
    engine::SkeletonDesc desc;
    if (!engine::ReadSkeletonSource(json, stem, std::move(pages), std::move(regions), &desc, error)) return false;
    built.bytes = engine::SkeletonBinary::Encode(desc);
    *out = std::move(built);
    return true;
}

}  // namespace content

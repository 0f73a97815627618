/*
 * Turns a folder beside a source file into a sorted list of named pictures and loads them for
 * atlas packing. A caller resolves the folder with InsideSourceFolder, lists it with ListPictures
 * and passes the list to LoadPictures, which keeps its order. Checks that fail return false and
 * put a message in the caller's error string.
 */
#include "apps/content/PictureFolder.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace content {

namespace {
bool IsPicture(const fs::path& p) {
    // Lowercased so that "A.PNG" is accepted like "a.png".
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}
}  // namespace

bool ReadSourceText(const fs::path& file, std::string* out, std::string* error) {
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

bool InsideSourceFolder(const fs::path& sourceFile, const std::string& relative, const char* what, fs::path* out, std::string* error) {
    const fs::path rel(relative);
    bool ok = !relative.empty() && rel.is_relative() && relative.find('\\') == std::string::npos;
    // A trailing slash is refused too, because "images/" iterates as "images" followed by an empty
    // piece.
    for (const auto& piece : rel)
        if (piece == ".." || piece == "." || piece.empty()) ok = false;
    if (!ok) {
        *error = std::string(what) + " '" + relative + "' must be a relative path inside the source's folder";
        return false;
    }
    *out = sourceFile.parent_path() / rel;
    return true;
}

int LanguageFolder(const std::string& name) {
    // "lang_" takes five characters, so the limit of nine leaves at most four digits and std::stoi
    // cannot overflow. "lang_12" gives 12, while "lang_" and "lang_0" both give 0.
    if (name.rfind("lang_", 0) != 0 || name.size() == 5 || name.size() > 9) return 0;
    for (size_t i = 5; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    return std::stoi(name.substr(5));
}

bool ListPictures(const fs::path& folder, bool top, NamedPictures* out, std::map<int, fs::path>* languages, std::string* error) {
    if (!fs::is_directory(folder)) {
        *error = "the images folder " + folder.string() + " does not exist";
        return false;
    }
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (name.empty() || name[0] == '.') {
            // Skips the whole hidden subtree, so nothing in it can be refused as a non-picture.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) {
            // Depth 0 means directly inside `folder`; a deeper "lang_3" is an ordinary folder and
            // becomes part of its pictures' names.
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
        // `folder`/hero/arm.png is named "hero/arm", with '/' on every platform.
        fs::path rel = fs::relative(p, folder);
        rel.replace_extension();
        out->emplace_back(rel.generic_string(), p);
    }
    // Directory iteration has no specified order, so sorting keeps the result repeatable.
    std::sort(out->begin(), out->end());
    return true;
}

bool LoadPictures(const NamedPictures& named, std::vector<AtlasPicture>* out, std::string* error) {
    for (const auto& [name, file] : named) {
        AtlasPicture pic;
        if (!LoadAtlasPicture(file, name, &pic, error)) return false;
        out->push_back(std::move(pic));
    }
    return true;
}

// "ui/hero/a" gives "ui/hero/"; the kept slash lets callers append a file name directly.
std::string EntryDirectory(const std::string& entry) {
    size_t slash = entry.rfind('/');
    return slash == std::string::npos ? std::string() : entry.substr(0, slash + 1);
}

}  // namespace content

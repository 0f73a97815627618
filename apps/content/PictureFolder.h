#pragma once
// What the build's picture-folder sources share (skeleton atlases, sprite atlases): a folder or file
// named by a source relative to its own folder, the pictures of a folder named by their path in it,
// and reading them for the atlas builder. Failures name the file.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "apps/content/AtlasBuilder.h"

namespace content {

bool ReadSourceText(const std::filesystem::path& file, std::string* out, std::string* error);

// `relative` must be a relative path that stays inside the source file's folder (no "..", no ".").
bool InsideSourceFolder(const std::filesystem::path& sourceFile, const std::string& relative, const char* what,
                        std::filesystem::path* out, std::string* error);

// "lang_N" with N a positive number: N; else 0.
int LanguageFolder(const std::string& name);

using NamedPictures = std::vector<std::pair<std::string, std::filesystem::path>>;

// The PNG and JPEG pictures of a folder (recursively), named by their path inside it without
// extension, sorted by name; files starting with '.' are skipped, any other file is refused. With
// `top`, top-level "lang_N" folders are listed by language in `languages` instead.
bool ListPictures(const std::filesystem::path& folder, bool top, NamedPictures* out,
                  std::map<int, std::filesystem::path>* languages, std::string* error);

bool LoadPictures(const NamedPictures& named, std::vector<AtlasPicture>* out, std::string* error);

// The entry's directory with its trailing '/', "" at the top.
std::string EntryDirectory(const std::string& entry);

}  // namespace content

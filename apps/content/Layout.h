#pragma once
// The layout file of a content build (docs/formats/layout.md): which source folders become which
// packs, asset types by extension, update and language types per pack, the manifests, the extra
// packs, the version keys and the loose files. Parsed once at the start of a build.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/packs/Asset.h"

namespace content {

enum class Naming { Path, Module };
enum class ManifestKind { Main, Art, Unres, None };

struct PackLayout {
    std::string name;                  // file name relative to the output, ends in ".qpak"
    std::vector<std::string> sources;  // files or folders relative to the source root
    Naming naming = Naming::Path;
    ManifestKind manifest = ManifestKind::Main;
    int32_t updateType = 0;
    int32_t lanType = 0;
    std::vector<std::string> deps;                  // names of other packs of the layout
    std::map<std::string, engine::AssetType> types; // per-pack extension overrides
};

struct FileLayout {
    std::string source;  // relative to the source root
    std::string name;    // relative to the output
    bool inResourceList = false;
    int32_t updateType = 0;
    int32_t lanType = 0;
};

struct Layout {
    std::map<std::string, engine::AssetType> types;  // extension (lower case, with ".") → type
    std::vector<std::string> activeVariants;
    std::vector<PackLayout> packs;
    std::vector<std::pair<std::string, int32_t>> version;  // in file order
    int32_t lead = 0;
    std::vector<FileLayout> files;
    // Extra packs.
    int32_t extraPackage = 0;
    int32_t extraVersion = 0;
    std::vector<PackLayout> extraPacks;  // names without ".qpak"
    std::optional<std::string> perVersion;

    // The asset type of `relativePath` in `pack`: the pack's table, then the layout's, then the
    // built-in table; TextAsset for any other extension.
    engine::AssetType TypeOf(const PackLayout& pack, const std::string& relativePath) const;

    // Parses the layout JSON. On failure returns nothing and sets `error` to a sentence naming the
    // offending key.
    static std::optional<Layout> Parse(const std::string& json, std::string* error);
    static std::optional<Layout> Load(const std::string& path, std::string* error);
};

// Built-in extension table.
const std::map<std::string, engine::AssetType>& DefaultTypes();

}  // namespace content

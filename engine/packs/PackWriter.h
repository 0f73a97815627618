#pragma once
// Builds .qpak files: entries are stored in the order added. Used by the content pipeline and tests;
// the client never writes packs. Not thread-safe; any one thread.
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/packs/Asset.h"

namespace engine {

class PackWriter {
public:
    // False (and nothing added) for an invalid name, a name already added (ignoring letter case),
    // type Object, or more entries than a pack may hold.
    bool Add(std::string name, AssetType type, std::string bytes, std::string* error = nullptr);
    size_t entryCount() const { return m_entries.size(); }

    // The complete pack file.
    std::string Build() const;
    // Build() written atomically to `path`.
    bool WriteFile(const std::string& path, std::string* error = nullptr) const;

private:
    struct Entry {
        std::string name;
        AssetType type;
        std::string bytes;
    };
    std::vector<Entry> m_entries;
    std::unordered_set<std::string> m_foldedNames;
};

}  // namespace engine

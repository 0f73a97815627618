#pragma once
// Raw bytes of a pack entry, also readable as text (manifests, Lua sources, tables).
#include <memory>
#include <string>
#include <string_view>

#include "engine/packs/Asset.h"

namespace engine {

class TextAsset : public Asset {
public:
    static constexpr AssetType kType = AssetType::TextAsset;
    TextAsset(std::string name, std::shared_ptr<const std::string> bytes)
        : Asset(std::move(name)), m_bytes(bytes ? std::move(bytes) : std::make_shared<const std::string>()) {}
    AssetType type() const override { return kType; }

    // The same bytes twice: text() does no decoding, the bytes are expected to be UTF-8.
    std::string_view text() const { return *m_bytes; }
    const std::shared_ptr<const std::string>& bytes() const { return m_bytes; }

private:
    std::shared_ptr<const std::string> m_bytes;
};

}  // namespace engine

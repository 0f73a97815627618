#pragma once
// A font file (TrueType/OpenType) as stored; the text renderer opens it from these bytes.
#include <memory>
#include <string>

#include "engine/packs/Asset.h"

namespace engine {

class Font : public Asset {
public:
    static constexpr AssetType kType = AssetType::Font;
    Font(std::string name, std::shared_ptr<const std::string> bytes)
        : Asset(std::move(name)), m_bytes(bytes ? std::move(bytes) : std::make_shared<const std::string>()) {}
    AssetType type() const override { return kType; }
    const std::shared_ptr<const std::string>& bytes() const { return m_bytes; }

private:
    std::shared_ptr<const std::string> m_bytes;
};

}  // namespace engine

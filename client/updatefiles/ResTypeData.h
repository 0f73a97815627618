#pragma once
// One entry of the asset manager's resource-type table: a load by resource type and relative path
// reads root + path + suffix as an asset of `type`. Plain data.
#include <string>

#include "engine/packs/Asset.h"

namespace kelvo {

class ResTypeData {
public:
    std::string root;
    engine::AssetType type = engine::AssetType::Object;
    std::string suffix;

    bool operator==(const ResTypeData&) const = default;
};

}  // namespace kelvo

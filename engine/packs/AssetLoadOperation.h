#pragma once
// An asynchronous asset load from a pack. Done on the main thread; then asset() is the asset (the
// same object a synchronous load returns), or null with error() saying why.
#include <memory>
#include <string>

#include "engine/core/AsyncOperation.h"
#include "engine/packs/Asset.h"

namespace engine {

class AssetLoadOperation : public AsyncOperation {
public:
    const std::shared_ptr<Asset>& asset() const { return m_asset; }
    template <class T>
    std::shared_ptr<T> As() const {
        return std::dynamic_pointer_cast<T>(m_asset);
    }
    const std::string& error() const { return m_error; }

    // Engine side: records the outcome and completes the operation.
    void Finish(std::shared_ptr<Asset> asset, std::string error) {
        m_asset = std::move(asset);
        m_error = std::move(error);
        Complete();
    }

private:
    std::shared_ptr<Asset> m_asset;
    std::string m_error;
};

}  // namespace engine

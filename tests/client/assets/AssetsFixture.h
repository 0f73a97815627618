#pragma once
// Shared set-up of the asset manager tests: a player on the manual clock (inline async mode), a
// log capture, packs written into a temporary base directory, manifests merged straight from
// records, and a scripted request whose Load/Update behaviour a test controls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/assets/AssetRequestAsync.h"
#include "client/assets/Assets.h"
#include "client/updatefiles/Manifest.h"
#include "engine/packs/Asset.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

namespace kelvo::test {

struct PackEntry {
    std::string name;
    engine::AssetType type;
    std::string bytes;
};

// A 2x2 RGBA PNG.
std::string SmallPng();

// Manifest records from (asset path, pack) pairs and (pack, dependencies) pairs. Asset paths are
// split at their last '/' into directory and name, as the content tool stores them.
Manifest MakeManifest(const std::vector<std::pair<std::string, std::string>>& assets,
                      const std::vector<std::pair<std::string, std::vector<std::string>>>& deps = {});

// A request whose engine work is scripted: Load records the frame, Update finishes after
// `updatesNeeded` steps, or throws when asked to.
class ScriptedRequest : public AssetRequestAsync {
public:
    ScriptedRequest(std::string path, int updatesNeeded) : AssetRequestAsync(std::move(path), engine::AssetType::Object), needed(updatesNeeded) {}
    int needed;
    int loads = 0;
    int updates = 0;
    int64_t loadFrame = -1;
    bool throwOnUpdate = false;
    std::function<void()> onUnload;
    int examined = 0;  // IsUseUnload calls

    bool IsUseUnload(float nowTime, float outTime) override {
        ++examined;
        return AssetRequestAsync::IsUseUnload(nowTime, outTime);
    }

    void Load() override;
    bool Update() override;
    void Unload() override;
    void Finish() { SetLoadState(LoadState::Loaded); }
};

class AssetsTest : public ::testing::Test {
protected:
    explicit AssetsTest(double frameSeconds = 1.0 / 60.0);
    ~AssetsTest() override;

    // Writes a pack into the base directory; returns its full path.
    std::string WritePack(const std::string& packName, const std::vector<PackEntry>& entries);
    void SetManifest(const std::vector<std::pair<std::string, std::string>>& assets,
                     const std::vector<std::pair<std::string, std::vector<std::string>>>& deps = {});
    // Frames until the request is done (bounded).
    bool RunUntilDone(const std::shared_ptr<AssetRequest>& request, int maxFrames = 600);
    // A finished scripted request entered in the asset registry under `key` with one reference.
    std::shared_ptr<ScriptedRequest> Register(const std::string& key);

    FreshUpdateStore updateStore;
    LogCapture log;
    TempDir dir;
    TestPlayer player;
    Assets* assets = nullptr;
};

}  // namespace kelvo::test

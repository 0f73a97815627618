/*
 * Builds the world the asset tests run in: a tiny image, manifests made from name pairs, packs
 * written to a temporary directory, and requests whose progress a test drives. The fixture's
 * constructor and destructor both reset the static Assets state, so one test's registry does not
 * reach the next. Writing a pack and setting a manifest are separate steps: the first makes the
 * file, the second tells Assets which pack owns which path, and a load by asset path normally
 * needs both.
 */
#include "tests/client/assets/AssetsFixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <map>

#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Time.h"
#include "engine/packs/PackWriter.h"

namespace kelvo::test {

std::string SmallPng() {
    const unsigned char rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::string out;
    // The callback appends because the writer may deliver its output in several pieces. The last
    // argument is the row stride: 2 pixels of 4 bytes make 8.
    stbi_write_png_to_func([](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), static_cast<size_t>(size)); },
                           &out, 2, 2, 4, rgba, 8);
    return out;
}

Manifest MakeManifest(const std::vector<std::pair<std::string, std::string>>& assets,
                      const std::vector<std::pair<std::string, std::vector<std::string>>>& deps) {
    Manifest manifest;
    std::map<std::string, int32_t> bundleIndex, dirIndex;
    auto bundle = [&](const std::string& name) {
        auto it = bundleIndex.find(name);
        if (it != bundleIndex.end()) return it->second;
        // The index is the list size before the push, so it equals the record's position; the
        // first pack gets 0.
        int32_t index = static_cast<int32_t>(manifest.bundles->size());
        BundleRef ref;
        ref.name = name;
        ref.id = index;
        manifest.bundles->push_back(ref);
        bundleIndex[name] = index;
        return index;
    };
    for (const auto& [path, pack] : assets) {
        auto slash = path.find_last_of('/');
        // "Assets/UI/a.txt" gives directory "Assets/UI" and file "a.txt"; a second file there
        // reuses the directory's index.
        std::string dirName = path.substr(0, slash), file = path.substr(slash + 1);
        auto d = dirIndex.find(dirName);
        if (d == dirIndex.end()) {
            d = dirIndex.emplace(dirName, static_cast<int32_t>(manifest.dirs->size())).first;
            manifest.dirs->push_back(dirName);
        }
        AssetRef ref;
        ref.name = file;
        ref.dir = d->second;
        ref.bundle = bundle(pack);
        manifest.assets->push_back(ref);
    }
    for (const auto& [pack, list] : deps) {
        // Held as an index because looking up a dependency below can append to the pack list.
        int32_t index = bundle(pack);
        std::vector<int32_t> ids;
        for (const auto& dep : list) ids.push_back(bundle(dep));
        (*manifest.bundles)[static_cast<size_t>(index)]->deps = ids;
    }
    return manifest;
}

void ScriptedRequest::Load() {
    // A repeated Load leaves the count and the recorded frame alone.
    if (loadState() != LoadState::Init) return;
    ++loads;
    loadFrame = engine::Time::frameCount();
    SetLoadState(LoadState::LoadAsset);
}

bool ScriptedRequest::Update() {
    if (isDone()) return false;
    ++updates;
    if (throwOnUpdate) throw std::runtime_error("scripted failure");
    // With needed = 1 the first Update finishes the request.
    if (updates >= needed) {
        SetLoadState(LoadState::Loaded);
        return false;
    }
    return true;
}

void ScriptedRequest::Unload() {
    // The hook runs first, so it sees the request before the base class unloads it.
    if (onUnload) onUnload();
    AssetRequestAsync::Unload();
}

AssetsTest::AssetsTest(double frameSeconds) : player(engine::AsyncMode::Inline, frameSeconds) {
    Assets::ResetForTests();
    EnvConfig::SetInstance(nullptr);
    Assets::basePath = dir.str();
    assets = Assets::Instance();
    player.Frame();
}

AssetsTest::~AssetsTest() {
    Assets::ResetForTests();
    EnvConfig::SetInstance(nullptr);
}

std::string AssetsTest::WritePack(const std::string& packName, const std::vector<PackEntry>& entries) {
    engine::PackWriter writer;
    for (const auto& entry : entries) EXPECT_TRUE(writer.Add(entry.name, entry.type, entry.bytes)) << entry.name;
    std::string path = dir.str() + packName;
    EXPECT_TRUE(writer.WriteFile(path));
    return path;
}

void AssetsTest::SetManifest(const std::vector<std::pair<std::string, std::string>>& list,
                             const std::vector<std::pair<std::string, std::vector<std::string>>>& deps) {
    Assets::OnLoadManifest(MakeManifest(list, deps));
}

bool AssetsTest::RunUntilDone(const std::shared_ptr<AssetRequest>& request, int maxFrames) {
    // A request already done costs no frame; false means the bound ran out.
    for (int i = 0; i < maxFrames && !request->isDone(); ++i) player.Frame();
    return request->isDone();
}

std::shared_ptr<ScriptedRequest> AssetsTest::Register(const std::string& key) {
    auto request = std::make_shared<ScriptedRequest>(key, 1);
    request->Finish();
    request->Retain();
    // The map and the key list must gain the key together.
    Assets::_assets[key] = request;
    Assets::_assetsKeys.push_back(key);
    return request;
}

}  // namespace kelvo::test

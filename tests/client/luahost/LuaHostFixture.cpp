/*
 * Isolates each Lua host test from static state and drives the host until it is ready. The
 * constructor and the destructor both reset the host, the assets and the environment settings, so
 * nothing leaks between tests. Script packs have to be written before the host starts if its start
 * is to find them. The chunk runners dereference the host's environment, so they need a successful
 * start first.
 */
#include "tests/client/luahost/LuaHostFixture.h"

#include <algorithm>
#include <cctype>

#include "client/assets/Assets.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/PackWriter.h"

namespace kelvo::test {

namespace {
class RoutineHost : public engine::Component {};
}  // namespace

LuaHostTest::LuaHostTest() : player(engine::AsyncMode::Inline) {
    XLuaManager::ResetForTests();
    Assets::ResetForTests();
    EnvConfig::SetInstance(nullptr);
    // The same temporary directory receives the packs from WriteScripts.
    Assets::basePath = dir.str();
}

LuaHostTest::~LuaHostTest() {
    XLuaManager::ResetForTests();
    Assets::ResetForTests();
    EnvConfig::SetInstance(nullptr);
}

void LuaHostTest::WriteScripts(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& scripts) {
    engine::PackWriter writer;
    for (const auto& [name, source] : scripts) EXPECT_TRUE(writer.Add(name, engine::AssetType::TextAsset, source)) << name;
    std::string file = folder;
    // Taking unsigned char matters because tolower is undefined for negative values. A folder
    // "Battle" becomes lua/battle.qpak.
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::filesystem::create_directories(dir / "lua");
    EXPECT_TRUE(writer.WriteFile((dir / ("lua/" + file + ".qpak")).string()));
}

void LuaHostTest::BeginStart() {
    auto* host = engine::SceneObject::Create("LuaHostTestHost")->AddComponent<RoutineHost>();
    host->StartCoroutine(XLuaManager::Start());
}

bool LuaHostTest::StartHost() {
    BeginStart();
    // Ten frames bound the wait, so a host that never gets ready fails the test instead of hanging
    // it.
    for (int i = 0; i < 10 && !XLuaManager::isLoad; ++i) player.Frame();
    return XLuaManager::isLoad && XLuaManager::luaEnv;
}

engine::LuaValue LuaHostTest::Run(const std::string& code) {
    engine::LuaResult result = XLuaManager::luaEnv->DoString(code, "test");
    EXPECT_TRUE(result.ok) << code << "\n" << result.ErrorText();
    return result.values.empty() ? engine::LuaValue() : result.values.front();
}

std::string LuaHostTest::RunFailing(const std::string& code) {
    engine::LuaResult result = XLuaManager::luaEnv->DoString(code, "test");
    EXPECT_FALSE(result.ok) << code;
    return result.message;
}

}  // namespace kelvo::test

/*
 * Connects the engine's callbacks to the Lua game. StartGame brings up the Lua environment and
 * then runs the game's main module; until XLuaManager::isLoad is set, Update stops before its
 * touch calls. Calls to named Lua functions go through Guarded, so an exception from one is logged
 * and the frame carries on.
 */
#include "client/boot/GameManager.h"

#include "client/luahost/XLuaManager.h"
#include "client/platform/SDKManager.h"
#include "client/pools/SplitFrameMgr.h"
#include "client/util/EnvConfig.h"
#include "client/util/Utility.h"
#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"

namespace kelvo {

namespace {
// Lua errors reach us as exceptions; the game goes on and the error is logged with its traceback.
template <class F>
void Guarded(const char* what, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        engine::Log::Error(std::string(what) + " : " + e.what());
    }
}
}  // namespace

void GameManager::Start() { StartCoroutine(StartGame().Named("GameManager.StartGame")); }

engine::Routine GameManager::StartGame() {
    // The handler can fire after this component is gone, so it holds a Ref and tests it instead of
    // capturing this.
    engine::Ref<GameManager> self(this);
    m_lowMemoryHandle = engine::Application::AddLowMemoryHandler([self] {
        if (self) self->OnLowMemory();
    });
    Utility::PreloadShader();
    co_await XLuaManager::Start();
    Guarded("require 'Game.Game'", [] { XLuaManager::DoString("require 'Game.Game'", "chunk"); });
}

void GameManager::Update() {
    SplitFrameMgr::Inst().OnUpdate();
    EnvConfig* config = EnvConfig::Instance();
    // Handled ahead of the isLoad test, so the back key works while Lua is still loading.
    if (engine::Input::GetKeyDown(engine::KeyCode::Escape) && config && !config->isNoSDK()) {
        try {
            SDKManager::CallSDKInterface("Exit", "", "");
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("GameManager: Exit failed: ") + e.what());
        }
    }
    if (!XLuaManager::isLoad) return;
    // isClick latches the tap: a finger held for 30 frames causes one ClickEffect, then one
    // ResetClickEffect once no finger is left.
    if (engine::Input::touchCount() > 0 && engine::Input::GetTouch(0).tapCount == 1 && !isClick) {
        isClick = true;
        Guarded("Game.ClickEffect", [] { XLuaManager::CallFunction("Game.ClickEffect"); });
    }
    if (isClick && engine::Input::touchCount() == 0) {
        isClick = false;
        Guarded("Game.ResetClickEffect", [] { XLuaManager::CallFunction("Game.ResetClickEffect"); });
    }
}

void GameManager::FixedUpdate() { XLuaManager::Tick(); }

void GameManager::OnDestroy() {
    // Zero means StartGame has not registered a handler.
    if (m_lowMemoryHandle) engine::Application::RemoveLowMemoryHandler(m_lowMemoryHandle);
    Guarded("Game.OnDestroy", [] { XLuaManager::CallFunction("Game.OnDestroy"); });
}

void GameManager::OnLowMemory() {
    // Guarded also makes sure ClearMemory still runs when the Lua handler throws.
    Guarded("Game.OnLowMemory", [] { XLuaManager::CallFunction("Game.OnLowMemory"); });
    Utility::ClearMemory();
}

}  // namespace kelvo

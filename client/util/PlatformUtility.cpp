/*
 * Turns the platform the engine reports into the short name that resource addresses use. One
 * accessor computes the name once and keeps it in file-level state without a lock, the other
 * computes it on each call, and the yes/no tests ask the engine directly.
 */
#include "client/util/PlatformUtility.h"

#include <optional>

#include "engine/core/Application.h"

using engine::Application;
using engine::RuntimePlatform;

namespace kelvo {

namespace {
bool g_computed = false;
std::optional<std::string> g_platformName;

std::optional<std::string> Compute() {
    switch (Application::platform()) {
        case RuntimePlatform::OSXEditor:
        case RuntimePlatform::OSXPlayer:
        case RuntimePlatform::IPhonePlayer: return std::string("iOS");
        case RuntimePlatform::WindowsPlayer:
        case RuntimePlatform::WindowsEditor: return std::string("Windows");
        case RuntimePlatform::Android: return std::string("Android");
        case RuntimePlatform::WebGLPlayer: return std::string("WebGL");
    }
    return std::nullopt;
}
}  // namespace

const std::string* PlatformUtility::PlatformName() {
    // A separate flag is needed because an empty name is also a finished answer.
    if (!g_computed) {
        g_platformName = Compute();
        g_computed = true;
    }
    return g_platformName ? &*g_platformName : nullptr;
}

const std::string* PlatformUtility::GetPlatformName() {
    // Thread-local, so the returned pointer holds until the same thread calls again, which
    // overwrites the text.
    static thread_local std::optional<std::string> fresh;
    fresh = Compute();
    return fresh ? &*fresh : nullptr;
}

bool PlatformUtility::IsAndroid() { return Application::platform() == RuntimePlatform::Android; }
bool PlatformUtility::IsIPhone() { return Application::platform() == RuntimePlatform::IPhonePlayer; }
bool PlatformUtility::IsEditor() {
    return Application::platform() == RuntimePlatform::OSXEditor || Application::platform() == RuntimePlatform::WindowsEditor;
}
bool PlatformUtility::IsWindows() {
    return Application::platform() == RuntimePlatform::OSXPlayer || Application::platform() == RuntimePlatform::WindowsPlayer;
}

void PlatformUtility::ResetForTests() { g_computed = false; }

}  // namespace kelvo

// The audio channels and their manager. Lua sets volumes through the capitalised properties,
// which clamp and apply them to every channel; the lower-case fields are the stored values.
#include <memory>

#include "client/assets/AssetRequest.h"
#include "client/audio/AudioAsset.h"
#include "client/audio/AudioManager.h"
#include "client/luahost/bindings/BindingSupport.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/SceneObject.h"

namespace kelvo::bindings {

void RegisterAudio(engine::LuaEnv& env) {
    // Several names differ only in case and behave differently. Assigning Volume, DefaultVolume or
    // AssetName calls the matching setter, while assigning volume, defaultVolume or assetName
    // writes the field and runs no setter code. Keep both spellings distinct when adding members.
    // Play is registered twice and chosen by argument count: Play() takes the native form without
    // a delay, Play(0.5) passes 0.5 as the delay.
    env.Class<AudioAsset>("AudioAsset")
        .Constructor<engine::SceneObject*>()
        .StaticReadOnly("AudioRootPath", [] { return AudioAsset::AudioRootPath; })
        .Property("AssetName", [](const AudioAsset& a) { return a.AssetName(); }, &AudioAsset::SetAssetName)
        .Method("Play", [](AudioAsset& a) { a.Play(); })
        .Method("Play", [](AudioAsset& a, float delay) { a.Play(delay); })
        .Method("Pause", &AudioAsset::Pause)
        .Method("Stop", &AudioAsset::Stop)
        .Property("Volume", &AudioAsset::Volume, &AudioAsset::SetVolume)
        .Property("DefaultVolume", &AudioAsset::DefaultVolume, &AudioAsset::SetDefaultVolume)
        .Method("ResetData", &AudioAsset::ResetData)
        .Method("Unload", &AudioAsset::Unload)
        .Property("go", &AudioAsset::go)
        .Property("audioSource", &AudioAsset::audioSource)
        .Property("request", &AudioAsset::request)
        .Property("assetName", &AudioAsset::assetName)
        .Property("defaultVolume", &AudioAsset::defaultVolume)
        .Property("volume", &AudioAsset::volume)
        .Property("delay", &AudioAsset::delay);

    // The same split by case holds for the switches: IsMusicOn = false goes through SetIsMusicOn,
    // whereas isMusicOn = false only stores the flag. The base engine::Component has to be
    // registered earlier, which RegisterClientBindings ensures by running RegisterEngine first. No
    // constructor is registered here, so a script cannot create a manager by calling the class; it
    // has to be handed an existing one.
    env.Class<AudioManager, engine::Component>("AudioManager")
        .Property("bgmList", &AudioManager::bgmList)
        .Property("sfxList", &AudioManager::sfxList)
        .Property("pool", &AudioManager::pool)
        .Property("totalVolume", &AudioManager::totalVolume)
        .Property("musicVolume", &AudioManager::musicVolume)
        .Property("sfxVolume", &AudioManager::sfxVolume)
        .Property("isMusicOn", &AudioManager::isMusicOn)
        .Property("isSoundOn", &AudioManager::isSoundOn)
        .Method("CreateMusic", &AudioManager::CreateMusic)
        .Method("CreateSFX", &AudioManager::CreateSFX)
        .Method("GetAudio", &AudioManager::GetAudio)
        .Method("Recycle", &AudioManager::Recycle)
        .Property("IsMusicOn", &AudioManager::IsMusicOn, &AudioManager::SetIsMusicOn)
        .Property("IsSoundOn", &AudioManager::IsSoundOn, &AudioManager::SetIsSoundOn)
        .Property("TotalVolume", &AudioManager::TotalVolume, &AudioManager::SetTotalVolume)
        .Property("MusicVolume", &AudioManager::MusicVolume, &AudioManager::SetMusicVolume)
        .Property("SFXVolume", &AudioManager::SFXVolume, &AudioManager::SetSFXVolume);
}

}  // namespace kelvo::bindings

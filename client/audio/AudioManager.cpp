#include "client/audio/AudioManager.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioSource.h"
#include "engine/core/PlayerSettings.h"

namespace kelvo {

namespace {
// A switch is on when the product exceeds 0.005. Products of two-decimal settings land a few
// float steps from the threshold (0.05 × 0.1 is 0.0050000004 in float), so equality is judged
// with a margin far below any audible difference.
bool Audible(float product) { return product - 0.005f > 1e-6f; }
// A NaN written from Lua is no level at all: it clamps to silence rather than being stored.
float Clamp01(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }
}  // namespace

std::shared_ptr<AudioAsset> AudioManager::GetAudio() {
    if (!pool.empty()) {
        auto channel = pool.back();
        pool.pop_back();
        return channel;
    }
    return std::make_shared<AudioAsset>(sceneObject());
}

// A channel joins its list with the list's current switch: the switches otherwise reach channels
// only when they change, so a channel made while music is off would play, and a pooled channel
// would keep the mute state of its previous use.
std::shared_ptr<AudioAsset> AudioManager::CreateMusic() {
    auto channel = GetAudio();
    channel->SetVolume(musicVolume);
    if (channel->audioSource) channel->audioSource->SetMute(!isMusicOn);
    bgmList.push_back(channel);
    return channel;
}

std::shared_ptr<AudioAsset> AudioManager::CreateSFX() {
    auto channel = GetAudio();
    channel->SetVolume(sfxVolume);
    if (channel->audioSource) channel->audioSource->SetMute(!isSoundOn);
    sfxList.push_back(channel);
    return channel;
}

void AudioManager::Recycle() {
    for (auto& channel : bgmList) {
        channel->ResetData();
        pool.push_back(channel);
    }
    for (auto& channel : sfxList) {
        channel->ResetData();
        pool.push_back(channel);
    }
    bgmList.clear();
    sfxList.clear();
}

void AudioManager::SetIsMusicOn(bool on) {
    if (on == isMusicOn) return;
    isMusicOn = on;
    for (auto& channel : bgmList)
        if (channel->audioSource) channel->audioSource->SetMute(!on);
}

void AudioManager::SetIsSoundOn(bool on) {
    if (on == isSoundOn) return;
    isSoundOn = on;
    for (auto& channel : sfxList)
        if (channel->audioSource) channel->audioSource->SetMute(!on);
}

void AudioManager::SetTotalVolume(float value) {
    totalVolume = Clamp01(value);
    ApplyMusicVolume();
    ApplySFXVolume();
}

void AudioManager::SetMusicVolume(float value) {
    musicVolume = Clamp01(value);
    ApplyMusicVolume();
}

void AudioManager::SetSFXVolume(float value) {
    sfxVolume = Clamp01(value);
    ApplySFXVolume();
}

void AudioManager::ApplyMusicVolume() {
    float product = totalVolume * musicVolume;
    for (auto& channel : bgmList) channel->SetVolume(musicVolume);
    SetIsMusicOn(Audible(product));
}

void AudioManager::ApplySFXVolume() {
    float product = totalVolume * sfxVolume;
    for (auto& channel : sfxList) channel->SetVolume(sfxVolume);
    SetIsSoundOn(Audible(product));
}

void AudioManager::Awake() {
    using engine::PlayerSettings;
    SetIsMusicOn(PlayerSettings::GetInt("IsMusicOn", 1) == 1);
    SetIsSoundOn(PlayerSettings::GetInt("IsSoundOn", 1) == 1);
    SetMusicVolume(PlayerSettings::GetFloat("MusicVolume", musicVolume));
    SetTotalVolume(PlayerSettings::GetFloat("TotalVolume", totalVolume));
    SetMusicVolume(PlayerSettings::GetFloat("MusicVolume", musicVolume));
    SetSFXVolume(PlayerSettings::GetFloat("SFXVolume", sfxVolume));
}

}  // namespace kelvo

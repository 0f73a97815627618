/*
 * Plays one clip at a time through an audio source on its own child object. Setting a name starts
 * an asynchronous load, and the request's listener gives the clip to the source and starts it. A
 * Play call made before then only leaves its delay for the arrival. The held request is given back
 * on a name change, on unload and on destruction.
 */
#include "client/audio/AudioAsset.h"

#include "client/assets/AssetRequest.h"
#include "client/assets/Assets.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/AudioClip.h"

namespace kelvo {

AudioAsset::AudioAsset(engine::SceneObject* parent) {
    go = engine::SceneObject::Create("AudioAsset", parent);
    audioSource = go->AddComponent<engine::AudioSource>();
}

AudioAsset::~AudioAsset() {
    if (request) kelvo::Assets::UnloadAsset(request);
}

void AudioAsset::SetAssetName(const std::string& name) {
    // Unload keeps the name, so asking for the same one again loads nothing until ResetData has
    // cleared it.
    if (name.empty() || name == assetName) return;
    assetName = name;
    // A clip still loading for the previous name is let go.
    if (request) kelvo::Assets::UnloadAsset(request);
    request = kelvo::Assets::LoadAsset(std::string(AudioRootPath) + name + ".ogg", engine::AssetType::AudioClip, true, 1);
    if (!request) return;
    // Weak, because the channel holds the request and the request holds this listener: a strong
    // capture could keep both alive in a cycle.
    std::weak_ptr<AudioAsset> self = weak_from_this();
    std::weak_ptr<kelvo::AssetRequest> asked = request;
    request->AddListener([self, asked](kelvo::AssetRequest& done) {
        auto channel = self.lock();
        // Only the request this channel still holds may start playback.
        if (channel && channel->request.get() == &done && asked.lock().get() == &done) channel->OnClipArrived(done);
    });
}

void AudioAsset::OnClipArrived(kelvo::AssetRequest& done) {
    // A null or non-audio asset becomes a null clip here, and Play then only stores the delay
    // again.
    auto clip = std::dynamic_pointer_cast<engine::AudioClip>(done.asset);
    if (!audioSource) return;
    audioSource->SetClip(clip);
    Play(delay);
}

void AudioAsset::Play(float playDelay) {
    if (!audioSource) return;
    if (audioSource->clip()) {
        audioSource->Stop();
        audioSource->SetTime(0);
        audioSource->PlayDelayed(playDelay);
    } else {
        delay = playDelay;
    }
}

void AudioAsset::Pause() {
    if (audioSource) audioSource->Pause();
}

void AudioAsset::Stop() {
    if (audioSource) audioSource->Stop();
}

float AudioAsset::Volume() const { return audioSource ? audioSource->volume() : defaultVolume * volume; }

void AudioAsset::SetVolume(float factor) {
    volume = factor;
    // A base of 0.8 and a factor of 0.5 set the source to 0.4.
    if (audioSource) audioSource->SetVolume(defaultVolume * factor);
}

void AudioAsset::SetDefaultVolume(float value) {
    defaultVolume = value;
    SetVolume(volume);
}

void AudioAsset::ResetData() {
    Stop();
    assetName.clear();
    if (audioSource) audioSource->SetPitch(1.0f);
    Unload();
}

void AudioAsset::Unload() {
    if (request) kelvo::Assets::UnloadAsset(request);
    request.reset();
    if (audioSource) audioSource->SetClip(nullptr);
}

}  // namespace kelvo

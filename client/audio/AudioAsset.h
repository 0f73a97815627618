#pragma once
// One pooled playback channel of the audio manager: a child object with an audio source, the
// clip it loads by name through the asset manager, and the channel's volume factors.
// Main thread. Owned by the AudioManager (shared with Lua).
#include <memory>
#include <string>

#include "engine/core/Object.h"

namespace engine {
class AudioSource;
class SceneObject;
}  // namespace engine
namespace kelvo {

class AssetRequest;

class AudioAsset : public std::enable_shared_from_this<AudioAsset> {
public:
    static constexpr const char* AudioRootPath = "Assets/ArtResources/Audio/";

    explicit AudioAsset(engine::SceneObject* parent);
    ~AudioAsset();
    AudioAsset(const AudioAsset&) = delete;
    AudioAsset& operator=(const AudioAsset&) = delete;

    // Writing a new, non-empty name loads "Assets/ArtResources/Audio/" + name + ".ogg" (async,
    // priority 1) and plays it with the remembered delay once it arrives.
    const std::string& AssetName() const { return assetName; }
    void SetAssetName(const std::string& name);

    // Rewinds and plays after `delay` seconds; without a clip only remembers the delay.
    void Play(float delay = 0);
    void Pause();
    void Stop();
    // The source's actual volume: defaultVolume × factor.
    float Volume() const;
    void SetVolume(float factor);
    float DefaultVolume() const { return defaultVolume; }
    // Sets the base level; the stored factor stays, so the source plays at base × factor.
    void SetDefaultVolume(float value);
    void ResetData();
    void Unload();

    engine::Ref<engine::SceneObject> go;
    engine::Ref<engine::AudioSource> audioSource;
    std::shared_ptr<kelvo::AssetRequest> request;
    std::string assetName;
    float defaultVolume = 1.0f;
    float volume = 1.0f;
    float delay = 0.0f;

private:
    void OnClipArrived(kelvo::AssetRequest& done);
};

}  // namespace kelvo

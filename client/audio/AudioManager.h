#pragma once
// Music and sound-effect channels with a master volume, a music volume, a sound-effect volume and
// two on/off switches. Lives on the persistent "AudioManager" object. Main thread.
#include <memory>
#include <vector>

#include "client/audio/AudioAsset.h"
#include "engine/core/Component.h"

namespace kelvo {

class AudioManager : public engine::Component {
    KELVO_COMPONENT(AudioManager)
public:
    std::vector<std::shared_ptr<AudioAsset>> bgmList;
    std::vector<std::shared_ptr<AudioAsset>> sfxList;
    std::vector<std::shared_ptr<AudioAsset>> pool;  // a stack: last recycled, first reused
    float totalVolume = 1.0f;
    float musicVolume = 1.0f;
    float sfxVolume = 1.0f;
    bool isMusicOn = false;
    bool isSoundOn = false;

    std::shared_ptr<AudioAsset> CreateMusic();
    std::shared_ptr<AudioAsset> CreateSFX();
    std::shared_ptr<AudioAsset> GetAudio();
    void Recycle();

    bool IsMusicOn() const { return isMusicOn; }
    void SetIsMusicOn(bool on);
    bool IsSoundOn() const { return isSoundOn; }
    void SetIsSoundOn(bool on);
    float TotalVolume() const { return totalVolume; }
    void SetTotalVolume(float value);
    float MusicVolume() const { return musicVolume; }
    void SetMusicVolume(float value);
    float SFXVolume() const { return sfxVolume; }
    void SetSFXVolume(float value);

    // Reads the five stored settings in their fixed order.
    void Awake() override;
    uint32_t WantedCallbacks() const override { return 0; }

private:
    void ApplyMusicVolume();
    void ApplySFXVolume();
};

}  // namespace kelvo

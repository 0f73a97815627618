#pragma once
// Plays one clip on a scene object: volume, mute, pitch, loop, play now or after a delay, pause,
// stop, playback time. Settings live on the main thread and are pushed to the mixer as they change.
#include <memory>

#include "engine/core/Component.h"

namespace engine {

class AudioClip;

class AudioSource : public Component {
    KELVO_COMPONENT(AudioSource)
public:
    AudioSource();
    ~AudioSource() override;

    std::shared_ptr<AudioClip> clip() const { return m_clip; }
    void SetClip(std::shared_ptr<AudioClip> clip);
    float volume() const { return m_volume; }
    void SetVolume(float volume);
    float pitch() const { return m_pitch; }
    void SetPitch(float pitch);
    bool mute() const { return m_mute; }
    void SetMute(bool mute);
    bool loop() const { return m_loop; }
    void SetLoop(bool loop);
    bool playOnAwake = false;

    void Play();
    void PlayDelayed(float seconds);
    void Pause();
    void UnPause();
    void Stop();
    bool isPlaying() const;
    float time() const;
    void SetTime(float seconds);

    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return 0; }

private:
    void Push();
    int m_voice = -1;
    std::shared_ptr<AudioClip> m_clip;
    float m_volume = 1.0f;
    float m_pitch = 1.0f;
    bool m_mute = false;
    bool m_loop = false;
};

}  // namespace engine

/*
 * Keeps a source's settings in its own fields and hands the mixer a full copy after each setter,
 * while play, pause, stop and seek go straight to the mixer's voice. The constructor takes that
 * voice and the destructor gives it back. Playing state and time are not cached here but read from
 * the mixer on request.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>

#include "engine/audio/AudioSystem.h"
#include "engine/packs/AudioClip.h"

namespace engine {

AudioSource::AudioSource() {
    AudioSystem& system = AudioSystem::Get();
    system.EnsureAttached();
    m_voice = system.mixer().AddVoice();
}

AudioSource::~AudioSource() {
    if (m_voice >= 0) AudioSystem::Get().mixer().RemoveVoice(m_voice);
}

void AudioSource::Push() {
    AudioMixer::VoiceSettings settings;
    // Without a clip the samples stay null, so the voice's PcmData counts zero frames.
    if (m_clip) {
        settings.pcm.samples = m_clip->pcm();
        settings.pcm.channels = m_clip->channels();
        settings.pcm.frequency = m_clip->frequency();
    }
    settings.volume = m_volume;
    settings.pitch = m_pitch;
    settings.mute = m_mute;
    settings.loop = m_loop;
    AudioSystem::Get().mixer().SetSettings(m_voice, settings);
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    m_clip = std::move(clip);
    Push();
}

void AudioSource::SetVolume(float volume) {
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    Push();
}

void AudioSource::SetPitch(float pitch) {
    m_pitch = pitch;
    Push();
}

void AudioSource::SetMute(bool mute) {
    m_mute = mute;
    Push();
}

void AudioSource::SetLoop(bool loop) {
    m_loop = loop;
    Push();
}

void AudioSource::Play() { PlayDelayed(0); }

void AudioSource::PlayDelayed(float seconds) {
    // A refused play is not remembered: enabling the object or setting a clip later does not start
    // it.
    if (!m_clip || !isActiveAndEnabled()) return;
    // The player may have changed since the constructor attached the silent step; for the same
    // player this adds nothing.
    AudioSystem::Get().EnsureAttached();
    AudioSystem::Get().mixer().Play(m_voice, seconds, 0);
}

void AudioSource::Pause() { AudioSystem::Get().mixer().Pause(m_voice, true); }
void AudioSource::UnPause() { AudioSystem::Get().mixer().Pause(m_voice, false); }
void AudioSource::Stop() { AudioSystem::Get().mixer().Stop(m_voice); }
bool AudioSource::isPlaying() const { return AudioSystem::Get().mixer().State(m_voice).playing; }
float AudioSource::time() const { return static_cast<float>(AudioSystem::Get().mixer().State(m_voice).time); }
void AudioSource::SetTime(float seconds) { AudioSystem::Get().mixer().Seek(m_voice, seconds); }

void AudioSource::Awake() {
    if (playOnAwake) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() { Stop(); }

}  // namespace engine

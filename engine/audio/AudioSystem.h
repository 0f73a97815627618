#pragma once
// The process's sound output: one mixer fed to the sound device through SDL, or, when no device
// can be opened (servers, CI), a silent output that still advances playback once per frame by the
// frame's real duration. Tests choose Manual and call mixer().Render themselves.
#include <memory>

#include "engine/audio/AudioMixer.h"

namespace engine {

class AudioSystem {
public:
    enum class Output { Device, Silent, Manual };

    // Created on first use. The output comes from Configure, else KELVO_AUDIO_OUTPUT
    // ("device", "silent", "manual"), else Device with a fallback to Silent.
    static AudioSystem& Get();
    // Before first use, or to switch (closes the device). Main thread.
    static void Configure(Output output, int outputFrequency = 48000);
    static void Shutdown();

    AudioMixer& mixer() { return *m_mixer; }
    Output output() const { return m_output; }
    // Attaches the silent output's per-frame step to the running player (called by sources).
    void EnsureAttached();

    ~AudioSystem();

private:
    AudioSystem(Output output, int outputFrequency);
    bool OpenDevice();

    std::unique_ptr<AudioMixer> m_mixer;
    Output m_output;
    unsigned m_device = 0;
    uint64_t m_attachedPlayer = 0;
};

}  // namespace engine

#pragma once
// The process's sound output: one mixer fed to the sound device through SDL, or, when no device
// can be opened (servers, CI), a silent output that still advances playback once per frame by the
// frame's real duration. Tests choose Manual and call mixer().Render themselves.
//
// The mixer is process-wide and outlives every output: sources keep their voices in it while the
// output is switched (Configure) or closed (Shutdown), so a switch never leaves a source, the
// device callback or the silent step pointing at a freed mixer, and playback goes on.
#include <cstdint>

#include "engine/audio/AudioMixer.h"

namespace engine {

class AudioSystem {
public:
    enum class Output { Device, Silent, Manual };

    // Created on first use. The output comes from Configure, else KELVO_AUDIO_OUTPUT
    // ("device", "silent", "manual"), else Device with a fallback to Silent.
    static AudioSystem& Get();
    // Chooses the output before first use, or switches the running one in place: the device (if
    // open) is closed, the mixer's rate becomes `outputFrequency` (pending delays keep their
    // length in seconds), and the new output starts on the same mixer. Main thread.
    static void Configure(Output output, int outputFrequency = 48000);
    // Closes the output; the next Get opens one again with the last configuration. Voices stay.
    static void Shutdown();

    AudioMixer& mixer();
    Output output() const { return m_output; }
    // Attaches the silent output's per-frame step to the running player, once per player (called
    // by sources, and by a switch to the silent output).
    void EnsureAttached();

    ~AudioSystem();

private:
    AudioSystem(Output output, int outputFrequency);
    void Open(Output output);
    void Close();
    bool OpenDevice();
    static void StepSilent();

    Output m_output = Output::Silent;
    unsigned m_device = 0;
};

}  // namespace engine

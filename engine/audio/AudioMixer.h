#pragma once
// Mixes the playing voices into interleaved float stereo. The main thread owns every voice's
// settings and publishes them with Update(); the output thread (the sound device's callback) calls
// Render(). Both take the mixer's lock only for the short copy in and out, never while decoding.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

// Decoded PCM shared by every voice that plays it: interleaved floats, `channels` per frame.
struct PcmData {
    std::shared_ptr<const std::vector<float>> samples;
    int channels = 1;
    int frequency = 44100;
    int64_t frames() const { return samples && channels > 0 ? static_cast<int64_t>(samples->size()) / channels : 0; }
};

class AudioMixer {
public:
    static constexpr int kChannels = 2;

    explicit AudioMixer(int outputFrequency = 48000);

    int outputFrequency() const { return m_frequency; }
    // Main thread, while no output renders (the output is being switched). Delays still to wait
    // keep their length in seconds.
    void SetOutputFrequency(int outputFrequency);

    // Main thread. A voice is created per source and lives until Remove.
    struct VoiceSettings {
        PcmData pcm;
        float volume = 1.0f;
        float pitch = 1.0f;
        bool mute = false;
        bool loop = false;
    };
    int AddVoice();
    void RemoveVoice(int voice);
    void SetSettings(int voice, const VoiceSettings& settings);
    // Starts from `fromSeconds` of the clip after `delaySeconds` of output time.
    void Play(int voice, double delaySeconds, double fromSeconds);
    void Pause(int voice, bool paused);
    void Stop(int voice);
    void Seek(int voice, double seconds);
    struct VoiceState {
        bool playing = false;  // started or waiting out its delay, not paused
        bool paused = false;
        double time = 0;       // playback position in seconds of the clip
    };
    VoiceState State(int voice) const;

    // Output thread (or a test, or the silent device): mixes `frames` frames into `out`
    // (kChannels floats per frame), overwriting it.
    void Render(float* out, int frames);
    // Output frames rendered so far.
    int64_t renderedFrames() const;

private:
    struct Voice {
        bool used = false;
        VoiceSettings settings;
        bool playing = false;
        bool paused = false;
        int64_t delayFrames = 0;  // output frames still to wait
        double position = 0;      // in clip frames
    };
    mutable std::mutex m_mutex;
    std::vector<Voice> m_voices;
    int m_frequency;
    int64_t m_rendered = 0;
};

}  // namespace engine

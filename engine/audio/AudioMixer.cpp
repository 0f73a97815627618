/*
 * Mixes float clips into an interleaved buffer, adding a left and a right sample per frame for
 * each playing voice. A caller adds a voice, gives it settings and then plays it; the order
 * matters because Play converts seconds with the clip's frequency and a changed clip stops the
 * voice. Render advances positions and ends voices that run out. One mutex guards the voices, the
 * output frequency and the frame counter, so control calls wait while a block is mixed.
 */
#include "engine/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

AudioMixer::AudioMixer(int outputFrequency) : m_frequency(outputFrequency) {}

void AudioMixer::SetOutputFrequency(int outputFrequency) {
    std::lock_guard lock(m_mutex);
    if (outputFrequency == m_frequency || m_frequency <= 0) {
        m_frequency = outputFrequency;
        return;
    }
    // Delays are counted in output frames and must keep their length in seconds: 4800 frames at
    // 48000 Hz become 4410 at 44100. Positions are counted in clip frames and need no change.
    const double scale = static_cast<double>(outputFrequency) / m_frequency;
    for (Voice& v : m_voices)
        if (v.delayFrames > 0) v.delayFrames = static_cast<int64_t>(std::llround(static_cast<double>(v.delayFrames) * scale));
    m_frequency = outputFrequency;
}

// The index is the voice's handle. Freed slots are handed out again, so a handle must not be used
// after RemoveVoice.
int AudioMixer::AddVoice() {
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_voices.size(); ++i)
        if (!m_voices[i].used) {
            m_voices[i] = Voice{};
            m_voices[i].used = true;
            return static_cast<int>(i);
        }
    m_voices.emplace_back();
    m_voices.back().used = true;
    return static_cast<int>(m_voices.size()) - 1;
}

void AudioMixer::RemoveVoice(int voice) {
    std::lock_guard lock(m_mutex);
    // The slot is reset, not erased, so the other voices keep their indices.
    if (voice >= 0 && voice < static_cast<int>(m_voices.size())) m_voices[voice] = Voice{};
}

void AudioMixer::SetSettings(int voice, const VoiceSettings& settings) {
    std::lock_guard lock(m_mutex);
    if (voice < 0 || voice >= static_cast<int>(m_voices.size())) return;
    Voice& v = m_voices[voice];
    // Must be compared before the assignment below. The same samples with a new volume or pitch
    // play on undisturbed.
    bool clipChanged = v.settings.pcm.samples != settings.pcm.samples;
    v.settings = settings;
    // Settings come from scripts: a NaN gain would reach the device as NaN samples.
    if (std::isnan(v.settings.volume)) v.settings.volume = 0.0f;
    if (clipChanged) {
        v.playing = false;
        v.paused = false;
        v.position = 0;
    }
}

void AudioMixer::Play(int voice, double delaySeconds, double fromSeconds) {
    std::lock_guard lock(m_mutex);
    if (voice < 0 || voice >= static_cast<int>(m_voices.size())) return;
    Voice& v = m_voices[voice];
    v.playing = true;
    v.paused = false;
    // With 0.0 as the first argument, std::max also turns a NaN into 0.
    v.delayFrames = static_cast<int64_t>(std::llround(std::max(0.0, delaySeconds) * m_frequency));
    // May lie past the clip's end; Render then wraps a looping voice and stops any other.
    v.position = std::max(0.0, fromSeconds) * v.settings.pcm.frequency;
}

void AudioMixer::Pause(int voice, bool paused) {
    std::lock_guard lock(m_mutex);
    if (voice < 0 || voice >= static_cast<int>(m_voices.size())) return;
    Voice& v = m_voices[voice];
    // Only a playing voice can be paused, so unpausing never starts a stopped one. Position and
    // remaining delay are kept.
    if (paused && v.playing) {
        v.paused = true;
        v.playing = false;
    } else if (!paused && v.paused) {
        v.paused = false;
        v.playing = true;
    }
}

void AudioMixer::Stop(int voice) {
    std::lock_guard lock(m_mutex);
    if (voice < 0 || voice >= static_cast<int>(m_voices.size())) return;
    Voice& v = m_voices[voice];
    v.playing = false;
    v.paused = false;
    v.position = 0;
    v.delayFrames = 0;
}

void AudioMixer::Seek(int voice, double seconds) {
    std::lock_guard lock(m_mutex);
    if (voice < 0 || voice >= static_cast<int>(m_voices.size())) return;
    Voice& v = m_voices[voice];
    const double target = seconds * v.settings.pcm.frequency;
    // NaN is handled first because std::clamp would return it unchanged. The end itself is
    // allowed; Render treats it as played through.
    v.position = std::isnan(target) ? 0.0 : std::clamp(target, 0.0, static_cast<double>(v.settings.pcm.frames()));
}

AudioMixer::VoiceState AudioMixer::State(int voice) const {
    std::lock_guard lock(m_mutex);
    if (voice < 0 || voice >= static_cast<int>(m_voices.size())) return {};
    const Voice& v = m_voices[voice];
    // Falls back to 1 so that a voice without a clip doesn't divide by zero.
    double freq = v.settings.pcm.frequency > 0 ? v.settings.pcm.frequency : 1;
    return {v.playing, v.paused, v.position / freq};
}

int64_t AudioMixer::renderedFrames() const {
    std::lock_guard lock(m_mutex);
    return m_rendered;
}

void AudioMixer::Render(float* out, int frames) {
    // Voices add to the buffer, so it has to start as silence.
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames) * kChannels);
    std::lock_guard lock(m_mutex);
    m_rendered += frames;
    for (Voice& v : m_voices) {
        if (!v.used || !v.playing || !v.settings.pcm.samples) continue;
        const PcmData& pcm = v.settings.pcm;
        const float* data = pcm.samples->data();
        const int64_t total = pcm.frames();
        const int ch = pcm.channels;
        // An empty clip has no frame to read, and wrapping by a length of 0 would give NaN.
        if (total == 0 || ch <= 0) {
            v.playing = false;
            continue;
        }
        // Clip frames per output frame: resampling and pitch in one step (linear interpolation).
        const double step = static_cast<double>(pcm.frequency) / m_frequency * std::max(0.0f, v.settings.pitch);
        // An infinite pitch (or position) has no frame to read: the voice has played through.
        if (!std::isfinite(step) || !std::isfinite(v.position)) {
            v.playing = false;
            v.position = 0;
            continue;
        }
        // Muting only zeroes the gain; the position moves on as usual.
        const float gain = v.settings.mute ? 0.0f : v.settings.volume;
        int start = 0;
        // A delay can span blocks: 700 frames with blocks of 512 leave the first block silent and
        // start at frame 188 of the second.
        if (v.delayFrames > 0) {
            int64_t wait = std::min<int64_t>(v.delayFrames, frames);
            v.delayFrames -= wait;
            start = static_cast<int>(wait);
        }
        for (int f = start; f < frames; ++f) {
            if (v.position >= static_cast<double>(total)) {
                if (v.settings.loop) {
                    // fmod, not one subtraction, because a seek or a high pitch can land several
                    // clip lengths ahead.
                    v.position = std::fmod(v.position, static_cast<double>(total));
                } else {
                    v.playing = false;
                    v.position = 0;
                    break;
                }
            }
            int64_t i0 = static_cast<int64_t>(v.position);
            // After the last frame a loop blends into frame 0, while a single pass holds the last
            // frame.
            int64_t i1 = i0 + 1 < total ? i0 + 1 : (v.settings.loop ? 0 : i0);
            float t = static_cast<float>(v.position - static_cast<double>(i0));
            // Position 2.25 mixes 0.75 of frame 2 with 0.25 of frame 3.
            float left = data[i0 * ch] + (data[i1 * ch] - data[i0 * ch]) * t;
            // Mono goes to both sides; channels beyond the second aren't read.
            float right = ch > 1 ? data[i0 * ch + 1] + (data[i1 * ch + 1] - data[i0 * ch + 1]) * t : left;
            out[f * kChannels] += left * gain;
            out[f * kChannels + 1] += right * gain;
            v.position += step;
            // Wraps at once so that State doesn't report a looping position past the end between
            // blocks.
            if (v.settings.loop && v.position >= static_cast<double>(total)) v.position = std::fmod(v.position, static_cast<double>(total));
        }
    }
}

}  // namespace engine

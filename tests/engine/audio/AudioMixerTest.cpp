/*
 * Drives the mixer without a sound device: a test adds a voice, gives it settings, plays it, then
 * renders a chosen number of frames and checks samples and voice state by arithmetic. A voice's
 * position moves with rendered frames, not with a clock, so results are repeatable. The output
 * rate is 1000 throughout, which makes one output frame one millisecond.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/AudioMixer.h"

using engine::AudioMixer;

namespace {

// A mono ramp 0, 1/n, 2/n ... at the output rate, so output frame i of an unpitched voice holds i/n.
engine::PcmData Ramp(int frames, int frequency) {
    auto samples = std::make_shared<std::vector<float>>(frames);
    for (int i = 0; i < frames; ++i) (*samples)[i] = static_cast<float>(i) / frames;
    return {samples, 1, frequency};
}

// Samples are interleaved, so frame f has its two channels at f * 2 and f * 2 + 1, which is how
// the tests index the result.
std::vector<float> Render(AudioMixer& mixer, int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * AudioMixer::kChannels);
    mixer.Render(out.data(), frames);
    return out;
}

TEST(AudioMixer, PlaysAtVolumeWithDelayAndStopsAtTheEnd) {
    AudioMixer mixer(1000);
    int voice = mixer.AddVoice();
    AudioMixer::VoiceSettings settings;
    settings.pcm = Ramp(100, 1000);
    settings.volume = 0.5f;
    mixer.SetSettings(voice, settings);
    mixer.Play(voice, 0.01, 0);  // 10 output frames of silence first
    // The 200 frames hold 10 of delay, 100 of clip and 90 after its end.
    auto out = Render(mixer, 200);
    for (int f = 0; f < 10; ++f) EXPECT_EQ(out[f * 2], 0.0f) << f;
    for (int f = 10; f < 110; ++f) {
        ASSERT_NEAR(out[f * 2], 0.5f * (f - 10) / 100.0f, 1e-6) << f;
        ASSERT_EQ(out[f * 2 + 1], out[f * 2]) << "mono goes to both channels";
    }
    for (int f = 110; f < 200; ++f) EXPECT_EQ(out[f * 2], 0.0f) << f;
    EXPECT_FALSE(mixer.State(voice).playing);
}

TEST(AudioMixer, PitchResamplesAndLoopWraps) {
    AudioMixer mixer(1000);
    int voice = mixer.AddVoice();
    AudioMixer::VoiceSettings settings;
    settings.pcm = Ramp(100, 500);  // half the output rate: each clip frame spans two output frames
    settings.loop = true;
    mixer.SetSettings(voice, settings);
    mixer.Play(voice, 0, 0);
    // At half rate, 400 output frames use 200 clip frames, exactly two loops. Output frame 3 falls
    // at clip position 1.5, so it is interpolated to 0.015.
    auto out = Render(mixer, 400);
    EXPECT_NEAR(out[2 * 2], 0.01f, 1e-6);
    EXPECT_NEAR(out[3 * 2], 0.015f, 1e-6) << "halfway between two clip frames";
    EXPECT_NEAR(out[200 * 2], 0.0f, 1e-6) << "wrapped to the start after 100 clip frames";
    EXPECT_TRUE(mixer.State(voice).playing);
    EXPECT_NEAR(mixer.State(voice).time, 0.0, 1e-9) << "two whole loops";
    // New settings reach a playing voice without another Play, and its position is kept. The step
    // becomes 500 / 1000 * 2, or one clip frame per output frame, so frame 5 holds 5 / 100.
    settings.pitch = 2.0f;
    mixer.SetSettings(voice, settings);
    out = Render(mixer, 10);
    EXPECT_NEAR(out[5 * 2], 0.05f, 1e-6) << "double pitch: one clip frame per output frame";
}

TEST(AudioMixer, MuteKeepsTimeRunningAndPauseHoldsIt) {
    AudioMixer mixer(1000);
    int voice = mixer.AddVoice();
    AudioMixer::VoiceSettings settings;
    // The clip lasts a full second, so the frames rendered below never reach its end.
    settings.pcm = Ramp(1000, 1000);
    settings.mute = true;
    mixer.SetSettings(voice, settings);
    mixer.Play(voice, 0, 0);
    auto out = Render(mixer, 100);
    for (float s : out) ASSERT_EQ(s, 0.0f);
    EXPECT_NEAR(mixer.State(voice).time, 0.1, 1e-9);
    mixer.Pause(voice, true);
    Render(mixer, 100);
    EXPECT_NEAR(mixer.State(voice).time, 0.1, 1e-9);
    EXPECT_TRUE(mixer.State(voice).paused);
    mixer.Pause(voice, false);
    Render(mixer, 100);
    EXPECT_NEAR(mixer.State(voice).time, 0.2, 1e-9);
    // Stop rewinds to 0, whereas Pause above kept the position at 0.1.
    mixer.Stop(voice);
    EXPECT_FALSE(mixer.State(voice).playing);
    EXPECT_EQ(mixer.State(voice).time, 0.0);
}

// Values a script can hand a source: none may make the mixer read outside the clip or emit NaN.
TEST(AudioMixer, NonFiniteSettingsNeverReadOutsideTheClip) {
    const float inf = INFINITY;
    const float nan = NAN;
    // An infinite pitch ends the voice even though it loops; the other values leave it playing.
    const struct {
        const char* what;
        float volume, pitch;
        double seek;
        bool playingAfter;
    } cases[] = {
        {"seek to NaN", 1.0f, 1.0f, static_cast<double>(nan), true},
        {"seek to -inf", 1.0f, 1.0f, -static_cast<double>(inf), true},
        {"infinite pitch on a loop", 1.0f, inf, 0.0, false},
        {"NaN pitch", 1.0f, nan, 0.0, true},
        {"NaN volume", nan, 1.0f, 0.0, true},
    };
    for (const auto& c : cases) {
        AudioMixer mixer(1000);
        int voice = mixer.AddVoice();
        AudioMixer::VoiceSettings settings;
        settings.pcm = Ramp(100, 1000);
        settings.loop = true;
        settings.volume = c.volume;
        settings.pitch = c.pitch;
        mixer.SetSettings(voice, settings);
        mixer.Play(voice, 0, 0);
        Render(mixer, 10);
        // The seek comes after ten frames, when the voice is already inside the clip. The 300
        // frames that follow are three clip lengths, so the loop has to wrap with these values in
        // place.
        mixer.Seek(voice, c.seek);
        auto out = Render(mixer, 300);
        // The ramp runs from 0 to 0.99, so a sample beyond 1 cannot be clip data at a volume of 1.
        for (float sample : out) ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) <= 1.0f) << c.what;
        EXPECT_EQ(mixer.State(voice).playing, c.playingAfter) << c.what;
        EXPECT_TRUE(std::isfinite(mixer.State(voice).time)) << c.what;
    }
}

TEST(AudioMixer, VoicesAddUp) {
    AudioMixer mixer(1000);
    AudioMixer::VoiceSettings settings;
    // The three voices share this one buffer while each keeps its own position. Their sum is 3 *
    // 0.25 = 0.75, which stays below full scale.
    auto ones = std::make_shared<std::vector<float>>(std::vector<float>(100, 0.25f));
    settings.pcm = {ones, 1, 1000};
    for (int i = 0; i < 3; ++i) {
        int v = mixer.AddVoice();
        mixer.SetSettings(v, settings);
        mixer.Play(v, 0, 0);
    }
    auto out = Render(mixer, 10);
    EXPECT_NEAR(out[0], 0.75f, 1e-6);
}

}  // namespace

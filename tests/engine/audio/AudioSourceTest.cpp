/*
 * Plays decoded Ogg clips through AudioSource components and checks the mixed samples and how far
 * each source's play position moves. LoadOgg turns a test data file into a clip, and a source on a
 * fresh scene object plays it. Time then advances in one of two ways: under the Manual output the
 * test calls Render on the mixer itself, and under the Silent output the TestPlayer's frames push
 * playback on. The audio system is global, so each test configures it before use and shuts it down
 * at the end. The last test covers opening a device and falling back to silence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/AudioClip.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

// A decode failure is recorded here but does not end the test, and the null clip is still
// returned. A caller that dereferences the clip has to assert it first.
std::shared_ptr<AudioClip> LoadOgg(const char* file) {
    std::string bytes = kelvo::test::TempDir::Read(kelvo::test::SourceDir() / "tests/data/audio" / file);
    std::string error;
    auto clip = AudioClip::DecodeOgg(bytes, file, &error);
    EXPECT_TRUE(clip) << error;
    return clip;
}

TEST(AudioSource, RealOggPlaysThroughTheMixerScaledByItsVolume) {
    kelvo::test::TestPlayer player;
    // The clip's own rate, so every output frame is one decoded frame.
    AudioSystem::Configure(AudioSystem::Output::Manual, 44100);
    auto clip = LoadOgg("tones_stereo.ogg");
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->channels(), 2);
    auto* source = SceneObject::Create("music")->AddComponent<AudioSource>();
    source->SetClip(clip);
    source->SetVolume(0.5f);
    source->Play();
    EXPECT_TRUE(source->isPlaying());

    const int frames = static_cast<int>(clip->samples());
    // Room for 100 frames past the end of the clip, at two interleaved samples per frame, so the
    // silence after the clip is checked as well.
    std::vector<float> out(static_cast<size_t>(frames + 100) * 2);
    AudioSystem::Get().mixer().Render(out.data(), frames + 100);
    const auto& pcm = *clip->pcm();
    double peak = 0;
    for (int i = 0; i < frames * 2; ++i) {
        ASSERT_FLOAT_EQ(out[i], pcm[i] * 0.5f) << "sample " << i;
        peak = std::max(peak, std::fabs(static_cast<double>(out[i])));
    }
    // A clip decoded to zeros would pass the sample comparison above, so the loudness needs its
    // own check.
    EXPECT_GT(peak, 0.2) << "the tones are audible, not silence";
    for (int i = frames * 2; i < (frames + 100) * 2; ++i) ASSERT_EQ(out[i], 0.0f);
    // No player frame has run: rendering past the end is enough to stop the source.
    EXPECT_FALSE(source->isPlaying());
    AudioSystem::Shutdown();
}

TEST(AudioSource, DelayedPlayAndSilentOutputAdvanceWithFrames) {
    // Each frame lasts 0.05 s, which is 2205 sample frames at 44100.
    kelvo::test::TestPlayer player(AsyncMode::Threaded, 0.05);
    AudioSystem::Configure(AudioSystem::Output::Silent, 44100);
    auto clip = LoadOgg("sine440_mono.ogg");  // 0.2 s
    auto* source = SceneObject::Create("sfx")->AddComponent<AudioSource>();
    source->SetClip(clip);
    source->PlayDelayed(0.1f);
    player.Frames(2);  // 0.1 s of output: the delay is used up, nothing played yet
    EXPECT_NEAR(source->time(), 0.0, 1e-3);
    // Two more frames of 0.05 s bring playback to the middle of the 0.2 s clip.
    player.Frames(2);
    EXPECT_NEAR(source->time(), 0.1, 1e-3);
    // Three more frames would reach 0.25 s, past the end at 0.2 s, so the source has stopped by
    // itself.
    player.Frames(3);
    EXPECT_FALSE(source->isPlaying());
    // Started again so that deactivating the object has a playing source to stop.
    source->Play();
    source->sceneObject()->SetActive(false);
    EXPECT_FALSE(source->isPlaying()) << "a disabled source stops";
    AudioSystem::Shutdown();
}

}  // namespace

namespace {

// Switching the output keeps the mixer: a playing source goes on, each output advances it at its
// own pace, and a reopened silent output does not add a second step to the same player.
TEST(AudioSystem, SwitchingTheOutputKeepsPlaybackGoing) {
    kelvo::test::TestPlayer player(AsyncMode::Threaded, 0.01);
    AudioSystem::Configure(AudioSystem::Output::Silent, 44100);
    auto clip = LoadOgg("tones_stereo.ogg");  // 0.1 s at 44100
    ASSERT_TRUE(clip);
    auto* source = SceneObject::Create("music")->AddComponent<AudioSource>();
    source->SetClip(clip);
    source->Play();
    player.Frames(1);
    EXPECT_NEAR(source->time(), 0.01, 1e-3);

    // A frame now renders about 220 sample frames instead of 441, but that is still 0.01 s, so the
    // position moves as far as before.
    AudioSystem::Configure(AudioSystem::Output::Silent, 22050);
    player.Frames(1);
    EXPECT_TRUE(source->isPlaying()) << "the source keeps its voice across the switch";
    EXPECT_NEAR(source->time(), 0.02, 1e-3);

    AudioSystem::Configure(AudioSystem::Output::Manual, 44100);
    player.Frames(2);
    EXPECT_NEAR(source->time(), 0.02, 1e-3) << "the manual output renders only when asked";
    std::vector<float> out(441 * 2);
    // 441 frames at 44100 are 0.01 s, which takes the position from 0.02 to 0.03.
    AudioSystem::Get().mixer().Render(out.data(), 441);
    EXPECT_NEAR(source->time(), 0.03, 1e-3);

    AudioSystem::Shutdown();
    AudioSystem::Configure(AudioSystem::Output::Silent, 44100);
    EXPECT_EQ(AudioSystem::Get().output(), AudioSystem::Output::Silent) << "reopened";
    // The position of 0.03 has survived the shutdown, and one frame adds 0.01. A silent step
    // registered twice would give 0.05.
    player.Frames(1);
    EXPECT_NEAR(source->time(), 0.04, 1e-3) << "one silent step per frame after reopening";
    AudioSystem::Shutdown();
}

TEST(AudioSystem, OpensTheDeviceOrFallsBackToSilence) {
    kelvo::test::TestPlayer player;
    // Copied into a string because the setenv calls below may invalidate the pointer from getenv.
    // An empty string stands for a variable that was not set, and the end of the test then unsets
    // it.
    std::string saved = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
    // SDL's dummy driver: a real device that drains in real time, present on every machine.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioSystem::Configure(AudioSystem::Output::Device);
    EXPECT_EQ(AudioSystem::Get().output(), AudioSystem::Output::Device);
    AudioSystem::Shutdown();

    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // Created after the successful opening, so the count of one warning belongs to the failed
    // opening alone.
    kelvo::test::LogCapture log;
    AudioSystem::Configure(AudioSystem::Output::Device);
    EXPECT_EQ(AudioSystem::Get().output(), AudioSystem::Output::Silent);
    EXPECT_EQ(log.Count("playing silently", LogType::Warning), 1);
    AudioSystem::Shutdown();
    if (saved.empty()) unsetenv("SDL_AUDIODRIVER");
    else setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
}

}  // namespace

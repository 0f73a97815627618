/*
 * Drives the audio manager component from Lua and then reads the volumes back in C++, which shows
 * that the script wrote to the real component. The fixture builds a silent audio system, a fresh
 * settings directory and one scene object that the script finds by name.
 */
#include <gtest/gtest.h>

#include "client/audio/AudioManager.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/SceneObject.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {
namespace {

class AudioBindingsTest : public BindingsTest {
protected:
    AudioBindingsTest() {
        // Silent output lets the test run without an audio device.
        engine::AudioSystem::Configure(engine::AudioSystem::Output::Silent, 22050);
        engine::Application::SetPersistentDataPath(dir.str());
        // The settings are reloaded after the data path moves to the empty temporary directory and
        // before the manager exists, so volumes stored elsewhere cannot leak into the test.
        engine::PlayerSettings::Reload();
        manager = engine::SceneObject::Create("AudioManager")->AddComponent<AudioManager>();
    }
    ~AudioBindingsTest() override {
        // Lua goes first, since its userdata refers to audio objects that the shutdown below takes
        // down.
        env.reset();
        engine::AudioSystem::Shutdown();
    }

    TempDir dir;
    AudioManager* manager = nullptr;
};

TEST_F(AudioBindingsTest, VolumesRoundTripThroughTheManager) {
    // Volumes are held to the range 0 to 1: 1.7 reads back as 1.0 and -0.2 as 0.0. Recycle moves
    // the one channel from bgmList to pool.
    EXPECT_EQ(Run(R"LUA(
        local mgr = SceneObject.Find("AudioManager"):GetComponent("AudioManager")
        assert(mgr ~= nil, "the component reads as an AudioManager")
        mgr.MusicVolume = 0.4
        mgr.SFXVolume = 1.7
        mgr.TotalVolume = -0.2
        assert(math.abs(mgr.MusicVolume - 0.4) < 1e-6, "music volume")
        eq(mgr.SFXVolume, 1.0, "clamped high")
        eq(mgr.TotalVolume, 0.0, "clamped low")
        mgr.TotalVolume = 1
        local music = mgr:CreateMusic()
        eq(#mgr.bgmList, 1)
        assert(rawequal(mgr.bgmList[1], music), "the list holds the channel Lua got")
        music.DefaultVolume = 0.5
        eq(music.DefaultVolume, 0.5)
        channelVolume = music.Volume
        eq(music.audioSource.volume, channelVolume, "the channel's source carries its volume")
        mgr.IsMusicOn = false
        eq(music.audioSource.mute, true, "switching music off mutes the channel")
        mgr.IsMusicOn = true
        mgr:Recycle()
        eq(#mgr.bgmList, 0)
        eq(#mgr.pool, 1)
    )LUA"),
              "");
    EXPECT_NEAR(manager->MusicVolume(), 0.4f, 1e-6);
    EXPECT_FLOAT_EQ(manager->SFXVolume(), 1.0f);
}

}  // namespace
}  // namespace kelvo::test

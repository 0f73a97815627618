/*
 * Drives AudioManager and the channels it hands out through the real asset manager, with a
 * one-clip pack written to a temporary directory. Volumes multiply into the on/off switches, and
 * both reach the audio source of a channel in use. Recycled channels go through a pool shared by
 * music and sound, so a reused one has to take on the state of its new list. Asset paths, the
 * asset map and the stored settings are static, so they are prepared before the manager exists and
 * the asset state is cleared after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "client/assets/AssetRequest.h"
#include "client/assets/Assets.h"
#include "client/audio/AudioManager.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/PackWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

// An audio pack in a base directory that the asset manager reads, with its clip path mapped.
class AudioManagerTest : public ::testing::Test {
protected:
    // The order matters: the data path is set before the settings reload, and the manager comes
    // last because it reads the stored settings when it is created. If an ASSERT here fails, gtest
    // skips the test body, so no test runs with a null manager, but TearDown still runs.
    void SetUp() override {
        engine::AudioSystem::Configure(engine::AudioSystem::Output::Silent, 22050);
        engine::Application::SetPersistentDataPath(dir.str() + "data");
        engine::PlayerSettings::Reload();
        std::string ogg = kelvo::test::TempDir::Read(kelvo::test::SourceDir() / "tests/data/audio/sine440_mono.ogg");
        engine::PackWriter writer;
        ASSERT_TRUE(writer.Add("Assets/ArtResources/Audio/beep.ogg", engine::AssetType::AudioClip, ogg));
        ASSERT_TRUE(writer.WriteFile(dir.str() + "base/audio.qpak"));
        kelvo::Assets::Instance();
        kelvo::Assets::basePath = dir.str() + "base/";
        kelvo::Assets::updatePath = "";
        // The map key is the lower-case form of the path written into the pack, and the value is
        // the pack's file name under basePath. Tests name the clip simply "beep".
        kelvo::Assets::_assetToBundles["assets/artresources/audio/beep.ogg"] = "audio.qpak";
        manager = engine::SceneObject::Create("AudioManager")->AddComponent<AudioManager>();
    }
    // The paths and the map belong to the asset manager's static state, so without this a later
    // test would still look for packs in a directory that is gone.
    void TearDown() override {
        kelvo::Assets::Instance()->ClearAllAssetsBundlesNow();
        kelvo::Assets::_assetToBundles.clear();
        kelvo::Assets::basePath.clear();
        engine::AudioSystem::Shutdown();
    }

    // Declared before the player, so it is destroyed after it and the pack file outlives the
    // running player.
    kelvo::test::TempDir dir;
    // Frames are 0.05 s long, so the delays waited for below are whole numbers of frames: 1.9 s is
    // 38 of them.
    kelvo::test::TestPlayer player{engine::AsyncMode::Inline, 0.05};
    AudioManager* manager = nullptr;
};

// A switch is the product of total and own volume compared with 0.005. With music at 0.1, a total
// of 0.05 gives 0.005, which is not enough, while 0.06 gives 0.006 and turns music on.
TEST_F(AudioManagerTest, SwitchesFollowTheProductsWithClamping) {
    manager->SetMusicVolume(0.1f);
    manager->SetTotalVolume(0.05f);
    EXPECT_FALSE(manager->IsMusicOn()) << "0.05 x 0.1 is not above 0.005";
    manager->SetTotalVolume(0.06f);
    EXPECT_TRUE(manager->IsMusicOn());
    manager->SetMusicVolume(1.7f);
    EXPECT_FLOAT_EQ(manager->MusicVolume(), 1.0f);
    manager->SetSFXVolume(-0.2f);
    EXPECT_FLOAT_EQ(manager->SFXVolume(), 0.0f);
    EXPECT_FALSE(manager->IsSoundOn());
    // Comparisons with NaN are false, so a clamp made only of range checks could let it through.
    // Here it must end as 0, which also makes the music product 0.
    manager->SetTotalVolume(std::nanf(""));
    EXPECT_FLOAT_EQ(manager->TotalVolume(), 0.0f) << "NaN clamps to silence";
    EXPECT_FALSE(manager->IsMusicOn());
}

// The fixture's manager already exists when these values are stored, so new managers are created
// to read them. The first gets 0.002 x 0.5 = 0.001 for music and 0.002 x 0.8 = 0.0016 for sound,
// both below the threshold; with the total at 1 the products are 0.5 and 0.8.
TEST_F(AudioManagerTest, StoredSettingsAreReadInOrderWhenCreated) {
    engine::PlayerSettings::SetInt("IsMusicOn", 0);
    engine::PlayerSettings::SetFloat("MusicVolume", 0.5f);
    engine::PlayerSettings::SetFloat("TotalVolume", 0.002f);
    engine::PlayerSettings::SetFloat("SFXVolume", 0.8f);
    auto* fresh = engine::SceneObject::Create("AudioManager2")->AddComponent<AudioManager>();
    EXPECT_FLOAT_EQ(fresh->MusicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(fresh->TotalVolume(), 0.002f);
    EXPECT_FALSE(fresh->IsMusicOn()) << "0.002 x 0.5 is below the threshold whatever the stored switch";
    EXPECT_FALSE(fresh->IsSoundOn());
    engine::PlayerSettings::SetFloat("TotalVolume", 1.0f);
    auto* loud = engine::SceneObject::Create("AudioManager3")->AddComponent<AudioManager>();
    EXPECT_TRUE(loud->IsMusicOn()) << "the stored 0 switch is overridden by the products";
    EXPECT_TRUE(loud->IsSoundOn());
}

TEST_F(AudioManagerTest, VolumesReachEveryChannelInUse) {
    auto music = manager->CreateMusic();
    auto sfxA = manager->CreateSFX();
    auto sfxB = manager->CreateSFX();
    manager->SetSFXVolume(0.3f);
    EXPECT_FLOAT_EQ(sfxA->Volume(), 0.3f);
    EXPECT_FLOAT_EQ(sfxB->Volume(), 0.3f);
    EXPECT_FLOAT_EQ(music->Volume(), 1.0f);
    manager->SetMusicVolume(0.4f);
    EXPECT_FLOAT_EQ(music->Volume(), 0.4f);
    // The switch acts through the source's mute flag, for the music list alone.
    manager->SetIsMusicOn(false);
    EXPECT_TRUE(music->audioSource->mute());
    EXPECT_FALSE(sfxA->audioSource->mute());
}

// The level heard is base times factor. Both are 0.5 here, giving 0.25, and the repeated call must
// not push it down to 0.125.
TEST_F(AudioManagerTest, DefaultVolumeSetsTheBaseLevelAndKeepsTheFactor) {
    auto channel = manager->CreateSFX();
    channel->SetVolume(0.5f);
    channel->SetDefaultVolume(0.5f);
    channel->SetDefaultVolume(0.5f);
    EXPECT_FLOAT_EQ(channel->volume, 0.5f) << "the factor is not multiplied in again";
    EXPECT_FLOAT_EQ(channel->Volume(), 0.25f);
    EXPECT_FLOAT_EQ(channel->audioSource->volume(), 0.25f);
    channel->SetDefaultVolume(1.0f);
    EXPECT_FLOAT_EQ(channel->Volume(), 0.5f) << "raising the base back restores the level";
}

TEST_F(AudioManagerTest, NewAndReusedChannelsTakeTheCurrentSwitch) {
    manager->SetIsMusicOn(false);
    auto music = manager->CreateMusic();
    EXPECT_TRUE(music->audioSource->mute()) << "made while music is off";
    auto sfx = manager->CreateSFX();
    EXPECT_FALSE(sfx->audioSource->mute()) << "sound is still on";
    manager->Recycle();

    // Music is recycled before sound, and the pool hands back the last recycled first: each
    // channel now changes list and must take the other list's switch.
    auto reusedAsMusic = manager->CreateMusic();
    // The mute checks that follow prove something only if the channels really swapped lists, hence
    // the ASSERT.
    ASSERT_EQ(reusedAsMusic, sfx);
    EXPECT_TRUE(reusedAsMusic->audioSource->mute()) << "music is still off";
    auto reusedAsSfx = manager->CreateSFX();
    ASSERT_EQ(reusedAsSfx, music);
    EXPECT_FALSE(reusedAsSfx->audioSource->mute()) << "a reused channel drops its old mute state";
    // Flipping both switches shows that each channel now follows its new list and is no longer
    // reached through the old one.
    manager->SetIsMusicOn(true);
    manager->SetIsSoundOn(false);
    EXPECT_FALSE(reusedAsMusic->audioSource->mute());
    EXPECT_TRUE(reusedAsSfx->audioSource->mute());
}

// The delay counts from the clip's arrival, not from the Play call. After arrival, 1.9 s is still
// inside the 2 s delay and another 0.15 s makes 2.05 s, so the position has moved.
TEST_F(AudioManagerTest, PlayBeforeArrivalWaitsTheDelayAfterArrival) {
    auto channel = manager->CreateSFX();
    channel->SetAssetName("beep");
    channel->Play(2.0f);
    ASSERT_TRUE(player.Until([&] { return channel->audioSource->clip() != nullptr; }));
    EXPECT_TRUE(channel->audioSource->isPlaying()) << "waiting out its delay";
    player.Seconds(1.9);
    EXPECT_NEAR(channel->audioSource->time(), 0.0, 1e-6);
    player.Seconds(0.15);
    EXPECT_GT(channel->audioSource->time(), 0.0);

    // After arrival Play restarts from 0 after the delay.
    player.Seconds(0.05);
    channel->Play(2.0f);
    EXPECT_NEAR(channel->audioSource->time(), 0.0, 1e-6);
    player.Seconds(1.9);
    EXPECT_NEAR(channel->audioSource->time(), 0.0, 1e-6);
    player.Seconds(0.15);
    EXPECT_GT(channel->audioSource->time(), 0.0);
}

TEST_F(AudioManagerTest, RecycledChannelGivenTheSameNameLoadsAndPlaysAgain) {
    auto channel = manager->CreateMusic();
    channel->SetAssetName("beep");
    ASSERT_TRUE(player.Until([&] { return channel->audioSource->isPlaying(); }));
    manager->Recycle();
    EXPECT_TRUE(manager->bgmList.empty());
    ASSERT_EQ(manager->pool.size(), 1u);
    // Name and clip are both cleared on recycling. A name left behind could make the same name
    // look like no change when it is set again below.
    EXPECT_EQ(channel->AssetName(), "");
    EXPECT_EQ(channel->audioSource->clip(), nullptr);
    auto again = manager->CreateMusic();
    EXPECT_EQ(again, channel) << "the pool hands back the recycled channel";
    again->SetAssetName("beep");
    ASSERT_TRUE(player.Until([&] { return again->audioSource->isPlaying(); }));
}

}  // namespace

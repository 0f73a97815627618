/*
 * Writes settings and uses Reload in place of a process restart, so values read afterwards come
 * from the file under the test's own temporary directory. The data path and the settings are
 * global, so each test sets the path and reloads before its first write. The second test breaks a
 * save between write and rename.
 */
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/PlayerSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using engine::PlayerSettings;

namespace {

TEST(PlayerSettings, ValuesSurviveARestart) {
    kelvo::test::TempDir dir;
    engine::Application::SetPersistentDataPath(dir.path().string());
    PlayerSettings::Reload();
    PlayerSettings::SetInt("IsMusicOn", 1);
    PlayerSettings::SetFloat("MusicVolume", 0.25f);
    PlayerSettings::SetString("Language", "中文");
    PlayerSettings::Reload();
    EXPECT_EQ(PlayerSettings::GetInt("IsMusicOn"), 1);
    EXPECT_FLOAT_EQ(PlayerSettings::GetFloat("MusicVolume"), 0.25f);
    EXPECT_EQ(PlayerSettings::GetString("Language"), "中文");
    EXPECT_EQ(PlayerSettings::GetInt("Missing", 7), 7);
    // The key exists, but its type does not match, so the caller's default comes back.
    EXPECT_EQ(PlayerSettings::GetInt("MusicVolume", -1), -1) << "a float is not read as an int";
    PlayerSettings::DeleteKey("IsMusicOn");
    // Reloading shows that the deletion reached the file and not just the values in memory.
    PlayerSettings::Reload();
    EXPECT_FALSE(PlayerSettings::HasKey("IsMusicOn"));
}

TEST(PlayerSettings, CrashBetweenWriteAndRenameKeepsTheOldFile) {
    kelvo::test::TempDir dir;
    engine::Application::SetPersistentDataPath(dir.path().string());
    PlayerSettings::Reload();
    PlayerSettings::SetInt("TotalVolume", 3);
    {
        kelvo::test::LogCapture log;
        log.Expect("could not save");
        engine::AtomicFile::SetCrashBeforeRenameForTests(true);
        // SetInt saves at once, so the failure has to be switched on around this single call.
        PlayerSettings::SetInt("TotalVolume", 9);
        engine::AtomicFile::SetCrashBeforeRenameForTests(false);
    }
    PlayerSettings::Reload();  // the process "restarts"
    EXPECT_EQ(PlayerSettings::GetInt("TotalVolume"), 3);
    // A later save must succeed despite whatever the interrupted one left behind.
    PlayerSettings::SetInt("TotalVolume", 5);
    PlayerSettings::Reload();
    EXPECT_EQ(PlayerSettings::GetInt("TotalVolume"), 5);
}

}  // namespace

#pragma once
// Stored player settings: integer, float and text values under keys, kept in one file in the
// writable directory ("playersettings.json"), rewritten atomically (temporary file, flush, rename)
// on Save, so a crash leaves either the old or the new file, never a torn one. Main thread.
#include <string>

namespace engine {

class PlayerSettings {
public:
    static int GetInt(const std::string& key, int fallback = 0);
    static float GetFloat(const std::string& key, float fallback = 0.0f);
    static std::string GetString(const std::string& key, const std::string& fallback = {});
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Writes the file now. Setters also save (the file is small and settings change rarely).
    static bool Save();

    // The file in use; by default "playersettings.json" in Application::persistentDataPath().
    static std::string FilePath();
    // Forgets what is in memory and reads the file again (tests: a restart).
    static void Reload();
};

}  // namespace engine

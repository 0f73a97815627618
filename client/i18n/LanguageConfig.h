#pragma once
// The languages a build knows and which Lua configuration modules and assets have
// language-specific copies. Read from the JSON text of "Config.langConfig" by
// LanguageMgr::LoadLanguageConfig; Lua reads and edits the live object. Main thread only.
//
// Always held by std::shared_ptr (the language manager, Lua): Lua's views of the three lists keep
// their configuration alive through shared_from_this.
//
// Type 0 is the base language: it always counts as present and enabled, whatever its entry says,
// and cannot be added, removed or disabled.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelvo {

class LanguageConfig : public std::enable_shared_from_this<LanguageConfig> {
public:
    struct LanguageInfo {
        int32_t languageType = 0;
        bool enabled = true;
    };

    // Declared so the class is no aggregate: its shared_from_this base is built by this constructor.
    LanguageConfig() = default;

    // Kept and exposed for Lua; the directory names themselves always use "lang_".
    std::string exportDirPrefix = "lang_";
    std::vector<LanguageInfo> languageAll{LanguageInfo{0, true}};
    // Module paths with "/" separators (Config/Item).
    std::set<std::string> configs;
    // Asset paths exactly as the asset manager is asked for them.
    std::set<std::string> assets;

    bool HasLanguageType(int32_t languageType) const;
    bool IsLanguageTypeEnabled(int32_t languageType) const;
    // Sets the first entry of the type; false when there is none (true for 0, which is not changed).
    bool EnableLanguageType(int32_t languageType, bool enabled);
    // Appends an enabled entry; false for 0 or a type already present.
    bool AddLanguageType(int32_t languageType);
    // Removes the first entry of the type; false for 0 or when there is none.
    bool RemoveLanguageType(int32_t languageType);

    bool HasConfig(const std::string& config) const { return configs.count(config) != 0; }
    bool AddConfig(const std::string& config) { return configs.insert(config).second; }
    bool RemoveConfig(const std::string& config) { return configs.erase(config) != 0; }
    void ClearConfigs() { configs.clear(); }

    bool HasAsset(const std::string& asset) const { return assets.count(asset) != 0; }
    bool AddAsset(const std::string& asset) { return assets.insert(asset).second; }
    bool RemoveAsset(const std::string& asset) { return assets.erase(asset) != 0; }
    void ClearAssets() { assets.clear(); }

private:
    const LanguageInfo* Find(int32_t languageType) const;
};

}  // namespace kelvo

/*
 * Keeps the key-to-text table of one named language and looks texts up in it. Tables arrive either
 * through set_language, which uses the replaceable loadFunction, or through SetLanguage, which
 * merges several modules from LanguageMgr's script host and then tells OnLocalize. Both end in
 * Set, which swaps the table and saves the name in PlayerSettings. Get compares that saved name
 * with the loaded one and loads on demand, so no explicit start-up call is needed.
 */
#include "client/i18n/Localization.h"

#include <algorithm>

#include "client/i18n/CompositeFormat.h"
#include "client/i18n/LanguageMgr.h"
#include "client/i18n/LocalizationManager.h"
#include "engine/core/PlayerSettings.h"
#include "engine/packs/TextAsset.h"

namespace kelvo {

Localization::Accessor Localization::instance;
Localization::LoadFunction Localization::loadFunction = &Localization::TestLoadFunction;
bool Localization::localizationHasBeenSet = false;
Localization::Dictionary Localization::langKeyDic;
Localization::Dictionary Localization::mOldDictionary;
std::string Localization::mLanguage;
std::vector<std::string> Localization::mLanguages;

namespace {

void StoreLanguageName(const std::string& name) {
    // Setters write the settings file; skip the write when nothing changes.
    if (!engine::PlayerSettings::HasKey(Localization::kLanguageSetting) ||
        engine::PlayerSettings::GetString(Localization::kLanguageSetting) != name) {
        engine::PlayerSettings::SetString(Localization::kLanguageSetting, name);
    }
}

}  // namespace

std::optional<std::string> Localization::TestLoadFunction(const std::string& name) {
    ILanguageScriptHost* host = LanguageMgr::ScriptHost();
    if (host == nullptr) return std::nullopt;
    return host->LoadModuleText("Config." + name);
}

// Reads through the script host directly, not through loadFunction. A module that cannot be loaded
// counts as an empty table.
Localization::Dictionary Localization::Read(const std::string& name) {
    std::optional<std::string> bytes = TestLoadFunction(name);
    if (!bytes) return {};
    return ByteReader(std::move(*bytes)).ReadDictionary();
}

void Localization::SetLanguage(const std::vector<std::string>& lans) {
    mOldDictionary.clear();
    Dictionary merged;
    for (std::size_t i = 0; i < lans.size(); ++i) {
        // emplace keeps an existing key, so the earlier module in the list wins when two define
        // the same one.
        for (auto& [key, value] : Read(lans[i])) merged.emplace(key, std::move(value));
        if (i == 0) {
            mLanguage = lans[0];
            StoreLanguageName(mLanguage);
        }
    }
    Set(mLanguage, std::move(merged));
    // Comes after Set so that listeners fetching texts already see the new table.
    LocalizationManager::OnLocalize.Invoke();
}

void Localization::SetKeyLang(const std::vector<std::string>& lans) {
    for (const std::string& name : lans) {
        // Entries add up over calls and the first value for a key stays; Reset empties the table.
        for (auto& [key, value] : Read(name)) langKeyDic.emplace(key, std::move(value));
    }
}

std::string Localization::Get(const std::string& key) {
    if (key.empty()) return key;
    if (!localizationHasBeenSet) {
        const std::string stored = engine::PlayerSettings::GetString(kLanguageSetting, kDefaultLanguage);
        // A changed setting therefore takes effect at the next lookup. Set saves the name it
        // installs, so the two then match and the table is not loaded again.
        if (stored != mLanguage) set_language(stored);
    }
    // For "Start", the entry "Start Mobile" is preferred, then "Start", and failing both the key
    // itself is returned.
    auto mobile = mOldDictionary.find(key + " Mobile");
    if (mobile != mOldDictionary.end()) return mobile->second;
    auto it = mOldDictionary.find(key);
    if (it != mOldDictionary.end()) return it->second;
    return key;
}

std::string Localization::Format(const std::string& key, const std::vector<FormatArg>& parameters) {
    // With no entry for the key, the key itself serves as the format pattern.
    return CompositeFormat::Apply(Get(key), parameters);
}

void Localization::Set(const std::string& languageName, const std::string& bytes) {
    Set(languageName, ByteReader(bytes).ReadDictionary());
}

void Localization::Set(const std::string& languageName, Dictionary dictionary) {
    mLanguage = languageName;
    StoreLanguageName(languageName);
    mOldDictionary = std::move(dictionary);
    // Names are listed once, in the order they were first installed.
    if (std::find(mLanguages.begin(), mLanguages.end(), languageName) == mLanguages.end()) {
        mLanguages.push_back(languageName);
    }
    localizationHasBeenSet = false;
}

void Localization::Load(const engine::TextAsset& asset) { Set(asset.name(), std::string(asset.text())); }

const std::string& Localization::language() {
    if (mLanguage.empty()) set_language(kDefaultLanguage);
    return mLanguage;
}

void Localization::set_language(const std::string& value) {
    // The loaded language is not read again; ForgetTables clears the name to make that possible.
    if (value.empty() || value == mLanguage) return;
    // A missing file installs an empty table under the name, so lookups stop retrying it; the
    // loader has already logged why.
    std::optional<std::string> bytes = loadFunction ? loadFunction(value) : std::nullopt;
    Set(value, bytes ? *bytes : std::string());
}

// Clearing the name makes the next Get see a mismatch with the saved one and reload. The saved
// setting, langKeyDic and the list of names are kept.
void Localization::ForgetTables() {
    mOldDictionary.clear();
    mLanguage.clear();
    localizationHasBeenSet = false;
}

// Also restores the default loader, but leaves the language name saved in PlayerSettings.
void Localization::Reset() {
    instance = Accessor{};
    loadFunction = &Localization::TestLoadFunction;
    localizationHasBeenSet = false;
    langKeyDic.clear();
    mOldDictionary.clear();
    mLanguage.clear();
    mLanguages.clear();
}

}  // namespace kelvo

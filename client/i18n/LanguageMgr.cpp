/*
 * Keeps the current language type and answers which copy of an asset, Lua module or font belongs
 * to it. InitLanguage loads the configuration through the installed script host, picks a type and
 * hands it to set_languageType, which derives the directory name, drops the old font cache and
 * applies the fallback fonts; later switches use the same setter and may then notify. Path methods
 * combine the configuration's lists with that directory, or read a type back out of a path. The
 * process-wide font tables are filled by the first lookup that finds them empty, and serve both
 * path classification and text remapping.
 */
#include "client/i18n/LanguageMgr.h"

#include <rapidjson/document.h>

#include <charconv>
#include <typeinfo>

#include "client/i18n/ByteReader.h"
#include "client/i18n/FallbackFonts.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Font.h"
#include "engine/ui/Text.h"

namespace kelvo {

// Being empty is the signal to load: lookups call InitFontNameMapping when they find this table
// empty, so clearing it is how a reload is requested. The table below is cleared and refilled
// along with it.
std::map<int, std::map<std::string, std::string>> LanguageMgr::m_pFontNameMappings;
std::map<std::string, int> LanguageMgr::m_pFontNameLanguageType;

namespace {

// A function-local static is built on first use, so installing a host does not depend on the
// initialisation order of other globals.
std::shared_ptr<ILanguageScriptHost>& Host() {
    static std::shared_ptr<ILanguageScriptHost> host;
    return host;
}

LanguageMgr::AssetExistsCheck& AssetExists() {
    static LanguageMgr::AssetExistsCheck check;
    return check;
}

// Changes ASCII letters and leaves other bytes alone, so UTF-8 names survive and the result does
// not depend on the locale.
std::string ToLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Searching backwards from position 0 can match at the very start and nowhere else, so the rest of
// the text is not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The file name of a path without its extension ("a/b/c.d.ttf" -> "c.d").
std::string FileNameWithoutExtension(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

// A decimal integer with an optional sign, nothing else; nullopt when it does not fit an int.
std::optional<int> ParseInt(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars accepts a minus sign but not a plus sign, so the plus is stepped over here.
    if (first != last && *first == '+') ++first;
    int value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    // Requiring the parse to stop at the last character rejects text such as "3x", which
    // from_chars alone would accept as 3.
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

std::optional<std::string> LoadModule(const std::string& dottedName) {
    ILanguageScriptHost* host = Host().get();
    if (host == nullptr) return std::nullopt;
    std::optional<std::string> bytes = host->LoadModuleText(dottedName);
    // An empty module counts as absent, so callers have one failure case to handle.
    if (bytes && bytes->empty()) return std::nullopt;
    return bytes;
}

std::optional<std::string> StringMember(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

}  // namespace

LanguageMgr::LanguageMgr() : m_pLanguageConfig(std::make_shared<LanguageConfig>()) {}

LanguageMgr& LanguageMgr::Instance() {
    static LanguageMgr instance;
    return instance;
}

void LanguageMgr::SetScriptHost(std::shared_ptr<ILanguageScriptHost> host) { Host() = std::move(host); }

ILanguageScriptHost* LanguageMgr::ScriptHost() { return Host().get(); }

void LanguageMgr::SetAssetExistsCheck(AssetExistsCheck check) { AssetExists() = std::move(check); }

namespace {
LanguageMgr::FontRequest& InstalledFontRequest() {
    static LanguageMgr::FontRequest request;
    return request;
}
}  // namespace

void LanguageMgr::SetFontRequest(FontRequest request) { InstalledFontRequest() = std::move(request); }

void LanguageMgr::set_languageType(int value) {
    // The old type is kept because the cache to drop is filed under it. Going from 3 to 5 empties
    // the cache of 3, while setting 3 again keeps it.
    const int previous = m_iLanguageType;
    m_iLanguageType = value;
    m_languageDir = GetLanguageDirByType(value);
    if (previous != value && previous != 0) {
        auto it = m_pFontCaches.find(previous);
        if (it != m_pFontCaches.end()) it->second.clear();
    }
    // The flag lets InitLanguage force a fresh Apply for an unchanged type; otherwise setting the
    // same type twice applies the fallback fonts once.
    if (previous != value || !m_textLanguageApplied) {
        kelvo::FallbackFonts::Apply(value);
        m_textLanguageApplied = true;
    }
}

void LanguageMgr::InitLanguage(int defaultLanguageType) {
    InitLanguageConfigFromJson();
    // The pointer is null after a configuration that was read but rejected. The type, directory
    // and font tables then stay as they were. A module that could not be loaded at all leaves the
    // earlier configuration in place, and initialisation goes on with that.
    if (!m_pLanguageConfig) {
        engine::Log::Warning("language config is null");
        return;
    }
    const EnvConfig defaults;
    const EnvConfig* env = EnvConfig::Instance() ? EnvConfig::Instance() : &defaults;
    // A single-language build discards a stored choice so that the caller's default decides;
    // otherwise the stored choice overrides the default.
    if (env->isSingleLanguage) {
        if (engine::PlayerSettings::HasKey(LANGUAGE_KEY)) engine::PlayerSettings::DeleteKey(LANGUAGE_KEY);
    } else if (engine::PlayerSettings::HasKey(LANGUAGE_KEY)) {
        defaultLanguageType = engine::PlayerSettings::GetInt(LANGUAGE_KEY, defaultLanguageType);
    }
    // A stored type may have been removed or disabled in the configuration since it was saved, so
    // it is checked here before use. Falling back to 0 does not rewrite the stored value.
    const bool usable = m_pLanguageConfig->HasLanguageType(defaultLanguageType) &&
                        m_pLanguageConfig->IsLanguageTypeEnabled(defaultLanguageType);
    // The fallback fonts are loaded again even for the same language: after a hot update they may
    // come from new packs.
    m_textLanguageApplied = false;
    set_languageType(usable ? defaultLanguageType : 0);
    // Emptying both tables makes the next font lookup read the relation file again, so it too can
    // come from updated packs.
    m_pFontNameMappings.clear();
    m_pFontNameLanguageType.clear();
}

void LanguageMgr::InitLanguageConfigFromJson() {
    std::optional<std::string> bytes = LoadModule("Config.langConfig");
    if (!bytes) {
        engine::Log::Error("langConfig error data null");
        return;
    }
    SetLanguageConfig(LoadLanguageConfig(*bytes));
}

// Parsing is all or nothing: one malformed item rejects the whole text, so a caller never receives
// a half-filled configuration. "exportDirPrefix" and "languageAll" are required, while "configs",
// "assets" and an item's "enabled" may be left out.
std::shared_ptr<LanguageConfig> LanguageMgr::LoadLanguageConfig(const std::string& jsonText) {
    // JSON itself has no byte-order mark, but editors save one; it is not part of the text.
    const std::string_view json = ByteReader::WithoutByteOrderMark(jsonText);
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError() || !doc.IsObject()) return nullptr;

    std::optional<std::string> prefix = StringMember(doc, "exportDirPrefix");
    auto all = doc.FindMember("languageAll");
    if (!prefix || all == doc.MemberEnd() || !all->value.IsArray()) return nullptr;

    auto config = std::make_shared<LanguageConfig>();
    config->exportDirPrefix = *prefix;

    // languageAll starts with the base entry; an item naming a type again only updates its flag,
    // so the order is first appearance and the flag is the last item's.
    std::map<int32_t, std::size_t> indexByType;
    for (std::size_t i = 0; i < config->languageAll.size(); ++i) indexByType.emplace(config->languageAll[i].languageType, i);
    for (const rapidjson::Value& item : all->value.GetArray()) {
        if (!item.IsObject()) return nullptr;
        auto type = item.FindMember("languageType");
        if (type == item.MemberEnd() || !type->value.IsInt()) return nullptr;
        bool enabled = true;
        auto flag = item.FindMember("enabled");
        if (flag != item.MemberEnd()) {
            if (!flag->value.IsBool()) return nullptr;
            enabled = flag->value.GetBool();
        }
        const int32_t languageType = type->value.GetInt();
        // The candidate index is the current size, which is where the push below puts a new entry.
        // With one base entry of another type, items 3, 5, 3 get indexes 1, 2 and 1, so the third
        // item changes the flag of the first.
        auto [at, added] = indexByType.emplace(languageType, config->languageAll.size());
        if (added) config->languageAll.push_back(LanguageConfig::LanguageInfo{languageType, true});
        config->languageAll[at->second].enabled = enabled;
    }

    for (const char* key : {"configs", "assets"}) {
        auto list = doc.FindMember(key);
        if (list == doc.MemberEnd()) continue;
        if (!list->value.IsArray()) return nullptr;
        // The first letter tells the two keys apart; another key in the loop's list would need a
        // different test.
        std::set<std::string>& into = key[0] == 'c' ? config->configs : config->assets;
        for (const rapidjson::Value& entry : list->value.GetArray()) {
            if (!entry.IsString()) return nullptr;
            into.emplace(entry.GetString(), entry.GetStringLength());
        }
    }
    return config;
}

void LanguageMgr::SetLanguageConfig(std::shared_ptr<LanguageConfig> languageConfig) {
    m_pLanguageConfig = std::move(languageConfig);
}

// Notification depends on the flag alone, so listeners are also told when the type did not change.
void LanguageMgr::UpdateLanguageType(int type, bool notifyUpdate) {
    set_languageType(type);
    if (notifyUpdate) NotifyUpdate();
}

// The state must already be set when this runs, since listeners and Lua may read it back. The type
// passed to Lua is read after the listeners have finished.
void LanguageMgr::NotifyUpdate() {
    onLanguageTypeChanged.Invoke();
    if (ILanguageScriptHost* host = ScriptHost()) {
        host->CallFunction("LanguageUtil.SwitchLanguageInLua", {ILanguageScriptHost::Arg(int64_t{m_iLanguageType})});
    }
}

// The type is stored unchecked; InitLanguage tests it against the configuration at the next start.
void LanguageMgr::UpdateLanguageTypeForReboot(int type) { engine::PlayerSettings::SetInt(LANGUAGE_KEY, type); }

void LanguageMgr::ApplyLanguageTypeForReboot() {
    if (!engine::PlayerSettings::HasKey(LANGUAGE_KEY)) return;
    UpdateLanguageType(engine::PlayerSettings::GetInt(LANGUAGE_KEY, m_iLanguageType), true);
}

// Type 3 gives "lang_3"; zero and negative types give an empty string.
std::string LanguageMgr::GetLanguageDirByType(int langType) {
    if (langType <= 0) return {};
    return LANGUAGE_PREFIX + std::to_string(langType);
}

std::string LanguageMgr::GetLanguageLuaPath(const std::string& luaPath) const {
    if (!m_pLanguageConfig || !m_pLanguageConfig->HasConfig(luaPath)) return luaPath;
    const auto slash = luaPath.rfind('/');
    // A path without a parent directory has no place for the language directory and is returned
    // unchanged.
    if (slash == std::string::npos || slash == 0) return luaPath;
    return luaPath.substr(0, slash + 1) + m_languageDir + "/" + luaPath.substr(slash + 1);
}

bool LanguageMgr::TryGetLanguageAssetPath(const std::string& path, std::optional<std::string>& i18NPath) const {
    // Reset first, so that a false result always comes with an empty path and not one from an
    // earlier call.
    i18NPath.reset();
    if (!m_pLanguageConfig || !m_pLanguageConfig->HasAsset(path)) return false;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    // The second piece keeps its leading slash, so only one separator is added by hand.
    i18NPath = path.substr(0, slash) + "/" + m_languageDir + path.substr(slash);
    return true;
}

std::string LanguageMgr::GetI18NUITexturePath(const std::string& textureName) {
    return "Assets/UI/i18N/" + Instance().GetLanguageDir() + "/" + textureName + ".png";
}

bool LanguageMgr::IsI18NUITexturePath(const std::string& path) { return StartsWith(path, "Assets/UI/i18N/"); }

// Lowercases first because GetAssetsLanguageType compares against lowercase literals and table
// keys.
int LanguageMgr::TryParseI18NAssetPath(const std::string& path) {
    if (path.empty()) return 0;
    return GetAssetsLanguageType(ToLower(path));
}

int LanguageMgr::GetAssetsLanguageType(const std::string& path) {
    // Font files carry no language directory, so their type comes from the table and a path under
    // this directory never reaches the "/lang_" search below.
    if (StartsWith(path, "assets/ui/font/")) {
        if (m_pFontNameMappings.empty()) InitFontNameMapping();
        std::string name = FileNameWithoutExtension(path);
        const auto dot = name.find('.');
        // Up to two extensions are removed: "foo.bar.ttf" becomes "foo.bar" and then "foo". A name
        // that starts with a dot at this point is left whole.
        if (dot != std::string::npos && dot > 0) name = FileNameWithoutExtension(name);
        auto it = m_pFontNameLanguageType.find(name);
        return it == m_pFontNameLanguageType.end() ? 0 : it->second;
    }
    const auto prefix = path.find(LANGUAGE_PREFIX_TOW);
    if (prefix == std::string::npos) return 0;
    const auto start = prefix + LANGUAGE_PREFIX_TOW_LEN;
    // In "assets/ui/foo/lang_3/bar.png" the prefix is found at 13, so the number starts at 19 and
    // the slash at 20 ends it, giving 3. Without a closing slash, as in "/lang_3.png", it is not a
    // directory and the result is 0.
    const auto end = path.find('/', start);
    if (end == std::string::npos || end == start) return 0;
    return ParseInt(path.substr(start, end - start)).value_or(0);
}

bool LanguageMgr::HasI18NPrefix(const std::string& path, const char* lowercasePrefix) {
    if (path.empty()) return false;
    const std::string lower = ToLower(path);
    // A shared font's 999 also passes the test, so it counts as language-specific.
    return StartsWith(lower, lowercasePrefix) && GetAssetsLanguageType(lower) > 0;
}

bool LanguageMgr::IsI18NFontPath(const std::string& path) { return HasI18NPrefix(path, "assets/ui/font/"); }

bool LanguageMgr::IsI18NEffectTexturePath(const std::string& path) {
    return HasI18NPrefix(path, "assets/artresources/effect/texture/i18n/");
}

bool LanguageMgr::IsI18NRoleTexturePath(const std::string& path) {
    return HasI18NPrefix(path, "assets/artresources/role/texture/i18n/");
}

bool LanguageMgr::IsI18NSceneTexturePath(const std::string& path) {
    return HasI18NPrefix(path, "assets/artresources/scene/texture/i18n/");
}

std::optional<std::string> LanguageMgr::GetLanguageFontPath(const std::string& fontName) const {
    if (fontName.empty()) return std::nullopt;
    if (m_pFontNameMappings.empty()) InitFontNameMapping();
    auto mapping = m_pFontNameMappings.find(m_iLanguageType);
    if (mapping == m_pFontNameMappings.end()) return std::nullopt;
    // The key is matched with its case intact, unlike the lowercase names in the language type
    // table.
    auto mapped = mapping->second.find(fontName);
    if (mapped == mapping->second.end()) return std::nullopt;
    std::string candidate = "Assets/UI/Font/" + mapped->second + ".ttf";
    if (AssetExists() && AssetExists()(candidate)) return candidate;
    // The mapping exists but its file is not known to be shipped, so the caller gets the base
    // font's path instead of nullopt.
    return "Assets/UI/Font/" + fontName + ".ttf";
}

// Type 0 wins and is permanent until the tables are cleared. Registering a name with 3 and then 5
// gives 999, a following 0 makes it 0, and a later 4 leaves it at 0.
void LanguageMgr::SetFontLanguageType(const std::string& fontName, int langType) {
    auto [it, added] = m_pFontNameLanguageType.emplace(ToLower(fontName), langType);
    if (added) return;
    if (langType == 0) {
        it->second = 0;
    } else if (it->second != 0) {
        it->second = LANGUAGE_TYPE_SHARE;
    }
}

void LanguageMgr::InitFontNameMapping() {
    m_pFontNameMappings.clear();
    m_pFontNameLanguageType.clear();
    std::optional<std::string> bytes = LoadModule("Config.font_library_relation");
    if (!bytes) {
        engine::Log::Error("font library config error data null");
        return;
    }
    const std::string_view json = ByteReader::WithoutByteOrderMark(*bytes);
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError() || !doc.IsArray()) {
        engine::Log::Error("font library config error json null");
        return;
    }
    // A font's slot links it across languages: the base row's font_01 is replaced by the font_01
    // of another row.
    static const char* const kSlots[3] = {"font_01", "font_02", "font_03"};
    std::string baseNames[3];
    for (const rapidjson::Value& entry : doc.GetArray()) {
        // Unusable rows are skipped, unlike in LoadLanguageConfig, so the remaining fonts still
        // get mapped.
        if (!entry.IsObject()) continue;
        auto type = entry.FindMember("type");
        if (type == entry.MemberEnd() || !type->value.IsInt()) continue;
        const int langType = type->value.GetInt();
        std::string names[3];
        for (int slot = 0; slot < 3; ++slot) names[slot] = StringMember(entry, kSlots[slot]).value_or(std::string());
        // The base row has to come before the others in the file, because a row read while the
        // base names are empty gets no mappings.
        if (langType == 0) {
            for (int slot = 0; slot < 3; ++slot) baseNames[slot] = names[slot];
        }
        std::map<std::string, std::string>& mapping = m_pFontNameMappings[langType];
        // A repeated type replaces the earlier row's mappings, though the names registered by
        // SetFontLanguageType remain.
        mapping.clear();
        for (int slot = 0; slot < 3; ++slot) {
            // With "A" in the base row's slot and "B" in the same slot of type 3, type 3 maps "A"
            // to "B". A slot empty on either side is left out.
            if (!baseNames[slot].empty() && !names[slot].empty()) mapping[baseNames[slot]] = names[slot];
        }
        for (int slot = 0; slot < 3; ++slot) {
            if (!names[slot].empty()) SetFontLanguageType(names[slot], langType);
        }
    }
}

void LanguageMgr::AnyLogic(const std::vector<engine::Object*>& objects) const {
    engine::Log::Info("objects's length: " + std::to_string(objects.size()));
}

void LanguageMgr::RemapTextFont(engine::Text* text, const std::string& fontName) {
    if (!text) return;
    std::optional<std::string> path = GetLanguageFontPath(fontName);
    if (!path) return;
    // Filing fonts under the current type is what lets set_languageType release them when the
    // language changes.
    FontCache& cache = GetFontCache(m_iLanguageType);
    auto cached = cache.find(*path);
    if (cached == cache.end()) {
        std::shared_ptr<engine::Font> font = InstalledFontRequest() ? InstalledFontRequest()(*path) : nullptr;
        // A null result is not cached, since an entry here would stop later calls from asking
        // again.
        if (!font) return;
        cached = cache.emplace(*path, std::move(font)).first;
    }
    if (std::shared_ptr<engine::TextFont> font = engine::Text::FontFromAsset(cached->second)) text->SetFont(font);
}

void LanguageMgr::RemapBuiltinTextFontAndCaches(engine::SceneObject* obj, const std::function<void(engine::Text*)>& cache) {
    if (!obj || obj->IsDestroyed() || m_iLanguageType == 0) return;
    m_pCachedTexts = obj->GetComponentsInChildren<engine::Text>(true);
    for (engine::Text* text : m_pCachedTexts) {
        // Comparing exact types leaves out classes derived from Text, which a dynamic_cast would
        // let through.
        if (typeid(*text) != typeid(engine::Text)) continue;
        if (const auto& font = text->font()) RemapTextFont(text, font->name());
        // Runs whether or not the font was replaced, so the callback also sees texts whose font is
        // still loading.
        if (cache) cache(text);
    }
    // These are raw pointers to components owned elsewhere, so none are kept past the call.
    m_pCachedTexts.clear();
}

}  // namespace kelvo

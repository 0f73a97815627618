#pragma once
// The current language type and everything derived from it: the language configuration, the
// language directory ("lang_" + type, "" for the base language 0), the path questions the asset
// manager, the Lua loader and the UI ask (where the language-specific copy of an asset, a Lua
// module or a font lives; which language a path belongs to), the font tables, and the listeners
// and the Lua function told about a language change.
//
// One shared object (Instance), created on first use; the path statics read its language
// directory. The font tables, the script host and the asset check are process-wide. Main thread.
//
// Two outside services are installed rather than linked, so this library stays below them:
//  - the Lua host (SetScriptHost) loads "Config.langConfig" and "Config.font_library_relation"
//    and receives the call of "LanguageUtil.SwitchLanguageInLua";
//  - the asset manager's existence check (SetAssetExistsCheck) tells GetLanguageFontPath whether
//    a mapped font file is shipped. Without it no mapped font counts as shipped;
//  - the asset manager's font load (SetFontRequest) serves RemapTextFont. Without it no font is
//    remapped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/i18n/CallbackList.h"
#include "client/i18n/ILanguageScriptHost.h"
#include "client/i18n/LanguageConfig.h"

namespace engine {
class Font;
class Object;
class SceneObject;
class Text;
}  // namespace engine

namespace kelvo {

class LanguageMgr {
public:
    static inline const std::string LANGUAGE_KEY = "language_key";
    static inline const std::string LANGUAGE_PREFIX = "lang_";
    static inline const std::string LANGUAGE_PREFIX_TOW = "/lang_";
    static constexpr int LANGUAGE_PREFIX_TOW_LEN = 6;
    static constexpr int LANGUAGE_TYPE_SHARE = 999;

    using Listener = CallbackList::Handle;
    using AssetExistsCheck = std::function<bool(const std::string& path)>;
    using FontCache = std::map<std::string, std::shared_ptr<engine::Font>>;
    // Asks the asset manager for the font at `path` (an asynchronous request of priority 1); the
    // font once the request holds it, null while it is under way or when it failed.
    using FontRequest = std::function<std::shared_ptr<engine::Font>(const std::string& path)>;

    // Fresh state: language 0 and the default configuration. Code uses Instance(); separate
    // objects exist for tests.
    LanguageMgr();
    static LanguageMgr& Instance();

    static void SetScriptHost(std::shared_ptr<ILanguageScriptHost> host);
    static ILanguageScriptHost* ScriptHost();
    static void SetAssetExistsCheck(AssetExistsCheck check);
    static void SetFontRequest(FontRequest request);

    // --- language state ---
    int languageType() const { return m_iLanguageType; }
    // Sets the type and the directory; on a change drops the font cache of the previous language
    // (unless that was 0). Tells nobody.
    void set_languageType(int value);
    // Absent after a language configuration file that did not parse.
    const std::shared_ptr<LanguageConfig>& languageConfig() const { return m_pLanguageConfig; }

    // Reads the language configuration, then picks the stored or the given type when the
    // configuration has it enabled (else 0), and empties the font tables. Tells nobody.
    void InitLanguage(int defaultLanguageType);
    void InitLanguageConfigFromJson();
    // nullptr when the text is not a language configuration.
    static std::shared_ptr<LanguageConfig> LoadLanguageConfig(const std::string& jsonText);
    void SetLanguageConfig(std::shared_ptr<LanguageConfig> languageConfig);

    void UpdateLanguageType(int type, bool notifyUpdate);
    // Listeners first, then "LanguageUtil.SwitchLanguageInLua"(languageType).
    void NotifyUpdate();
    Listener AddUpdateListener(CallbackList::Fn listener) { return onLanguageTypeChanged.Add(std::move(listener)); }
    void AddUpdateListener(const Listener& listener) { onLanguageTypeChanged.Add(listener); }
    void RemoveUpdateListener(const Listener& listener) { onLanguageTypeChanged.Remove(listener); }
    // Stores the choice for the next start; changes nothing now.
    void UpdateLanguageTypeForReboot(int type);
    void ApplyLanguageTypeForReboot();

    // --- paths ---
    static std::string GetLanguageDirByType(int langType);
    const std::string& GetLanguageDir() const { return m_languageDir; }
    // Config/Item -> Config/lang_3/Item for a module listed in the configuration.
    std::string GetLanguageLuaPath(const std::string& luaPath) const;
    // Assets/UI/Foo/bar.png -> Assets/UI/Foo/lang_3/bar.png for an asset listed in the configuration.
    bool TryGetLanguageAssetPath(const std::string& path, std::optional<std::string>& i18NPath) const;
    // "Assets/UI/i18N/<language dir>/<name>.png" in Instance()'s language.
    static std::string GetI18NUITexturePath(const std::string& textureName);
    static bool IsI18NUITexturePath(const std::string& path);
    // The language type a path belongs to; 0 when none (999 for a font several languages share).
    static int TryParseI18NAssetPath(const std::string& path);
    static bool IsI18NAssetPath(const std::string& path) { return TryParseI18NAssetPath(path) > 0; }
    // `path` must already be lowercase.
    static int GetAssetsLanguageType(const std::string& path);
    static bool IsI18NFontPath(const std::string& path);
    static bool IsI18NEffectTexturePath(const std::string& path);
    static bool IsI18NRoleTexturePath(const std::string& path);
    static bool IsI18NSceneTexturePath(const std::string& path);

    // --- fonts ---
    // The asset path of the current language's replacement for `fontName`; nullopt when the
    // mapping has none.
    std::optional<std::string> GetLanguageFontPath(const std::string& fontName) const;
    static void SetFontLanguageType(const std::string& fontName, int langType);
    static void InitFontNameMapping();
    // Loaded fonts of one language by font path (found or created).
    FontCache& GetFontCache(int langType) { return m_pFontCaches[langType]; }
    // Gives `text` the current language's replacement of `fontName` once its font is loaded; until
    // then (and when the mapping has none) the text keeps its font, and a later call asks again.
    void RemapTextFont(engine::Text* text, const std::string& fontName);
    // Remaps every plain text control (not the controls built on it) under `obj`, inactive ones
    // included, by its current font's name, and hands each to `cache` in order when given. Nothing
    // for an absent object or in language 0.
    void RemapBuiltinTextFontAndCaches(engine::SceneObject* obj, const std::function<void(engine::Text*)>& cache = {});

    // Diagnostic for Lua: logs how many objects it was given.
    void AnyLogic(const std::vector<engine::Object*>& objects) const;

    CallbackList onLanguageTypeChanged;

private:
    static bool HasI18NPrefix(const std::string& path, const char* lowercasePrefix);

    // Font mapping: language type -> (base font name -> that language's font name).
    static std::map<int, std::map<std::string, std::string>> m_pFontNameMappings;
    // Lowercase font name -> the language type its file belongs to.
    static std::map<std::string, int> m_pFontNameLanguageType;

    std::shared_ptr<LanguageConfig> m_pLanguageConfig;
    int m_iLanguageType = 0;
    std::string m_languageDir;
    // Whether the current type's text language (FallbackFonts) was installed since the last InitLanguage.
    bool m_textLanguageApplied = false;
    std::map<int, FontCache> m_pFontCaches;
    // Scratch list of the texts being remapped; empty between calls.
    std::vector<engine::Text*> m_pCachedTexts;
};

}  // namespace kelvo

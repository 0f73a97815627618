#pragma once
// The string table of the current language: texts by key, loaded from key = value files that travel
// with the Lua configuration modules ("Config." + table name, so the Lua loader picks the current
// language's copy). All static; main thread only.
//
// The name of the table last installed is stored in the player settings under "Language"
// (default "lang"). Every lookup compares it with the installed table and reloads when they differ,
// so a name stored elsewhere takes effect at the next Get.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/i18n/ByteReader.h"
#include "client/i18n/CompositeFormat.h"

namespace engine {
class TextAsset;
}

namespace kelvo {

class Localization {
public:
    using Dictionary = ByteReader::Dictionary;
    // Bytes of a table file by name; nullopt when there is none.
    using LoadFunction = std::function<std::optional<std::string>(const std::string& name)>;

    // Replaceable lookup for hot fixes from Lua: Get answers nothing until `get` is set.
    class Accessor {
    public:
        std::function<std::optional<std::string>(const std::string& aa)> get;
        std::optional<std::string> Get(const std::string& aa) const { return get ? get(aa) : std::nullopt; }
    };

    static inline const std::string kLanguageSetting = "Language";
    static inline const std::string kDefaultLanguage = "lang";

    static Accessor instance;
    static LoadFunction loadFunction;  // TestLoadFunction unless replaced
    static bool localizationHasBeenSet;
    // Filled by SetKeyLang; read by nobody here (Lua may).
    static Dictionary langKeyDic;

    // The bytes of the Lua configuration module "Config." + name through the script host.
    static std::optional<std::string> TestLoadFunction(const std::string& name);

    // Merges the named files (the first file defining a key wins), installs the result under the
    // first name and raises LocalizationManager::OnLocalize. A missing file adds nothing.
    static void SetLanguage(const std::vector<std::string>& lans);
    static void SetKeyLang(const std::vector<std::string>& lans);

    // The text for `key`: its " Mobile" variant when the table has one, else its own text, else
    // the key itself. An empty key comes back unchanged.
    static std::string Get(const std::string& key);
    static std::string GetText(const std::string& key) { return Get(key); }
    static std::string Localize(const std::string& key) { return Get(key); }
    // Get(key) as a composite format ({0}, {1,-8}, {2:F1} ...) filled with `parameters`
    // (CompositeFormat.h). Throws std::invalid_argument for a malformed text, an index without a
    // parameter or a format that does not apply.
    static std::string Format(const std::string& key, const std::vector<FormatArg>& parameters);

    static void Set(const std::string& languageName, const std::string& bytes);
    static void Set(const std::string& languageName, Dictionary dictionary);
    // Installs a table read from a text asset under the asset's name.
    static void Load(const engine::TextAsset& asset);

    // The installed table's name; the first read with nothing installed loads "lang".
    static const std::string& language();
    // A non-empty name other than the current one loads and installs that table.
    static void set_language(const std::string& value);
    static void LoadLanguageConfig() { set_language(kDefaultLanguage); }

    static const Dictionary& dictionary() { return mOldDictionary; }
    static const std::vector<std::string>& knownLanguages() { return mLanguages; }

    // Drops the installed table (not the load function), so the next look-up loads it again: the
    // packs it came from were replaced (a hot update reloads every pack before the game starts).
    static void ForgetTables();

    // Forgets every table and the load function (tests: a fresh process). Settings are untouched.
    static void Reset();

private:
    static Dictionary Read(const std::string& name);

    static Dictionary mOldDictionary;
    static std::string mLanguage;
    static std::vector<std::string> mLanguages;
};

}  // namespace kelvo

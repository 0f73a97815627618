/*
 * Follows localized text from raw table bytes to the screen string: the text is split into a
 * dictionary, installed under a table name, and read back through lookups, formatting and change
 * broadcasts. A lookup compares the installed name with the "Language" setting and, when they
 * differ, loads the stored table, here from a fake script host. The tables and listeners are
 * static, so the fixture resets them around each test. Tests steer reloading by changing the
 * setting, the host's module text or the loader function.
 */
#include "client/i18n/Localization.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/i18n/ByteReader.h"
#include "client/i18n/LanguageMgr.h"
#include "client/i18n/LocalizationManager.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerSettings.h"
#include "engine/packs/TextAsset.h"
#include "tests/client/i18n/FakeScriptHost.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

using engine::PlayerSettings;

namespace {

class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::SetPersistentDataPath(dir.path().string());
        // Lookups follow the stored "Language" value, so one left in memory by an earlier test
        // would make them load a different table.
        PlayerSettings::Reload();
        host = std::make_shared<FakeScriptHost>();
        LanguageMgr::SetScriptHost(host);
        Localization::Reset();
    }
    void TearDown() override {
        Localization::Reset();
        LanguageMgr::SetScriptHost(nullptr);
        // Listeners may capture a test's local variables by reference, so none may remain after
        // the test.
        LocalizationManager::OnLocalize.Clear();
    }

    kelvo::test::TempDir dir;
    std::shared_ptr<FakeScriptHost> host;
};

TEST(ByteReader, TextTableLineRules) {
    // The comment line contains an equals sign, so only its leading slashes keep it out. Lines
    // without an equals sign, a key or a value are dropped. A line may end in a line feed, a
    // carriage return or both, and "eq = a = b" splits at the first equals sign only. The
    // backslash and n in "two" become a real line feed.
    const std::string table =
        "// a comment = not an entry\n"
        "title = Hello\r\n"
        "\t\t  indented  =  kept  \n"
        "\r\n\n"
        "title=Bye\r"
        "two = first\\nsecond\n"
        "eq = a = b\n"
        "noequals\n"
        "=novalue\n"
        "nokey=\n"
        "wide\xE3\x80\x80=\xE3\x80\x80\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x80\n"
        "last=no line feed";
    ByteReader::Dictionary dict = ByteReader(table).ReadDictionary();
    const ByteReader::Dictionary expected{
        {"title", "Bye"},  // a later line replaces the earlier one
        {"indented", "kept"},
        {"two", "first\nsecond"},
        {"eq", "a = b"},
        {"wide", "\xE4\xBD\xA0\xE5\xA5\xBD"},  // ideographic spaces trimmed
        {"last", "no line feed"},
    };
    EXPECT_EQ(dict, expected);

    // A file saved with a UTF-8 byte-order mark keeps its first key; a mark later on is text.
    EXPECT_EQ(ByteReader("\xEF\xBB\xBFtitle = Hello\nnext = \xEF\xBB\xBFx").ReadDictionary(),
              (ByteReader::Dictionary{{"title", "Hello"}, {"next", "\xEF\xBB\xBFx"}}));
    // Control bytes before a line's text, here a line feed, a carriage return and 0x01, are
    // skipped, so no empty line comes before "one".
    ByteReader lines("\n\r\x01one\r\ntwo");
    EXPECT_EQ(lines.ReadLine(), "one");
    EXPECT_EQ(lines.ReadLine(), "two");
    EXPECT_EQ(lines.ReadLine(), std::nullopt);
    EXPECT_FALSE(lines.canRead());
}

TEST_F(LocalizationTest, ATableSavedWithAByteOrderMarkKeepsItsFirstKey) {
    host->modules["Config.lang"] = "\xEF\xBB\xBF" "start = Start\nquit = Quit\n";
    // A table name is loaded as the module "Config." plus that name, so "lang" reads
    // "Config.lang".
    Localization::SetLanguage({"lang"});
    EXPECT_EQ(Localization::Get("start"), "Start");
    EXPECT_EQ(Localization::Get("quit"), "Quit");
}

TEST_F(LocalizationTest, GetPrefersTheMobileVariantAndFallsBackToTheKey) {
    Localization::Set("lang", std::string("start = Start\nstart Mobile = Tap\nquit = Quit\n"));
    // The key with " Mobile" appended is tried first, giving "Tap" over "Start"; "quit" has no
    // such variant and uses its plain entry.
    EXPECT_EQ(Localization::Get("start"), "Tap");
    EXPECT_EQ(Localization::Get("quit"), "Quit");
    EXPECT_EQ(Localization::Localize("missing.key"), "missing.key");
    EXPECT_EQ(Localization::GetText(""), "");
    EXPECT_EQ(PlayerSettings::GetString("Language"), "lang");
    EXPECT_TRUE(host->loads.empty()) << "the stored name matches the table, nothing is reloaded";
}

TEST_F(LocalizationTest, SetLanguageMergesFilesFirstFileWinsAndTellsTextComponents) {
    host->modules["Config.lang"] = "title = Hello\nonly1 = A\n";
    host->modules["Config.lang_extra"] = "title = Other\nonly2 = B\n";
    std::vector<std::string> seen;  // what a text component reads when told
    auto handle = LocalizationManager::OnLocalize.Add([&] { seen.push_back(Localization::Get("only2")); });

    // The first name becomes the language and is stored. The missing second table is skipped
    // without stopping the third, and "title", found in two tables, keeps "Hello" from the first.
    Localization::SetLanguage({"lang", "lang_missing", "lang_extra"});
    EXPECT_EQ(seen, (std::vector<std::string>{"B"})) << "the table is installed before the broadcast";
    EXPECT_EQ(Localization::Get("title"), "Hello");
    EXPECT_EQ(Localization::Get("only1"), "A");
    EXPECT_EQ(Localization::language(), "lang");
    EXPECT_EQ(PlayerSettings::GetString("Language"), "lang");
    EXPECT_EQ(host->loads, (std::vector<std::string>{"Config.lang", "Config.lang_missing", "Config.lang_extra"}));

    // A second call starts from an empty table.
    host->modules["Config.lang"] = "fresh = yes\n";
    Localization::SetLanguage({"lang"});
    EXPECT_EQ(Localization::Get("title"), "title");
    EXPECT_EQ(Localization::Get("fresh"), "yes");
    // The new table has no "only2", so the second broadcast reads the key itself back.
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "only2"}));
    LocalizationManager::OnLocalize.Remove(handle);
}

TEST_F(LocalizationTest, LookupsFollowTheStoredTableName) {
    host->modules["Config.lang"] = "hi = Hello\n";
    host->modules["Config.lang_fr"] = "hi = Bonjour\n";
    EXPECT_EQ(Localization::Get("hi"), "Hello") << "nothing installed: the stored default \"lang\" is loaded";
    EXPECT_EQ(Localization::language(), "lang");

    // Only the setting changes here. The next Get sees that it differs from the installed "lang"
    // and loads "lang_fr".
    PlayerSettings::SetString("Language", "lang_fr");
    EXPECT_EQ(Localization::Get("hi"), "Bonjour");
    EXPECT_EQ(Localization::language(), "lang_fr");
    EXPECT_EQ(Localization::knownLanguages(), (std::vector<std::string>{"lang", "lang_fr"}));

    const auto loads = host->loads.size();
    EXPECT_EQ(Localization::Get("hi"), "Bonjour");
    EXPECT_EQ(host->loads.size(), loads) << "no reload while the names agree";

    // A missing table installs an empty one, so later lookups do not ask again.
    Localization::set_language("lang_xx");
    EXPECT_EQ(Localization::Get("hi"), "hi");
    EXPECT_EQ(Localization::Get("hi"), "hi");
    EXPECT_EQ(host->LoadCount("Config.lang_xx"), 1);
}

TEST_F(LocalizationTest, ForgottenTablesAreReadAgainFromTheNewPacks) {
    // A hot update replaces the script packs while the old table is installed: the game must read
    // the new texts, under the same table name.
    host->modules["Config.lang"] = "welcome = version 1\n";
    EXPECT_EQ(Localization::Get("welcome"), "version 1");
    host->modules["Config.lang"] = "welcome = version 2\n";
    EXPECT_EQ(Localization::Get("welcome"), "version 1") << "no reload while the name is the same";
    // Selecting "lang" again would not help, because setting the installed name loads nothing; the
    // tables have to be forgotten for the next Get to read them.
    Localization::ForgetTables();
    EXPECT_EQ(Localization::Get("welcome"), "version 2");
    EXPECT_EQ(Localization::language(), "lang");
}

TEST_F(LocalizationTest, ReadingTheLanguageFirstSelectsTheDefaultTable) {
    PlayerSettings::SetString("Language", "lang_fr");
    host->modules["Config.lang"] = "hi = Hello\n";
    // Unlike Get, which follows the stored name, reading language() with nothing installed picks
    // "lang" and overwrites the stored "lang_fr".
    EXPECT_EQ(Localization::language(), "lang");
    EXPECT_EQ(PlayerSettings::GetString("Language"), "lang");
    EXPECT_EQ(Localization::dictionary().at("hi"), "Hello");

    int calls = 0;
    // Supplies the table text in place of the host. Its one key is the requested name, so "custom"
    // yields "custom = from loader".
    Localization::loadFunction = [&](const std::string& name) -> std::optional<std::string> {
        ++calls;
        return name + " = from loader\n";
    };
    Localization::set_language("lang");
    Localization::set_language("");
    EXPECT_EQ(calls, 0) << "same or empty name: nothing loaded";
    Localization::set_language("custom");
    EXPECT_EQ(Localization::Get("custom"), "from loader");
}

TEST_F(LocalizationTest, FormatFillsPositionalPlaceholders) {
    Localization::Set("lang", std::string("gold = {0} has {1} gold\nbox = [{0,4}|{0,-4}|{1:D3}] {{x}}\nbad = {2}\n"));
    EXPECT_EQ(Localization::Format("gold", {"Ann", "12"}), "Ann has 12 gold");
    // {0,4} pads "ab" on the left to four characters, {0,-4} pads it on the right, and {1:D3}
    // writes 7 with at least three digits. Doubled braces come out as single ones.
    EXPECT_EQ(Localization::Format("box", {"ab", 7}), "[  ab|ab  |007] {x}");
    // "plain" is in no table, so the key itself serves as the pattern.
    EXPECT_EQ(Localization::Format("plain", {}), "plain");
    // The pattern asks for index 2 but only index 0 is given.
    EXPECT_THROW(Localization::Format("bad", {"a"}), std::invalid_argument);
    // An unclosed or stray brace, an index that is not a number and an empty width all throw and
    // are not shown as text.
    for (const char* broken : {"{", "}", "{x}", "{0", "{0,}"}) {
        Localization::Set("lang", std::string("k = ") + broken + "\n");
        EXPECT_THROW(Localization::Format("k", {"a"}), std::invalid_argument) << broken;
    }
}

TEST_F(LocalizationTest, SetKeyLangAddsOnlyNewKeys) {
    host->modules["Config.a"] = "k1 = A1\nk2 = A2\n";
    host->modules["Config.b"] = "k2 = B2\nk3 = B3\n";
    Localization::SetKeyLang({"a"});
    // "k2" keeps "A2" from the first call and only "k3" is new. Unlike SetLanguage, a second call
    // adds to the dictionary and does not start from an empty one.
    Localization::SetKeyLang({"b"});
    EXPECT_EQ(Localization::langKeyDic, (ByteReader::Dictionary{{"k1", "A1"}, {"k2", "A2"}, {"k3", "B3"}}));
    EXPECT_TRUE(Localization::dictionary().empty()) << "the main table is untouched";
}

TEST_F(LocalizationTest, TextAssetTablesAndTheHotFixAccessor) {
    engine::TextAsset asset("lang_de", std::make_shared<const std::string>("hi = Hallo\n"));
    // The asset's own name becomes the language name and is stored, so the Get below finds the
    // names equal and keeps this table.
    Localization::Load(asset);
    EXPECT_EQ(Localization::language(), "lang_de");
    EXPECT_EQ(PlayerSettings::GetString("Language"), "lang_de");
    EXPECT_EQ(Localization::Get("hi"), "Hallo");

    // With no function assigned the accessor gives no value, even though the installed table has
    // "hi"; it does not fall back to that table.
    EXPECT_EQ(Localization::instance.Get("hi"), std::nullopt);
    Localization::instance.get = [](const std::string& aa) { return std::optional<std::string>("patched " + aa); };
    EXPECT_EQ(Localization::instance.Get("hi"), "patched hi");
}

}  // namespace

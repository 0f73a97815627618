/*
 * Checks how settings are read from JSON text or a file, validated value by value and made
 * current. Parse and Load return a Settings that starts from the defaults and carries an errors
 * list, so the tests compare the result with a default-constructed Settings and count the errors
 * beside it. Where a failure is expected, a LogCapture is created and given the expected text
 * before the parse, because the message is logged while parsing. Two tests install a Settings
 * through an Override, whose lifetime bounds the change, and look at the current snapshot or the
 * engine's layer table inside and after that scope.
 */
#include "client/util/Settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

namespace {

// Compares with a freshly constructed Settings instead of literals, so changing a default needs no
// edit here. The hosts checked leave out intranetUploadHost, because the rejection test sets it
// beside each bad value to prove that good values still apply; adding it here would break that
// test. The layer table is compared whole, so one bad layer entry has to leave the default table
// in place, without the good entries given next to it.
void ExpectDefaults(const Settings& s) {
    const Settings d;
    EXPECT_EQ(s.servers.intranetDevelopmentHost, d.servers.intranetDevelopmentHost);
    EXPECT_EQ(s.servers.productionResourceHost, d.servers.productionResourceHost);
    EXPECT_EQ(s.crashReport.androidAppId, d.crashReport.androidAppId);
    EXPECT_EQ(s.crashReport.exceptionTag, d.crashReport.exceptionTag);
    EXPECT_EQ(s.packedStoreKey, d.packedStoreKey);
    EXPECT_EQ(s.hashNameSalt, d.hashNameSalt);
    EXPECT_EQ(s.network.crcSalt, d.network.crcSalt);
    EXPECT_EQ(s.network.desKey, d.network.desKey);
    EXPECT_EQ(s.network.desIv, d.network.desIv);
    EXPECT_EQ(s.network.maxFrameSize, d.network.maxFrameSize);
    EXPECT_EQ(s.network.maxQueuedFrames, d.network.maxQueuedFrames);
    EXPECT_EQ(s.network.maxQueuedBytes, d.network.maxQueuedBytes);
    EXPECT_EQ(s.network.closeTimeout, d.network.closeTimeout);
    EXPECT_EQ(s.network.trustedCaFile, d.network.trustedCaFile);
    EXPECT_EQ(s.layerNames, d.layerNames);
}

}  // namespace

TEST(Settings, DefaultsAreWellFormed) {
    const Settings d;
    // The lengths are exact, not minimums: the rejection cases below refuse a name salt of seven
    // or nine characters and a CRC salt of eight. A default of another length would be refused if
    // it were written into a settings file.
    EXPECT_EQ(d.hashNameSalt.size(), 8u);
    EXPECT_EQ(d.network.crcSalt.size(), 7u);
    EXPECT_EQ(d.network.desKey.size(), 8u);
    // 16 << 20 is 16777216 bytes, 16 MiB.
    EXPECT_EQ(d.network.maxFrameSize, 16 << 20);
    EXPECT_EQ(d.crashReport.androidAppId.size(), 10u);
    // The two tags are validated as a pair, and their error names both keys, so the defaults have
    // to differ from each other as well.
    EXPECT_NE(d.crashReport.exceptionTag, d.crashReport.errorTag);
    EXPECT_NE(d.crashReport.errorTag, d.crashReport.fallbackPrefix);
    // The defaults must survive their own validation.
    const Settings reread = Settings::Parse("{}");
    EXPECT_TRUE(reread.errors.empty());
}

// The settings file is optional: a path with nothing at it yields the defaults and no error. A
// file that exists but is empty is a different case and counts as malformed.
TEST(Settings, MissingFileGivesDefaultsWithoutError) {
    kelvo::test::LogCapture log;
    kelvo::test::TempDir dir;
    const Settings s = Settings::Load(dir / "absent.json");
    EXPECT_TRUE(s.errors.empty());
    ExpectDefaults(s);
}

TEST(Settings, AppliesEveryKeyAndIgnoresUnknownOnes) {
    kelvo::test::LogCapture log;
    kelvo::test::TempDir dir;
    // Each known key in these groups gets a value that can be recognised afterwards. Two unknown
    // names sit among them, futureHost inside a known group and somethingNew at the top level, so
    // skipping without an error is checked at both depths.
    const auto path = dir.Write("settings.json", R"({
      "servers": {"intranetDevelopmentHost": "10.0.0.5", "externalTestHost": "test.example.org",
                  "productionCenterHost": "center.example.org", "productionResourceHost": "cdn.example.org",
                  "intranetUploadHost": "10.0.0.6", "futureHost": "x"},
      "crashReport": {"androidAppId": "0123456789", "iosAppId": "abcdef0123", "exceptionTag": "E",
                      "errorTag": "R", "fallbackPrefix": "F_"},
      "packedStore": {"aesKey": "000102030405060708090A0B0C0D0E0f"},
      "hashedNames": {"salt": "abcdefgh"},
      "network": {"crcSalt": "salt123", "desKey": "key12345", "desIv": -2, "maxFrameSize": 1048576,
                  "maxQueuedFrames": 500, "maxQueuedBytes": 4194304, "closeTimeout": 2.5,
                  "trustedCaFile": "/etc/kelvo/game-ca.pem"},
      "somethingNew": [1, 2, 3]
    })");
    const Settings s = Settings::Load(path);
    // The streamed message is evaluated only when the check fails, which is when errors has an
    // element, so front() is not called on an empty list.
    EXPECT_TRUE(s.errors.empty()) << s.errors.front();
    EXPECT_EQ(s.servers.intranetDevelopmentHost, "10.0.0.5");
    EXPECT_EQ(s.servers.externalTestHost, "test.example.org");
    EXPECT_EQ(s.servers.productionCenterHost, "center.example.org");
    EXPECT_EQ(s.servers.productionResourceHost, "cdn.example.org");
    EXPECT_EQ(s.servers.intranetUploadHost, "10.0.0.6");
    EXPECT_EQ(s.crashReport.androidAppId, "0123456789");
    EXPECT_EQ(s.crashReport.iosAppId, "abcdef0123");
    EXPECT_EQ(s.crashReport.exceptionTag, "E");
    EXPECT_EQ(s.crashReport.errorTag, "R");
    EXPECT_EQ(s.crashReport.fallbackPrefix, "F_");
    // Two hex digits make one byte, in reading order and in either letter case: the tail 0E0f
    // becomes 14, 15.
    const std::array<std::uint8_t, 16> key = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(s.packedStoreKey, key);
    EXPECT_EQ(s.hashNameSalt, "abcdefgh");
    EXPECT_EQ(s.network.crcSalt, "salt123");
    EXPECT_EQ(s.network.desKey, "key12345");
    // The number is laid out as a 64-bit two's complement value with the most significant byte
    // first: -2 is 0xFFFFFFFFFFFFFFFE, so FE comes last. The opposite byte order would put FE
    // first.
    const std::array<std::uint8_t, 8> iv = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(s.network.DesIvBytes(), iv);
    EXPECT_EQ(s.network.maxFrameSize, 1048576);
    EXPECT_EQ(s.network.maxQueuedFrames, 500);
    EXPECT_EQ(s.network.maxQueuedBytes, 4194304);
    // 2.5 has an exact binary form, so comparing for equality needs no tolerance.
    EXPECT_EQ(s.network.closeTimeout, 2.5);
    EXPECT_EQ(s.network.trustedCaFile, "/etc/kelvo/game-ca.pem");
}

TEST(Settings, MalformedFileGivesDefaultsAndOneLoggedError) {
    // The inputs cover three kinds of fault: text that is not complete JSON, valid JSON whose root
    // is an array or a string instead of an object, and a good object followed by more text. The
    // last must fail as a whole; accepting the object and dropping the rest would hide a damaged
    // file.
    for (const char* text : {"", "{", "not json", "[1, 2]", "\"text\"", "{\"servers\": {} } trailing"}) {
        SCOPED_TRACE(text);
        // A new capture for each text keeps the count below at one per file instead of adding up
        // over the loop.
        kelvo::test::LogCapture log;
        log.Expect("settings.json");
        kelvo::test::TempDir dir;
        const auto path = dir.Write("settings.json", text);
        const Settings s = Settings::Load(path);
        // This one is an ASSERT because the next line indexes errors[0].
        ASSERT_EQ(s.errors.size(), 1u);
        // The error carries the full path, not just the file name, so the log tells which file was
        // refused.
        EXPECT_NE(s.errors[0].find(path), std::string::npos) << s.errors[0];
        EXPECT_EQ(log.Count(path, engine::LogType::Error), 1);
        ExpectDefaults(s);
    }
}

// A bad value is named with its key, keeps that setting's default, never shows the value, and
// does not stop the rest of the file from applying.
TEST(Settings, RejectsBadValuesOneByOneWithoutShowingThem) {
    // The json member holds no outer braces, since the loop adds them and may append a second
    // group. The key is matched as a fragment of the error, so it can name a whole group
    // (network), a single entry (text.languages.ja) or a pair of keys.
    struct Case {
        const char* json;    // one group of the file, holding the bad value
        const char* key;     // named in the error
        const char* secret;  // must not reach the log (null: nothing secret)
    };
    const Case cases[] = {
        {R"("packedStore": {"aesKey": "00112233445566778899aabbccddee"})", "packedStore.aesKey", "00112233445566778899aabbccddee"},
        {R"("packedStore": {"aesKey": "00112233445566778899aabbccddeeffzz"})", "packedStore.aesKey", "aabbccddeeffzz"},
        {R"("packedStore": {"aesKey": "0011223344556677889Xaabbccddeeff"})", "packedStore.aesKey", "889Xaabb"},
        {R"("packedStore": {"aesKey": 12})", "packedStore.aesKey", nullptr},
        {R"("hashedNames": {"salt": "sevench"})", "hashedNames.salt", "sevench"},
        {R"("hashedNames": {"salt": "nine-char"})", "hashedNames.salt", "nine-char"},
        {R"("network": {"crcSalt": "eightchr"})", "network.crcSalt", "eightchr"},
        {R"("network": {"desKey": "seven77"})", "network.desKey", "seven77"},
        {R"("network": {"desKey": "k\u00e9y12345"})", "network.desKey", "y12345"},
        {R"("network": {"desIv": "12"})", "network.desIv", nullptr},
        {R"("network": {"desIv": 1.5})", "network.desIv", nullptr},
        {R"("network": {"desIv": 18446744073709551615})", "network.desIv", "18446744073709551615"},
        {R"("network": ["x"])", "network", nullptr},
        {R"("network": {"maxFrameSize": 7})", "network.maxFrameSize", nullptr},
        {R"("network": {"maxFrameSize": -1})", "network.maxFrameSize", nullptr},
        {R"("network": {"maxFrameSize": 2147483648})", "network.maxFrameSize", nullptr},
        {R"("network": {"maxFrameSize": "16M"})", "network.maxFrameSize", nullptr},
        {R"("network": {"maxQueuedFrames": 0})", "network.maxQueuedFrames", nullptr},
        {R"("network": {"maxQueuedFrames": 2.5})", "network.maxQueuedFrames", nullptr},
        {R"("network": {"maxQueuedBytes": -1})", "network.maxQueuedBytes", nullptr},
        {R"("network": {"closeTimeout": 0})", "network.closeTimeout", nullptr},
        {R"("network": {"closeTimeout": 1e9})", "network.closeTimeout", nullptr},
        {R"("network": {"closeTimeout": "30"})", "network.closeTimeout", nullptr},
        {R"("network": {"trustedCaFile": 5})", "network.trustedCaFile", nullptr},
        {R"("crashReport": {"androidAppId": "0123456789a"})", "crashReport.androidAppId", nullptr},
        {R"("crashReport": {"iosAppId": "ABCDEF0123"})", "crashReport.iosAppId", nullptr},
        {R"("crashReport": {"errorTag": "ClientException"})", "crashReport.exceptionTag/errorTag", nullptr},
        {R"("crashReport": {"exceptionTag": ""})", "crashReport.exceptionTag", nullptr},
        {R"("servers": {"productionCenterHost": "https://center.example.org", "intranetUploadHost": "10.1.1.1"})",
         "servers.productionCenterHost", nullptr},
        {R"("servers": {"externalTestHost": "", "intranetUploadHost": "10.1.1.1"})", "servers.externalTestHost", nullptr},
        {R"("text": {"languages": []})", "text.languages", nullptr},
        {R"("text": {"languages": {"ja": {"tag": "ja"}}})", "text.languages.ja", nullptr},
        {R"("text": {"languages": {"3": {"tag": "ja jp"}}})", "text.languages.3.tag", nullptr},
        {R"("text": {"languages": {"3": {"fallbackFonts": "Assets/UI/Font/jp.ttf"}}})", "text.languages.3.fallbackFonts", nullptr},
        {R"("text": {"languages": {"3": {"fallbackFonts": ["a.ttf", 7]}}})", "text.languages.3.fallbackFonts", nullptr},
        {R"("layers": {"Ground": 8, "Sky": 32})", "layers.Sky", nullptr},
        {R"("layers": {"Ground": 8, "Floor": 8})", "layers.Floor", nullptr},
        {R"("layers": {"Ground": "8"})", "layers.Ground", nullptr},
        {R"("layers": {"": 3})", "layers", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        kelvo::test::LogCapture log;
        log.Expect(c.key);
        std::string json = std::string("{") + c.json;
        // Gives each case a good value next to the bad one. Cases that begin with the servers
        // group already contain that host; appending the group again would make a duplicate key,
        // and the outcome would then depend on how the parser treats duplicates. The rfind from
        // position 0 is a starts-with test.
        if (std::string_view(c.json).rfind("\"servers\"", 0) != 0) json += R"(, "servers": {"intranetUploadHost": "10.1.1.1"})";
        json += "}";
        const Settings s = Settings::Parse(json, "test.json");
        // Exactly one error: a bad value must not set off follow-up errors for its group or for
        // the good value beside it.
        ASSERT_EQ(s.errors.size(), 1u);
        EXPECT_NE(s.errors[0].find(c.key), std::string::npos) << s.errors[0];
        EXPECT_NE(s.errors[0].find("test.json"), std::string::npos) << s.errors[0];
        EXPECT_EQ(log.Count(c.key, engine::LogType::Error), 1);
        // Null means there is nothing to look for, and it must not reach find, which needs a real
        // string. The search goes through every captured line, not only the error, so a value
        // leaked by another message is caught too.
        if (c.secret) {
            for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find(c.secret), std::string::npos) << line.text;
        }
        ExpectDefaults(s);
        // Proves that parsing went on past the bad value, or kept what came before it.
        EXPECT_EQ(s.servers.intranetUploadHost, "10.1.1.1");
    }
}

// Language entries are independent of each other, unlike the layer table, where one bad entry
// discards the whole table.
TEST(Settings, TextLanguagesAreReadByTypeAndABadOneLeavesTheOthers) {
    kelvo::test::LogCapture log;
    log.Expect("text.languages.4.tag");
    const Settings s = Settings::Parse(R"({"text": {"languages": {
        "0": {"tag": "zh-Hans", "fallbackFonts": ["Assets/UI/Font/sc.ttf"]},
        "3": {"tag": "ja", "fallbackFonts": ["Assets/UI/Font/jp.ttf", "Assets/UI/Font/sc.ttf"]},
        "4": {"tag": 4, "fallbackFonts": ["Assets/UI/Font/kr.ttf"]},
        "7": {}}}})");
    ASSERT_EQ(s.errors.size(), 1u);
    // Entry 4 has a number as its tag and is dropped whole, valid font list included, which leaves
    // 0, 3 and 7.
    EXPECT_EQ(s.textLanguages.size(), 3u);
    EXPECT_EQ(s.textLanguages.at(0), (Settings::TextLanguage{"zh-Hans", {"Assets/UI/Font/sc.ttf"}}));
    // The fallback fonts keep the order of the file.
    EXPECT_EQ(s.textLanguages.at(3), (Settings::TextLanguage{"ja", {"Assets/UI/Font/jp.ttf", "Assets/UI/Font/sc.ttf"}}));
    // Both members are optional, so an empty object is a valid entry equal to a
    // default-constructed one.
    EXPECT_EQ(s.textLanguages.at(7), Settings::TextLanguage{});
    EXPECT_TRUE(Settings().textLanguages.empty());
}

TEST(Settings, CurrentIsReplaceableAndOverrideRestoresIt) {
    // Held through the whole test, both to read the old snapshot while the override is active and
    // to compare with at the end.
    const auto before = Settings::Current();
    {
        Settings mine;
        mine.hashNameSalt = "override";
        // The salt is set before the override is built, since building it is what makes the
        // settings current; leaving the block ends it.
        Settings::Override scope(mine);
        EXPECT_EQ(Settings::Current()->hashNameSalt, "override");
        EXPECT_EQ(before->hashNameSalt, Settings().hashNameSalt);  // an old snapshot stays valid
    }
    // Compares the handles and not the contents, so the end of the scope has to put back the same
    // snapshot, not an equal copy.
    EXPECT_EQ(Settings::Current(), before);
}

// The update's fetch limits: read when well formed; a value out of its range is named, keeps its
// default and leaves the others applied.
TEST(Settings, UpdateFetchLimitsApplyAndOutOfRangeOnesKeepTheirDefaults) {
    const Settings s = Settings::Parse(R"({"update": {"connectTimeout": 2.5, "lowSpeedLimit": 100, "lowSpeedTime": 3,
        "maxVersionBytes": 4096, "maxListRecords": 1000, "maxListRecordBytes": 64, "maxVersionNumber": 99999}})");
    EXPECT_TRUE(s.errors.empty()) << s.errors.front();
    EXPECT_EQ(s.update.connectTimeout, 2.5);
    EXPECT_EQ(s.update.lowSpeedLimit, 100);
    EXPECT_EQ(s.update.lowSpeedTime, 3.0);
    EXPECT_EQ(s.update.maxVersionBytes, 4096);
    EXPECT_EQ(s.update.maxListRecords, 1000);
    EXPECT_EQ(s.update.maxListRecordBytes, 64);
    EXPECT_EQ(s.update.maxVersionNumber, 99999);

    // Declared before the cases because their lambdas capture it by reference and read it when the
    // loop calls them.
    const Settings d;
    // The limits have different types, so each case brings its own comparison with the default
    // instead of an expected value. The bad values cover zero, a negative number, a fraction, a
    // string, and 2147483648, one past the signed 32-bit maximum.
    struct Case {
        const char* json;
        const char* key;
        std::function<bool(const Settings&)> kept;
    } cases[] = {
        {R"("connectTimeout": 0)", "update.connectTimeout", [&](const Settings& x) { return x.update.connectTimeout == d.update.connectTimeout; }},
        {R"("lowSpeedTime": "20")", "update.lowSpeedTime", [&](const Settings& x) { return x.update.lowSpeedTime == d.update.lowSpeedTime; }},
        {R"("lowSpeedLimit": 0.5)", "update.lowSpeedLimit", [&](const Settings& x) { return x.update.lowSpeedLimit == d.update.lowSpeedLimit; }},
        {R"("maxVersionBytes": -1)", "update.maxVersionBytes", [&](const Settings& x) { return x.update.maxVersionBytes == d.update.maxVersionBytes; }},
        {R"("maxListRecords": 2147483648)", "update.maxListRecords", [&](const Settings& x) { return x.update.maxListRecords == d.update.maxListRecords; }},
        {R"("maxVersionNumber": 0)", "update.maxVersionNumber", [&](const Settings& x) { return x.update.maxVersionNumber == d.update.maxVersionNumber; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        kelvo::test::LogCapture log;
        log.Expect(c.key);
        // Puts a good limit before the bad one in the same group, as in {"update":
        // {"maxListRecordBytes": 64, "connectTimeout": 0}}; the closing braces end the group and
        // the root.
        const Settings bad = Settings::Parse(std::string(R"({"update": {"maxListRecordBytes": 64, )") + c.json + "}}");
        ASSERT_EQ(bad.errors.size(), 1u);
        EXPECT_NE(bad.errors[0].find(c.key), std::string::npos) << bad.errors[0];
        EXPECT_TRUE(c.kept(bad));
        EXPECT_EQ(bad.update.maxListRecordBytes, 64) << "the rest of the group still applies";
    }
}

// The layer table names every layer that has a name; it reaches the engine when the settings
// become current, and an override's end puts the previous names back.
TEST(Settings, LayerNamesReachTheEngine) {
    const Settings s = Settings::Parse(R"({"layers": {"Default": 0, "UI": 5, "Ground": 8, "Hud": 31}})");
    ASSERT_TRUE(s.errors.empty());
    EXPECT_EQ(s.layerNames[8], "Ground");
    // Parsing alone must not touch the engine's table; only making the settings current does.
    EXPECT_EQ(engine::Layers::NameToLayer("Ground"), -1) << "not current yet";
    {
        Settings::Override scope(s);
        EXPECT_EQ(engine::Layers::NameToLayer("Ground"), 8);
        EXPECT_EQ(engine::Layers::NameToLayer("UI"), 5);
        EXPECT_EQ(engine::Layers::NameToLayer("ground"), -1) << "names are case-sensitive";
        // Unnamed layers read back as an empty string, yet looking up the empty string must find
        // none of them; otherwise a missing name would resolve to the first unnamed layer.
        EXPECT_EQ(engine::Layers::NameToLayer(""), -1);
        EXPECT_EQ(engine::Layers::LayerToName(31), "Hud");
        EXPECT_EQ(engine::Layers::LayerToName(7), "");
        // Valid indices are 0 to 31; one past the end gives an empty name instead of reading
        // outside the table.
        EXPECT_EQ(engine::Layers::LayerToName(32), "");
        std::vector<std::string> unknown;
        // Each known name sets the bit of its index, here bits 5 and 31, or 0x80000020. An unknown
        // name adds no bit and is handed back through the list. The shifts use 1u so that bit 31
        // stays within an unsigned value.
        EXPECT_EQ(engine::Layers::GetMask({"UI", "Hud", "Water"}, &unknown), (1u << 5) | (1u << 31));
        EXPECT_EQ(unknown, std::vector<std::string>{"Water"});
    }
    // Ground came only from the override and goes with it, while Default and UI also belong to the
    // previous names and keep their indices.
    EXPECT_EQ(engine::Layers::NameToLayer("Ground"), -1);
    EXPECT_EQ(engine::Layers::NameToLayer("Default"), 0);
    EXPECT_EQ(engine::Layers::NameToLayer("UI"), 5);
}

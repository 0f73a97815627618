/*
 * Covers how the boot settings in an EnvConfig are put together from three sources: defaults by
 * server type, the key=value lines of sdkConfig.txt, and the JSON answer of the center server.
 * Each source writes into the same record, so the tests check what is overwritten and what stays
 * when input is partial or broken. Some results live outside the record, in static state of
 * BootConfig, Versions and Application, and have to be reset by the test that changes them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "client/boot/BootConfig.h"
#include "client/updatefiles/Versions.h"
#include "client/util/CommonHash.h"
#include "client/util/EnvConfig.h"
#include "client/util/Settings.h"
#include "engine/core/Application.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

namespace {

// Each host is different, so an expected URL also proves which setting it was built from.
Settings TestSettings() {
    Settings s;
    s.servers.intranetDevelopmentHost = "10.1.1.1";
    s.servers.externalTestHost = "test.example";
    s.servers.productionCenterHost = "center.example";
    s.servers.productionResourceHost = "cdn.example";
    s.servers.intranetUploadHost = "10.1.1.2";
    return s;
}

// The settings override lasts for the test's scope, but the platform is global and is put back by
// the Reset at the end. The checks are EXPECTs, so a failure does not skip that Reset.
TEST(BootConfig, ServerTypeDefaultsFillOnlyEmptyEndpoints) {
    Settings::Override settings(TestSettings());
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    EnvConfig config;
    BootConfig::FillDefaultEndpoints(config, ServerType::外网正式, ServerType::外网正式);
    EXPECT_EQ(config.centerServerUrl, "https://center.example:9443");
    EXPECT_EQ(config.resServerUrl, "https://cdn.example/res2/");
    EXPECT_EQ(config.uploadUrl, "http://10.1.1.2:4033");

    // The center address is already set and must survive, while the empty resource address beside
    // it is still filled in.
    EnvConfig configured;
    configured.centerServerUrl = "http://mine";
    BootConfig::FillDefaultEndpoints(configured, ServerType::内网, ServerType::内网正式);
    EXPECT_EQ(configured.centerServerUrl, "http://mine");
    EXPECT_EQ(configured.resServerUrl, "http://10.1.1.1:3019/Res/release/");

    EXPECT_EQ(BootConfig::GetServerUrl(ServerType::外网测试, false).value_or("?"), "http://test.example");
    EXPECT_EQ(BootConfig::GetServerUrl(ServerType::外网测试, true).value_or("?"), "https://test.example:8080/res_test2");
    // Values outside the expected server types give an empty optional rather than a made-up
    // address, so callers have to check before using the result.
    EXPECT_FALSE(BootConfig::GetServerUrl(static_cast<ServerType>(4), false));
    EXPECT_FALSE(BootConfig::GetUploadUrl(static_cast<ServerType>(-1)));
    engine::Application::SetPlatform(engine::RuntimePlatform::IPhonePlayer);
    EXPECT_EQ(BootConfig::GetServerUrl(ServerType::内网, false).value_or("?"), "https://10.1.1.1:4020");
    engine::Application::Reset();
}

// One file and the record expected after reading it. A key that was not applied keeps its default:
// channel "nosdk", package 0, isDebug true, language 0.
struct ConfigCase {
    const char* name;
    const char* file;
    // expectations
    std::string channel;
    int package;
    bool isDebug;
    int language;
    bool failureLogged;
};

class ReadConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ReadConfig, AppliesKnownKeysInOrder) {
    const auto& c = GetParam();
    kelvo::test::TempDir dir;
    std::string path = dir.Write("sdkConfig.txt", c.file);
    EnvConfig config;
    kelvo::test::LogCapture log;
    // Announced for every case, including those that log nothing; the exact count at the end tells
    // them apart.
    log.Expect("read sdkConfig.txt error:");
    BootConfig::ReadConfig(config, path);
    EXPECT_EQ(config.channel, c.channel);
    EXPECT_EQ(config.package, c.package);
    EXPECT_EQ(config.isDebug, c.isDebug);
    EXPECT_EQ(config.language, c.language);
    EXPECT_EQ(log.Count("read sdkConfig.txt error:" + path), c.failureLogged ? 1 : 0);
}

// Lines are all split before any key is applied, so a blank line in the middle loses even the
// channel above it, while a bad number keeps the keys before it. An empty value stops reading
// without an error. A value ends at the next equals sign, so "channel=b=c" gives "b", which
// replaces the earlier "a". The byte-order mark is a separate literal because the "c" of "channel"
// would otherwise be read as another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadConfig,
    ::testing::Values(
        ConfigCase{"AllKeys", "channel=google\npackage=12\nisDebug=FALSE\nlanguage=3\n", "google", 12, false, 3, false},
        ConfigCase{"EmptyValueEndsReading", "channel=google\nlanguage=\npackage=12\n", "google", 0, true, 0, false},
        ConfigCase{"LineWithoutEqualsAppliesNothing", "channel=google\n\npackage=12\n", "nosdk", 0, true, 0, true},
        ConfigCase{"BadIntegerStopsLaterKeys", "channel=google\npackage=twelve\nisDebug=false\n", "google", 0, true, 0, true},
        ConfigCase{"RepeatedKeyAndExtraPieces", "channel=a\nchannel=b=c\nisDebug=True\r\n", "b", 0, true, 0, false},
        // Editors save a byte-order mark; it is not part of the first key.
        ConfigCase{"ByteOrderMarkBeforeFirstKey", "\xEF\xBB\xBF" "channel=google\r\npackage=8\r\n", "google", 8, true, 0, false},
        ConfigCase{"BlanksAroundNumbers", "package= 8\nlanguage=\t2 \nchannel=x\n", "x", 8, true, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file is a normal start, not a failure, so the defaults stay and the log is empty.
TEST(ReadConfigFile, MissingFileDoesNothingAndLogsNothing) {
    EnvConfig config;
    kelvo::test::LogCapture log;
    BootConfig::ReadConfig(config, "/nonexistent/sdkConfig.txt");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(config.channel, "nosdk");
}

// The path exists, so this is not the quiet missing-file case, yet it can't be read as text: one
// error is logged and the defaults stay.
TEST(ReadConfigFile, DirectoryInPlaceOfTheFileIsAReadFailure) {
    kelvo::test::TempDir dir;
    const std::string path = dir.str() + "sdkConfig.txt";
    std::filesystem::create_directories(path);
    EnvConfig config;
    kelvo::test::LogCapture log;
    log.Expect("read sdkConfig.txt error:");
    BootConfig::ReadConfig(config, path);
    EXPECT_EQ(log.Count("read sdkConfig.txt error:" + path, engine::LogType::Error), 1) << log.Dump();
    EXPECT_EQ(config.channel, "nosdk");
}

TEST(CenterAnswer, AppliesMembersCleansSlashesAndKeepsRecordOnBadJson) {
    EnvConfig config;
    config.resServerUrl = "old/";
    kelvo::test::LogCapture log;
    // In the raw string each \/ reaches the JSON parser as an escape, which must come out as a
    // plain slash. The thread limit and lack_builtin_type are not kept in config, so they are read
    // back through static calls and reset before the next part.
    BootConfig::ApplyAnswer(config, R"({"cdn_url":"http:\/\/cdn.example\/res\/","center_url":"http:\/\/c","max_download_thread":4,"lack_builtin_type":1,"openBugly":0})", 0);
    EXPECT_EQ(config.resServerUrl, "http://cdn.example/res/");
    EXPECT_EQ(config.centerServerUrl, "http://c");
    EXPECT_FALSE(config.isOpenBugly);
    EXPECT_TRUE(kelvo::Versions::isLackBuiltInToLaterUpdate());
    EXPECT_EQ(BootConfig::maxDownloadThread().value_or(-1), 4);
    EXPECT_EQ(log.Count("cdn_url: http://cdn.example/res/"), 1);
    EXPECT_EQ(log.Count("lack_builtin_type: True"), 1);
    BootConfig::ResetAnswerSwitches();

    EnvConfig array;
    array.resServerUrl = "keep/";
    // An array is valid JSON without members: the text is recorded in extraParam but no address
    // changes. Text that does not parse, as below, leaves even extraParam alone.
    BootConfig::ApplyAnswer(array, "[]", 0);
    EXPECT_EQ(array.extraParam, "[]");
    EXPECT_EQ(array.resServerUrl, "keep/");

    EnvConfig notJson;
    notJson.extraParam = "before";
    BootConfig::ApplyAnswer(notJson, "<html>502</html>", 0);
    EXPECT_EQ(notJson.extraParam, "before");
}

// is_ts is stored in enableHDR, and its value 1 wins over openBugly, which alone asks for
// reporting to be on.
TEST(CenterAnswer, IsTsOneTurnsCrashReportingOffWhateverOpenBuglySays) {
    EnvConfig config;
    BootConfig::ApplyAnswer(config, R"({"is_ts":1,"openBugly":1})", 0);
    EXPECT_EQ(config.enableHDR, 1);
    EXPECT_FALSE(config.isOpenBugly);
}

TEST(CenterAnswer, SignedExchangeWhenEnableHDRIsOne) {
    EnvConfig config;
    config.enableHDR = 1;
    config.package = 7;
    std::string body = BootConfig::RequestBody(config);
    // rfind with position 0 can match only at the start, so this is a prefix check.
    ASSERT_EQ(body.rfind("signstr=", 0), 0u);
    EnvConfig plain;
    plain.package = 7;
    EXPECT_EQ(BootConfig::RequestBody(plain), "func=baseClientConfig&package=7&v=1.5.0");

    // The answer wraps the encoded JSON in a signstr member. It has to be decoded before its
    // members are applied, and extraParam keeps the decoded text, not the wrapper.
    std::string answer = R"({"signstr":")" + CommonHash::EncodeWithKey(R"({"cdn_url":"http://signed/"})", "00112233445566aa") + "\"}";
    BootConfig::ApplyAnswer(config, answer, 1);
    EXPECT_EQ(config.resServerUrl, "http://signed/");
    EXPECT_EQ(config.extraParam, R"({"cdn_url":"http://signed/"})");
}

}  // namespace

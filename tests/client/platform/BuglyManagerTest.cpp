#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/platform/BuglyManager.h"
#include "client/util/Settings.h"
#include "engine/bridge/JavaBridge.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using engine::JavaArg;

namespace {

struct Call {
    std::string method;
    std::vector<std::string> args;
};

class BuglyTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::JavaBridge::Reset();
        BuglyManager::Instance().ResetForTests();
        engine::JavaBridge::RegisterClass(BuglyManager::BUGLY_UTILS_CLASS, [this](const std::string& method, const std::vector<JavaArg>& args) {
            Call call{method, {}};
            for (auto& a : args) call.args.push_back(std::holds_alternative<std::string>(a) ? std::get<std::string>(a) : std::to_string(std::get<int32_t>(a)));
            calls.push_back(call);
            return std::string();
        });
    }
    void TearDown() override {
        BuglyManager::Instance().ResetForTests();
        engine::JavaBridge::Reset();
    }
    std::vector<Call> Posts() const {
        std::vector<Call> out;
        for (auto& c : calls)
            if (c.method == "postException") out.push_back(c);
        return out;
    }
    kelvo::test::TestPlayer player;
    std::vector<Call> calls;
};

TEST_F(BuglyTest, InitSendsSettingsOnceAndDelayMinusOneOmitsTheDelay) {
    auto& bugly = BuglyManager::Instance();
    bugly.SetUserId("ignored before Init");
    bugly.Init("7", false, true, "0123456789", false, -1);
    bugly.Init("8", false, true, "0123456789", false, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "Init");
    EXPECT_EQ(calls[0].args[0],
              R"({"AppChannel":"7","EnableCatchAnrTrace":false,"EnableRecordAnrMainStack":true,"AppId":"0123456789","isDebug":false})");
    bugly.ResetForTests();
    calls.clear();
    bugly.Init("7", false, true, "0123456789", false, 0);
    EXPECT_NE(calls[0].args[0].find(R"("isDebug":false,"AppReportDelay":0})"), std::string::npos) << calls[0].args[0];
    bugly.SetUserId("nosdk+7");
    EXPECT_EQ(calls.back().method, "setUserId");
    EXPECT_EQ(calls.back().args, std::vector<std::string>{"nosdk+7"});
}

TEST_F(BuglyTest, LogLinesAreClassifiedBeforePosting) {
    kelvo::test::LogCapture log;
    log.Expect("");  // this test logs errors on purpose
    BuglyManager::Instance().Init("1", false, true, "0123456789", false, 0);
    auto tags = Settings::Current()->crashReport;
    struct Case {
        engine::LogType type;
        std::string condition;
        std::string errorType, message;  // empty errorType: nothing posted
    } cases[] = {
        {engine::LogType::Exception, "NullReference: boom now", "NullReference", " boom now"},
        {engine::LogType::Exception, ":leading colon", tags.exceptionTag, ":leading colon"},
        {engine::LogType::Exception, "no colon at all", tags.exceptionTag, "no colon at all"},
        {engine::LogType::Error, "LuaLogError oops", "LuaLogError", " oops"},
        {engine::LogType::Error, "ServerError 500", "ServerError", " 500"},
        {engine::LogType::Error, "plain failure", tags.errorTag, "plain failure"},
        {engine::LogType::Warning, "careful", "", ""},
        {engine::LogType::Log, "hello", "", ""},
        {engine::LogType::Assert, "assumed", "", ""},
    };
    for (const auto& c : cases) {
        calls.clear();
        engine::Log::Write(c.type, c.condition, "trace line");
        auto posts = Posts();
        if (c.errorType.empty()) {
            EXPECT_TRUE(posts.empty()) << c.condition;
            continue;
        }
        ASSERT_EQ(posts.size(), 1u) << c.condition;
        EXPECT_EQ(posts[0].args, (std::vector<std::string>{c.errorType, c.message, "trace line"})) << c.condition;
    }
}

TEST_F(BuglyTest, StackFramesAreFormattedAndPathsCutAtAssets) {
    std::vector<BuglyStackFrame> frames = {
        {"Game.Loader", "Load", {{"String", "path"}, {"Int32", "priority"}}, "C:\\Work\\Project\\Assets\\Scripts\\Loader.cs", 42},
        {"Game.Main", "Tick", {}, "unknown", 0},
        {"Game.Other", "Run", {}, "", 3},
    };
    EXPECT_EQ(BuglyManager::FormatStack(frames),
              "Game.Loader.Load (String path, Int32 priority) (at /Assets/Scripts/Loader.cs:42)\n"
              "Game.Main.Tick () \n"
              "Game.Other.Run () \n");
}

TEST_F(BuglyTest, HandleExceptionJoinsMessagesAndNamesTheTypeWhenUntyped) {
    auto& bugly = BuglyManager::Instance();
    BuglyException e{"LoadError", "file missing", {{"A", "B", {}, "", 0}}, "own trace", false};
    bugly.HandleException("", "while booting", &e);
    EXPECT_TRUE(Posts().empty()) << "nothing before Init";
    bugly.Init("1", false, true, "0123456789", false, 0);
    bugly.HandleException("", "while booting", &e);
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Posts()[0].args, (std::vector<std::string>{"LoadError", "file missing\n***while booting", "A.B () \n"}));
    e.framesUnreadable = true;
    calls.clear();
    bugly.HandleException("Uncaught Exception", "", &e);
    EXPECT_EQ(Posts()[0].args, (std::vector<std::string>{"Uncaught Exception", "file missing", "own trace"}));
}

TEST_F(BuglyTest, OnlyBaseExceptionsAreReportedAsUncaught) {
    auto& bugly = BuglyManager::Instance();
    bugly.Init("1", false, true, "0123456789", false, 0);
    bugly._OnUncaughtExceptionHandler(std::make_exception_ptr(std::runtime_error("derived")));
    EXPECT_TRUE(Posts().empty());
    bugly._OnUncaughtExceptionHandler(std::make_exception_ptr(std::exception()));
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Posts()[0].args[0], "Uncaught Exception");
    // The native frames of the reporting thread, formatted one per line.
    EXPECT_NE(Posts()[0].args[2].find("BuglyManager._OnUncaughtExceptionHandler ("), std::string::npos) << Posts()[0].args[2];
}

TEST_F(BuglyTest, BridgeFailureIsLoggedAndSwallowed) {
    engine::JavaBridge::Reset();
    kelvo::test::LogCapture log;
    log.Expect("Bugly: Init failed: java.lang.ClassNotFoundException: com.tavo.common.BuglyUtils");
    BuglyManager::Instance().Init("1", false, true, "0123456789", false, 0);
    EXPECT_TRUE(BuglyManager::Instance().IsInitialized());
    EXPECT_EQ(log.Count("Bugly: Init failed"), 1);
}

}  // namespace

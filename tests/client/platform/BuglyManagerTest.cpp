#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/platform/BuglyManager.h"
#include "client/util/Settings.h"
#include "engine/bridge/JavaBridge.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

using engine::JavaArg;

// External linkage and not inlined, so it is a named frame of every stack thrown through it.
__attribute__((noinline)) void ThrowFromGame(const std::function<void()>& thrower) {
    thrower();
    // Work left after the call keeps it from becoming a tail call, which would replace this
    // function's frame and remove its name from the stack.
    asm volatile("" ::: "memory");
}

namespace {

// One call seen by the recorder, with integer arguments turned into text so that a whole list can
// be compared at once.
struct Call {
    std::string method;
    std::vector<std::string> args;
};

class BuglyTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::JavaBridge::Reset();
        BuglyManager::Instance().ResetForTests();
        // The recorder captures the fixture, so TearDown has to reset the bridge, which drops
        // registered classes, before the fixture is destroyed.
        engine::JavaBridge::RegisterClass(BuglyManager::BUGLY_UTILS_CLASS, [this](const std::string& method, const std::vector<JavaArg>& args) {
            Call call{method, {}};
            // An argument is expected to be a string or an int32; std::get throws on any other
            // type.
            for (auto& a : args) call.args.push_back(std::holds_alternative<std::string>(a) ? std::get<std::string>(a) : std::to_string(std::get<int32_t>(a)));
            calls.push_back(call);
            return std::string();
        });
    }
    void TearDown() override {
        BuglyManager::Instance().ResetForTests();
        engine::JavaBridge::Reset();
    }
    // Leaves out the Init and setUserId calls, so tests can count reports alone, in the order they
    // were posted.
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
    // One call in all: the user id set too early sent nothing, and the second Init was ignored, as
    // the channel "7" below confirms.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "Init");
    // The JSON is compared as text, so the order of the keys matters too.
    EXPECT_EQ(calls[0].args[0],
              R"({"AppChannel":"7","EnableCatchAnrTrace":false,"EnableRecordAnrMainStack":true,"AppId":"0123456789","isDebug":false})");
    // Init works once per reset, so the manager is reset to try a delay of 0. Zero is a real value
    // and is sent; only -1 leaves the key out.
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
    // Exceptions are split at the first colon, and the space after it stays in the message. With
    // no colon, or nothing before it, the whole text is posted under the exception tag. Errors are
    // matched by known prefixes instead: "ServerError 500" becomes "ServerError" and " 500", while
    // other errors get the error tag.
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
        // Written to the engine's log and not handed to the manager, so this also checks that the
        // manager is listening there.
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
    // The first path has its backslashes turned round and everything before /Assets removed. The
    // other two have no usable path, so they get no location, even where a line number is given,
    // but the space after the parameter list stays.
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
    // With no title the exception's own type is used, and the extra text follows the exception's
    // message after a line break and "***".
    EXPECT_EQ(Posts()[0].args, (std::vector<std::string>{"LoadError", "file missing\n***while booting", "A.B () \n"}));
    e.framesUnreadable = true;
    calls.clear();
    bugly.HandleException("Uncaught Exception", "", &e);
    // A given title wins over the exception's type, an empty extra text adds no separator, and
    // unreadable frames make the exception's own trace the fallback.
    EXPECT_EQ(Posts()[0].args, (std::vector<std::string>{"Uncaught Exception", "file missing", "own trace"}));
}

struct LoaderFault {};  // not a std::exception
// The virtual destructor and the field take up space, so in TwoBases the std::exception part does
// not start where the object does. Reading the object's address as a std::exception without
// adjusting it would land in this base.
struct Named {
    virtual ~Named() = default;
    int id = 1;
};
// The std::exception base sits after another base, at an offset inside the object.
struct TwoBases : Named, std::runtime_error {
    TwoBases() : std::runtime_error("second base") {}
};

TEST_F(BuglyTest, EveryUncaughtExceptionIsReportedWithItsTypeAndTheStackWhereItWasThrown) {
    auto& bugly = BuglyManager::Instance();
    bugly.Init("1", false, true, "0123456789", false, 0);
    // The expected message is the readable type name, followed by what() if the object derives
    // from std::exception. Anything else, even an int, is reported by type name alone.
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string message;
    };
    const Case cases[] = {
        {"base type", [] { ThrowFromGame([] { throw std::exception(); }); }, "std::exception: std::exception"},
        {"derived type", [] { ThrowFromGame([] { throw std::runtime_error("disk full"); }); }, "std::runtime_error: disk full"},
        {"base at an offset", [] { ThrowFromGame([] { throw TwoBases(); }); }, "(anonymous namespace)::TwoBases: second base"},
        {"not a std::exception", [] { ThrowFromGame([] { throw LoaderFault(); }); }, "(anonymous namespace)::LoaderFault"},
        {"not a class", [] { ThrowFromGame([] { throw 42; }); }, "int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        std::exception_ptr caught;
        // Caught first, so the stack has been unwound when the reporter looks.
        try {
            c.raise();
        } catch (...) {
            caught = std::current_exception();
        }
        bugly._OnUncaughtExceptionHandler(caught);
        ASSERT_EQ(Posts().size(), 1u);
        EXPECT_EQ(Posts()[0].args[0], "Uncaught Exception");
        EXPECT_EQ(Posts()[0].args[1], c.message);
        const std::string stack = Posts()[0].args[2];
        // By now the live stack no longer holds this function, so finding it proves that the stack
        // was recorded at the throw. A free function has no class, hence the name starts with a
        // dot.
        EXPECT_NE(stack.find(".ThrowFromGame ("), std::string::npos) << stack;
        EXPECT_EQ(stack.find("BuglyManager."), std::string::npos) << "not the reporter's frames:\n" << stack;
    }
}

TEST_F(BuglyTest, AFailureWhileReportingAnUncaughtExceptionIsLoggedInDebugBuilds) {
    engine::JavaBridge::Reset();
    engine::JavaBridge::RegisterClass(BuglyManager::BUGLY_UTILS_CLASS, [](const std::string& method, const std::vector<JavaArg>&) {
        // LoaderFault does not derive from std::exception, so only a catch-all in the handler can
        // stop it.
        if (method == "postException") throw LoaderFault();  // escapes the bridge's own error handling
        return std::string();
    });
    auto& bugly = BuglyManager::Instance();
    bugly.Init("1", false, true, "0123456789", false, 0);
    kelvo::test::LogCapture log;
    bugly._OnUncaughtExceptionHandler(std::make_exception_ptr(std::runtime_error("x")));
#ifndef NDEBUG
    // The level is Log, which is not posted, so reporting the failure cannot set off another
    // report.
    EXPECT_EQ(log.Count("Bugly: Failed to report Uncaught Exception", engine::LogType::Log), 1) << log.Dump();
#else
    EXPECT_EQ(log.Count("Bugly: Failed to report Uncaught Exception"), 0);
#endif
}

// The real path: an exception nothing catches (here on a worker thread) reaches the terminate
// handler, which posts it with the thrower's frames before the process aborts.
TEST(BuglyDeathTest, AnExceptionNothingCatchesIsPostedBeforeTheProcessEnds) {
    // This style runs the test program again for the child instead of only forking, which suits a
    // statement that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, whose memory is lost when it aborts, so the recorder prints
    // to stderr, the output the pattern is matched against. In the pattern, [^]]* stays inside the
    // last pair of brackets, so the name must be in the stack.
    EXPECT_DEATH(
        {
            engine::JavaBridge::Reset();
            engine::JavaBridge::RegisterClass(BuglyManager::BUGLY_UTILS_CLASS, [](const std::string& method, const std::vector<JavaArg>& args) {
                if (method == "postException")
                    std::fprintf(stderr, "posted[%s][%s][%s]\n", std::get<std::string>(args[0]).c_str(),
                                 std::get<std::string>(args[1]).c_str(), std::get<std::string>(args[2]).c_str());
                return std::string();
            });
            BuglyManager::Instance().Init("1", false, true, "0123456789", false, 0);
            // Nothing above a thread's function catches: the exception goes straight to terminate.
            std::thread([] { ThrowFromGame([] { throw std::out_of_range("slot 9"); }); }).join();
        },
        "posted\\[Uncaught Exception\\]\\[std::out_of_range: slot 9\\]\\[[^]]*ThrowFromGame \\(");
}

TEST_F(BuglyTest, BridgeFailureIsLoggedAndSwallowed) {
    // Removes the fixture's recorder, so the bridge has no class to find and the call fails as it
    // would with the Java class absent.
    engine::JavaBridge::Reset();
    kelvo::test::LogCapture log;
    log.Expect("Bugly: Init failed: java.lang.ClassNotFoundException: com.tavo.common.BuglyUtils");
    BuglyManager::Instance().Init("1", false, true, "0123456789", false, 0);
    // The manager counts as initialized although the Java side failed; the caller sees no
    // exception.
    EXPECT_TRUE(BuglyManager::Instance().IsInitialized());
    EXPECT_EQ(log.Count("Bugly: Init failed"), 1);
}

}  // namespace

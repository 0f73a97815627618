/*
 * Exercises the Java bridge in both directions with C++ handlers in place of Java. Outgoing calls
 * pass a recorder and reach the installed activity handler, while incoming messages are held until
 * the next player frame and then delivered to a component found by its object's name. Handlers and
 * recorder are global state, so each test resets the bridge at its start and end.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/bridge/JavaBridge.h"
#include "engine/core/SceneObject.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

// Keeps the text of each OnMessage call in arrival order and reports other methods as not handled
// by returning false.
class Receiver : public Component {
    KELVO_COMPONENT(Receiver)
public:
    std::vector<std::string> got;
    bool ReceiveMessage(const std::string& method, const std::string& text) override {
        if (method != "OnMessage") return false;
        got.push_back(text);
        return true;
    }
};

TEST(JavaBridge, CallsReachHandlersAndUnknownOnesThrowNamingTheClass) {
    kelvo::test::TestPlayer player;
    JavaBridge::Reset();
    std::vector<std::string> recorded;
    JavaBridge::SetRecorder([&](const std::string& target, const std::string& method, const std::vector<JavaArg>& args) {
        recorded.push_back(target + "." + method + JavaBridge::Describe(args));
    });
    JavaBridge::SetActivity([](const std::string& method, const std::vector<JavaArg>& args) -> std::string {
        if (method == "Login") return "ok";
        throw JavaException("java.lang.NoSuchMethodError: " + method);
    });
    EXPECT_EQ(JavaBridge::CallActivity("Login"), "ok");
    EXPECT_THROW(JavaBridge::CallActivity("Fly", {std::string("x"), 3}), JavaException);
    // Written as try and catch because the text of the exception is checked too. The activity
    // handler is not asked about static calls.
    try {
        JavaBridge::CallStatic("com.example.Missing", "init");
        FAIL();
    } catch (const JavaException& e) {
        EXPECT_STREQ(e.what(), "java.lang.ClassNotFoundException: com.example.Missing");
    }
    // Calls that end in an exception are recorded as well, in call order. Strings are described in
    // quotes and numbers without them.
    EXPECT_EQ(recorded, (std::vector<std::string>{"activity.Login()", "activity.Fly(\"x\", 3)", "com.example.Missing.init()"}));
    JavaBridge::Reset();
}

TEST(JavaBridge, MessagesFromAnyThreadArriveOnTheMainThreadNextFrame) {
    kelvo::test::TestPlayer player;
    JavaBridge::Reset();
    JavaBridge::SetActivity([](const std::string&, const std::vector<JavaArg>&) { return std::string(); });
    auto* receiver = SceneObject::Create("GameManager")->AddComponent<Receiver>();
    std::thread sender([] { JavaBridge::SendMessage("GameManager", "OnMessage", "{\"type\":2}"); });
    // Joining first makes sure the message has been sent, so the empty list below means it is
    // waiting for a frame.
    sender.join();
    EXPECT_TRUE(receiver->got.empty());
    player.Frame();
    EXPECT_EQ(receiver->got, std::vector<std::string>{"{\"type\":2}"});

    kelvo::test::LogCapture log;
    JavaBridge::SendMessage("Nobody", "OnMessage", "x");
    player.Frame();
    EXPECT_EQ(log.Count("SendMessage: no receiver for Nobody.OnMessage", LogType::Warning), 1);
    JavaBridge::Reset();
}

}  // namespace

// The SDK bridge's answers go to the handler the Lua host installs; the bridge never calls Lua.
#include "client/platform/SDKManager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

class SDKManagerTest : public ::testing::Test {
protected:
    // The handler is static and may hold references to a test's locals, which are already gone
    // here. Clearing it keeps later tests from calling into them.
    ~SDKManagerTest() override { SDKManager::SetMessageHandler(nullptr); }
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player;
};

TEST_F(SDKManagerTest, AnswersSentToTheManagerObjectReachTheInstalledHandler) {
    std::vector<std::string> received;
    SDKManager::SetMessageHandler([&](const std::string& msg) { received.push_back(msg); });
    // Adding the component is what makes it the Instance; the handler was installed before that,
    // since it does not belong to an object.
    auto* manager = engine::SceneObject::Create("GameManager")->AddComponent<SDKManager>();
    EXPECT_EQ(SDKManager::Instance(), manager);
    EXPECT_TRUE(manager->ReceiveMessage("OnMessage", R"({"type":2,"token":"t"})"));
    // Messages are dispatched by method name, and an unknown name returns false without reaching
    // the handler.
    EXPECT_FALSE(manager->ReceiveMessage("Other", "x"));
    EXPECT_EQ(received, std::vector<std::string>{R"({"type":2,"token":"t"})"});
}

TEST_F(SDKManagerTest, AFailingHandlerIsLoggedAndAMissingOneDropsTheAnswerVisibly) {
    auto& manager = *engine::SceneObject::Create("GameManager")->AddComponent<SDKManager>();
    SDKManager::SetMessageHandler([](const std::string&) { throw std::runtime_error("lua said no"); });
    log.Expect("SDKInterface.OnMessage : lua said no");
    // The handler's exception must not leave OnMessage; it becomes one error line with its what()
    // text.
    manager.OnMessage("login ok");
    EXPECT_EQ(log.Count("SDKInterface.OnMessage : lua said no", engine::LogType::Error), 1);

    SDKManager::SetMessageHandler(nullptr);
    manager.OnMessage("secret-token");
    // The warning says that an answer was dropped, but not what it contained.
    EXPECT_EQ(log.Count("SDKInterface.OnMessage : no handler installed", engine::LogType::Warning), 1);
    EXPECT_FALSE(log.Contains("secret-token")) << "the text may carry account data";
}

}  // namespace

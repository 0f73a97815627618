/*
 * Gives the engine's Java bridge handlers that live in this process, so calls meant for Java are
 * logged and answered here.
 */
#include "apps/client/RecordingBridge.h"

#include "client/platform/BuglyManager.h"
#include "engine/bridge/JavaBridge.h"
#include "engine/core/Log.h"
#include "client/util/ScenePaths.h"

namespace kelvo {

void RecordingBridge::Install() {
    engine::JavaBridge::SetRecorder([](const std::string& target, const std::string& method, const std::vector<engine::JavaArg>& args) {
        engine::Log::Info("bridge: " + target + "." + method + engine::JavaBridge::Describe(args));
    });
    // The account SDK's activity: every method is accepted; a login is answered like a device would.
    engine::JavaBridge::SetActivity([](const std::string& method, const std::vector<engine::JavaArg>&) -> std::string {
        // The login result travels as a separate message to the GameManager object, sent from
        // within the call. The call itself returns an empty string, as for every other method.
        if (method == "Login") engine::JavaBridge::SendMessage(kelvo::ScenePaths::GameManager, "OnMessage", "{\"type\":2,\"uid\":\"desktop\"}");
        return {};
    });
    engine::JavaBridge::RegisterClass(BuglyManager::BUGLY_UTILS_CLASS,
                                      [](const std::string&, const std::vector<engine::JavaArg>&) { return std::string(); });
}

}  // namespace kelvo

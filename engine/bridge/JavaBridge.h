#pragma once
// Stand-in for the Android side: Java classes (static methods) and the current activity (instance
// methods) are handlers registered by name. Calling a class or method that no handler provides
// throws JavaException naming it, as the real bridge would. Texts "sent to a named object" from any
// thread are queued and delivered on the main thread at the next frame.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace engine {

using JavaArg = std::variant<std::string, int32_t, bool>;

class JavaException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JavaBridge {
public:
    // A class's static methods or the activity's instance methods. Returns a text result (empty
    // for void methods); throws JavaException for a method it does not have.
    using Handler = std::function<std::string(const std::string& method, const std::vector<JavaArg>& args)>;
    // Told of every call before it is made (the player's recording bridge logs them).
    using Recorder = std::function<void(const std::string& target, const std::string& method, const std::vector<JavaArg>& args)>;

    static void RegisterClass(const std::string& className, Handler handler);
    static void UnregisterClass(const std::string& className);
    static void SetActivity(Handler handler);
    static void SetRecorder(Recorder recorder);
    static void Reset();

    // "java.lang.ClassNotFoundException: <name>" when the class is unknown.
    static std::string CallStatic(const std::string& className, const std::string& method, const std::vector<JavaArg>& args = {});
    // "java.lang.NullPointerException: no current activity" without an activity.
    static std::string CallActivity(const std::string& method, const std::vector<JavaArg>& args = {});

    // Any thread. Delivered at the next frame's platform-event phase to every component of the
    // active object named `objectName` (see Component::ReceiveMessage); unknown targets are logged.
    static void SendMessage(const std::string& objectName, const std::string& method, const std::string& text);
    // Player loop: delivers what was sent since the last call.
    static void DeliverMessages();

    // Renders arguments for logs: ("a", 3, true).
    static std::string Describe(const std::vector<JavaArg>& args);
};

}  // namespace engine

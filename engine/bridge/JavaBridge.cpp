/*
 * Routes calls to Java classes and the activity to registered handlers, and carries text messages
 * from any thread to scene objects. Calls run at once on the caller's thread, whereas messages
 * wait in a queue that a platform-event step of the player empties. One process-wide state holds
 * the handlers, the recorder and the queue.
 */
#include "engine/bridge/JavaBridge.h"

#include <map>
#include <mutex>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

namespace engine {
namespace {
// The mutex guards the handlers, the recorder and the queue. attachedPlayer is read and written
// outside it, so attaching belongs on the main thread.
struct BridgeState {
    std::mutex mutex;
    std::map<std::string, JavaBridge::Handler> classes;
    JavaBridge::Handler activity;
    JavaBridge::Recorder recorder;
    struct Message {
        std::string object, method, text;
    };
    std::vector<Message> pending;
    uint64_t attachedPlayer = 0;
};
BridgeState& B() {
    static BridgeState state;
    return state;
}

void EnsureAttached() {
    Player* player = Player::TryCurrent();
    // Comparing serials gives a new player its own delivery step and keeps repeated calls from
    // adding a second one.
    if (!player || B().attachedPlayer == player->serial()) return;
    B().attachedPlayer = player->serial();
    player->AddSystem(Phase::PlatformEvents, [] { JavaBridge::DeliverMessages(); });
}
}  // namespace

void JavaBridge::RegisterClass(const std::string& className, Handler handler) {
    EnsureAttached();
    std::lock_guard lock(B().mutex);
    B().classes[className] = std::move(handler);
}

void JavaBridge::UnregisterClass(const std::string& className) {
    std::lock_guard lock(B().mutex);
    B().classes.erase(className);
}

void JavaBridge::SetActivity(Handler handler) {
    EnsureAttached();
    std::lock_guard lock(B().mutex);
    B().activity = std::move(handler);
}

void JavaBridge::SetRecorder(Recorder recorder) {
    std::lock_guard lock(B().mutex);
    B().recorder = std::move(recorder);
}

// attachedPlayer is kept on purpose of the running player, which still has its delivery step:
// clearing it would attach another.
void JavaBridge::Reset() {
    std::lock_guard lock(B().mutex);
    B().classes.clear();
    B().activity = nullptr;
    B().recorder = nullptr;
    B().pending.clear();
}

std::string JavaBridge::CallStatic(const std::string& className, const std::string& method, const std::vector<JavaArg>& args) {
    Handler handler;
    Recorder recorder;
    {
        // Handler and recorder are copied under the lock and called after it is released. The
        // mutex is not recursive, so a handler that calls back into the bridge would otherwise
        // deadlock.
        std::lock_guard lock(B().mutex);
        recorder = B().recorder;
        auto it = B().classes.find(className);
        if (it != B().classes.end()) handler = it->second;
    }
    // Recording comes before the handler check, so calls to an unknown class are recorded too.
    if (recorder) recorder(className, method, args);
    if (!handler) throw JavaException("java.lang.ClassNotFoundException: " + className);
    return handler(method, args);
}

std::string JavaBridge::CallActivity(const std::string& method, const std::vector<JavaArg>& args) {
    Handler handler;
    Recorder recorder;
    {
        std::lock_guard lock(B().mutex);
        recorder = B().recorder;
        handler = B().activity;
    }
    if (recorder) recorder("activity", method, args);
    if (!handler) throw JavaException("java.lang.NullPointerException: no current activity");
    return handler(method, args);
}

void JavaBridge::SendMessage(const std::string& objectName, const std::string& method, const std::string& text) {
    // Other threads only queue; their text waits until a player has the delivery step.
    if (Player::IsMainThread()) EnsureAttached();
    std::lock_guard lock(B().mutex);
    B().pending.push_back({objectName, method, text});
}

void JavaBridge::DeliverMessages() {
    std::vector<BridgeState::Message> messages;
    {
        std::lock_guard lock(B().mutex);
        // Taking the whole queue at once means a message sent by a receiver waits for the next
        // delivery instead of extending this loop.
        messages.swap(B().pending);
    }
    for (auto& m : messages) {
        SceneObject* target = SceneObject::Find(m.object);
        bool handled = false;
        if (target) {
            // Index and size are read afresh each round, so a receiver that adds a component
            // leaves no stale iterator here.
            for (size_t i = 0; i < target->components().size(); ++i) {
                Component* c = target->components()[i].get();
                if (!c->IsDestroyed() && c->ReceiveMessage(m.method, m.text)) handled = true;
            }
        }
        if (!handled) Log::Warning("SendMessage: no receiver for " + m.object + "." + m.method);
    }
}

std::string JavaBridge::Describe(const std::vector<JavaArg>& args) {
    std::string out = "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        if (auto* s = std::get_if<std::string>(&args[i])) out += "\"" + *s + "\"";
        else if (auto* n = std::get_if<int32_t>(&args[i])) out += std::to_string(*n);
        else out += std::get<bool>(args[i]) ? "true" : "false";
    }
    return out + ")";
}

}  // namespace engine

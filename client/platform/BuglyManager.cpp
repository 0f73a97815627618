/*
 * Collects failures from two sources, error lines in the engine log and exceptions that reach
 * std::terminate, and hands them to a Java class as a type, a message and a stack text. Init comes
 * first: it sends the settings as JSON, hooks both sources and raises the flag without which
 * reporting and identification calls return without effect. Both paths end in PostException, the
 * uncaught one after passing through HandleException and FormatStack. A Java call that fails with
 * a standard exception becomes a log line under the "Bugly: " prefix, which the log handler skips.
 */
#include "client/platform/BuglyManager.h"

#include <algorithm>
#include <typeinfo>

#include <cxxabi.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "client/util/Settings.h"
#include "engine/bridge/JavaBridge.h"

namespace kelvo {

namespace {

std::string ToLower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The body writes only keys and values; the braces are added here. The writer escapes quotes and
// control characters, so callers pass raw text.
std::string JsonText(const std::function<void(rapidjson::Writer<rapidjson::StringBuffer>&)>& body) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    body(w);
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The handler that was in place before OnTerminate. A non-null value also tells
// _RegisterExceptionHandler that OnTerminate is already installed.
std::terminate_handler g_previousTerminate = nullptr;

[[noreturn]] void OnTerminate() {
    // std::terminate can run without an active exception, for instance when a joinable std::thread
    // is destroyed; the pointer is then null and there is nothing to report.
    if (auto current = std::current_exception()) BuglyManager::Instance()._OnUncaughtExceptionHandler(current);
    if (g_previousTerminate) g_previousTerminate();
    // A terminate handler must not return, so this covers an earlier handler that is missing or
    // comes back.
    std::abort();
}

}  // namespace

BuglyManager& BuglyManager::Instance() {
    static BuglyManager instance;
    return instance;
}

void BuglyManager::Call(const std::string& method, const std::vector<std::string>& args) {
    // Every argument travels as a string here; Buglylog makes its own Java call because its first
    // argument is an int.
    std::vector<engine::JavaArg> javaArgs(args.begin(), args.end());
    try {
        engine::JavaBridge::CallStatic(BUGLY_UTILS_CLASS, method, javaArgs);
    } catch (const std::exception& e) {
        // Keep the prefix in step with the test in _OnLogCallbackHandler. Without it a failed post
        // would log an error, which would be posted, fail and be logged again.
        engine::Log::Error(std::string("Bugly: ") + method + " failed: " + e.what());
    }
}

void BuglyManager::Init(const std::string& channel, bool enableCatchAnrTrace, bool enableRecordAnrMainStatck, const std::string& buglyAppid,
                        bool buglyDebugMode, int buglyInitDelay) {
    if (_isInitialized) return;
    std::string json = JsonText([&](auto& w) {
        w.Key("AppChannel");
        w.String(channel.c_str(), static_cast<rapidjson::SizeType>(channel.size()));
        w.Key("EnableCatchAnrTrace");
        w.Bool(enableCatchAnrTrace);
        w.Key("EnableRecordAnrMainStack");
        w.Bool(enableRecordAnrMainStatck);
        w.Key("AppId");
        w.String(buglyAppid.c_str(), static_cast<rapidjson::SizeType>(buglyAppid.size()));
        w.Key("isDebug");
        w.Bool(buglyDebugMode);
        // -1 leaves the key out of the JSON; any other value, 0 included, is sent.
        if (buglyInitDelay != -1) {
            w.Key("AppReportDelay");
            w.Int(buglyInitDelay);
        }
    });
    Call("Init", {json});
    try {
        _RegisterExceptionHandler();
    } catch (...) {
    }
    // Set last, so lines logged while the handlers are being registered are not reported. It is
    // reached even when the registration throws.
    _isInitialized = true;
}

void BuglyManager::_RegisterExceptionHandler() {
    if (!m_logHandle)
        m_logHandle = engine::Log::Subscribe([this](const std::string& condition, const std::string& trace, engine::LogType type) {
            _OnLogCallbackHandler(condition, trace, type);
        });
    // Installed once per process: a second set_terminate would return OnTerminate itself as the
    // previous handler, and OnTerminate would then call itself without end.
    if (!g_previousTerminate) g_previousTerminate = std::set_terminate(OnTerminate);
}

void BuglyManager::SetUserId(const std::string& uid) {
    if (_isInitialized) Call("setUserId", {uid});
}
void BuglyManager::SetDeviceId(const std::string& deviceID) {
    if (_isInitialized) Call("setDeviceId", {deviceID});
}
void BuglyManager::SetAllThreadStackEnable(bool crashEnable, bool anrEnable) {
    if (!_isInitialized) return;
    Call("setAllThreadStackEnable", {JsonText([&](auto& w) {
             w.Key("crashEnable");
             w.Bool(crashEnable);
             w.Key("anrEnable");
             w.Bool(anrEnable);
         })});
}
void BuglyManager::SetAllThreadStackEnable(const std::string& userkey, const std::string& uservalue) {
    if (!_isInitialized) return;
    Call("putUserData", {JsonText([&](auto& w) {
             w.Key("userkey");
             w.String(userkey.c_str(), static_cast<rapidjson::SizeType>(userkey.size()));
             w.Key("uservalue");
             w.String(uservalue.c_str(), static_cast<rapidjson::SizeType>(uservalue.size()));
         })});
}
void BuglyManager::SetIsDevelopmentDevice() {
    if (_isInitialized) Call("setIsDevelopmentDevice", {});
}
void BuglyManager::SetbuglylogCache() {
    if (_isInitialized) Call("setbuglylogCache", {});
}
void BuglyManager::Buglylog(int logtype, const std::string& tag, const std::string& log) {
    if (!_isInitialized) return;
    try {
        engine::JavaBridge::CallStatic(BUGLY_UTILS_CLASS, "buglylog", {logtype, tag, log});
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("Bugly: buglylog failed: ") + e.what());
    }
}
void BuglyManager::PostException(const std::string& errorType, const std::string& errorMsg, const std::string& errorStack) {
    if (_isInitialized) Call("postException", {errorType, errorMsg, errorStack});
}
// Reaches Java even before Init, unlike the calls above that test the flag.
void BuglyManager::TestJavaCrash() { Call("testJavaCrash", {}); }

void BuglyManager::_OnLogCallbackHandler(const std::string& condition, const std::string& stackTrace, engine::LogType type) {
    if (!_isInitialized) return;
    if (type != engine::LogType::Exception && type != engine::LogType::Error) return;
    // Our own failure lines must not feed back into the reporter.
    if (condition.rfind("Bugly: ", 0) == 0) return;
    auto settings = Settings::Current();
    std::string errorType, message;
    try {
        if (type == engine::LogType::Exception) {
            // Splits at the first colon: "IOError: disk: full" gives the type "IOError" and the
            // message " disk: full", leading space kept. With no colon, or one at position 0, the
            // whole line becomes the message under the configured tag.
            auto colon = condition.find(':');
            if (colon != std::string::npos && colon > 0) {
                errorType = condition.substr(0, colon);
                message = condition.substr(colon + 1);
            } else {
                errorType = settings->crashReport.exceptionTag;
                message = condition;
            }
        } else if (condition.rfind("LuaLogError", 0) == 0) {
            // Both this prefix and "ServerError" below are 11 characters long, hence the substr:
            // "LuaLogError: nil value" posts ": nil value".
            errorType = "LuaLogError";
            message = condition.substr(11);
        } else if (condition.rfind("ServerError", 0) == 0) {
            errorType = "ServerError";
            message = condition.substr(11);
        } else {
            errorType = settings->crashReport.errorTag;
            message = condition;
        }
    } catch (...) {
        // The classification may have stopped half way, so both values are set afresh and the line
        // goes out whole.
        errorType = settings->crashReport.fallbackPrefix + engine::LogTypeName(type);
        message = condition;
    }
    PostException(errorType, message, stackTrace);
}

namespace {

// The reporter's own frames and the runtime's between the throw and the terminate handler: never
// the code that failed.
bool IsReportingFrame(const BuglyStackFrame& frame) {
    static const char* const kMethods[] = {"__cxa_throw", "__cxa_rethrow", "terminate", "__terminate", "OnTerminate",
                                           "_Unwind_RaiseException", "_Unwind_Resume_or_Rethrow", "rethrow_exception"};
    // The type test also accepts longer names that begin with __cxxabiv1, while the method names
    // below must match in full.
    if (frame.declaringType == "BuglyManager" || frame.declaringType.rfind("__cxxabiv1", 0) == 0) return true;
    for (const char* method : kMethods)
        if (frame.method == method) return true;
    return false;
}

}  // namespace

void BuglyManager::_OnUncaughtExceptionHandler(std::exception_ptr exception) {
    if (!_isInitialized || !exception) return;
    // A failure while reporting is swallowed, so that OnTerminate can still go on to the earlier
    // handler.
    try {
        BuglyException info;
        const void* object = nullptr;
        // Both pointers stay valid after the inner handlers end: the exception parameter keeps the
        // object alive, and type_info objects last as long as the program.
        const std::type_info* type = nullptr;
        try {
            // An exception_ptr cannot be inspected directly, so it is rethrown and sorted by the
            // handlers below.
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            // The dynamic type and the most-derived object, whatever base the handler names.
            type = &typeid(e);
            object = dynamic_cast<const void*>(&e);
            info.message = e.what();
        } catch (...) {
            // Something not derived from std::exception, such as a thrown int: it offers no text,
            // and its type can be asked for only while it is being handled.
            type = abi::__cxa_current_exception_type();
        }
        info.typeName = type ? engine::StackTrace::TypeName(*type) : std::string("unknown exception");
        // Where it was thrown. Without a recorded throw (an exception made without throwing it),
        // the stack here is the best there is: in a terminate handler nothing has been unwound yet.
        info.frames = engine::StackTrace::ThrownFrom(object, object ? nullptr : type);
        if (info.frames.empty()) {
            info.frames = engine::StackTrace::Capture();
            // Everything up to the outermost reporting or runtime frame goes.
            auto last = std::find_if(info.frames.rbegin(), info.frames.rend(), IsReportingFrame);
            // base() points one past the frame found. In [Capture, OnTerminate, terminate, Load,
            // main] the search from the back stops at terminate, leaving [Load, main]. Without a
            // match base() equals begin() and nothing is erased.
            info.frames.erase(info.frames.begin(), last.base());
        }
        // The error type posted is the fixed "Uncaught Exception"; the exception's own type leads
        // the message, the way exception log lines carry it ("Type: text").
        info.message = info.message.empty() ? info.typeName : info.typeName + ": " + info.message;
        HandleException("Uncaught Exception", "", &info);
    } catch (...) {
#ifndef NDEBUG
        engine::Log::Info("Bugly: Failed to report Uncaught Exception");
#endif
    }
}

std::string BuglyManager::FormatStack(const std::vector<BuglyStackFrame>& frames) {
    std::string out;
    for (const auto& frame : frames) {
        // A finished line reads "Foo.bar (int x) (at /Assets/a.lua:5)"; without parameters or a
        // known file it is "Foo.bar () ".
        out += frame.declaringType + "." + frame.method;
        if (frame.parameters.empty()) {
            out += " () ";
        } else {
            out += " (";
            for (size_t i = 0; i < frame.parameters.size(); ++i) {
                if (i) out += ", ";
                out += frame.parameters[i].first + " " + frame.parameters[i].second;
            }
            out += ") ";
        }
        if (!frame.fileName.empty() && ToLower(frame.fileName) != "unknown") {
            std::string path = frame.fileName;
            std::replace(path.begin(), path.end(), '\\', '/');
            // The search runs on a lowered copy of the same length, so its positions fit path and
            // the original casing is printed: "C:\p\Assets\a.lua" is cut to "/Assets/a.lua".
            std::string lower = ToLower(path);
            auto at = lower.find("/assets/");
            // Catches a relative "Assets/a.lua", which is found at 0 and therefore stays uncut.
            if (at == std::string::npos) at = lower.find("assets/");
            if (at != std::string::npos && at > 0) path = path.substr(at);
            out += "(at " + path + ":" + std::to_string(frame.line) + ")";
        }
        out += "\n";
    }
    return out;
}

void BuglyManager::HandleException(const std::string& errorType, const std::string& message, const BuglyException* e) {
    if (!e || !_isInitialized) return;
    // The exception's own type is used when the caller names none.
    std::string type = errorType.empty() ? e->typeName : errorType;
    std::string text = e->message;
    // The caller's text follows the exception's: "timeout" with "retry 2" gives "timeout", a line
    // break and "***retry 2".
    if (!message.empty()) text = e->message + "\n***" + message;
    std::string stack;
    if (e->framesUnreadable) {
        stack = e->stackTrace;
    } else {
        stack = FormatStack(e->frames);
    }
    PostException(type, text, stack);
}

void BuglyManager::ResetForTests() {
    if (m_logHandle) engine::Log::Unsubscribe(m_logHandle);
    // 0 means not subscribed, so the next Init subscribes again. OnTerminate stays installed, but
    // with the flag cleared its report returns at once.
    m_logHandle = 0;
    _isInitialized = false;
}

}  // namespace kelvo

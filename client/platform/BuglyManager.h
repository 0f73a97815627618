#pragma once
// Client side of the crash-report bridge ("com.tavo.common.BuglyUtils" on the Java side):
// initialises the service once, forwards identification and custom data, classifies error lines
// of the engine log and uncaught exceptions, formats their stack traces and posts them.
// Posting happens at once on whatever thread logged; the handlers hold no state but the flag.
#include <exception>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/StackTrace.h"

namespace kelvo {

// One frame of a captured stack: the method, its declaring type and parameters, and where it is.
using BuglyStackFrame = engine::StackFrame;

// What the reporter knows of an exception.
struct BuglyException {
    std::string typeName;
    std::string message;
    std::vector<BuglyStackFrame> frames;  // top frame first
    std::string stackTrace;               // the exception's own stack text
    bool framesUnreadable = false;        // reading the frames fails (the own stack text is used)
};

class BuglyManager {
public:
    static constexpr const char* BUGLY_UTILS_CLASS = "com.tavo.common.BuglyUtils";

    static BuglyManager& Instance();

    bool IsInitialized() const { return _isInitialized; }

    void Init(const std::string& channel, bool enableCatchAnrTrace, bool enableRecordAnrMainStatck, const std::string& buglyAppid,
              bool buglyDebugMode, int buglyInitDelay);
    void SetUserId(const std::string& uid);
    void SetDeviceId(const std::string& deviceID);
    void SetAllThreadStackEnable(bool crashEnable, bool anrEnable);
    void SetAllThreadStackEnable(const std::string& userkey, const std::string& uservalue);
    void SetIsDevelopmentDevice();
    void SetbuglylogCache();
    void Buglylog(int logtype, const std::string& tag, const std::string& log);
    void PostException(const std::string& errorType, const std::string& errorMsg, const std::string& errorStack);
    void TestJavaCrash();

    // Log-stream and uncaught-exception handlers (registered by Init).
    void _OnLogCallbackHandler(const std::string& condition, const std::string& stackTrace, engine::LogType type);
    void _OnUncaughtExceptionHandler(std::exception_ptr exception);
    void HandleException(const std::string& errorType, const std::string& message, const BuglyException* e);
    // The stack text of HandleException: one line per frame, top first.
    static std::string FormatStack(const std::vector<BuglyStackFrame>& frames);

    // Back to the uninitialised state (tests): unsubscribes from the log.
    void ResetForTests();

private:
    BuglyManager() = default;
    void Call(const std::string& method, const std::vector<std::string>& args);
    void _RegisterExceptionHandler();

    bool _isInitialized = false;
    int m_logHandle = 0;
};

}  // namespace kelvo

#pragma once
// The engine log stream: levels, subscribers, sinks. Safe to call from any thread; subscribers run
// on the thread that logged, under no lock of ours (they may log again).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogType : int32_t { Log = 0, Warning = 1, Error = 2, Exception = 3, Assert = 4 };

const char* LogTypeName(LogType type);

class Log {
public:
    // condition, stack trace text (may be empty), type
    using Subscriber = std::function<void(const std::string& condition, const std::string& stackTrace, LogType type)>;

    static void Info(std::string_view message);
    static void Warning(std::string_view message);
    static void Error(std::string_view message);
    static void Exception(std::string_view message, std::string_view stackTrace = {});
    static void Assert(std::string_view message);
    static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

    // Returns a handle for Unsubscribe. Subscribers are told of every line while the log is enabled.
    static int Subscribe(Subscriber subscriber);
    static void Unsubscribe(int handle);

    static void SetEnabled(bool enabled);
    static bool Enabled();

    // Sinks. stderr is on by default; KELVO_LOG_QUIET=1 in the environment turns it off at start.
    static void SetStderrSink(bool on);
    // Appends every line to the file (created when missing). An empty path closes the file sink.
    static bool SetFileSink(const std::string& path);
};

}  // namespace engine

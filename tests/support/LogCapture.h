#pragma once
// Captures the engine log for one test. Error, exception and assert lines that the test did not
// declare with Expect() fail the test when the capture ends.
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Log.h"

namespace kelvo::test {

struct LogLine {
    std::string text;
    std::string stackTrace;
    engine::LogType type;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Declares that error-level lines containing `fragment` are expected (any number of them).
    void Expect(std::string fragment);
    // Lines captured so far, all levels.
    std::vector<LogLine> Lines() const;
    // Number of lines whose text contains `fragment` (of the given type, or any type).
    int Count(const std::string& fragment) const;
    int Count(const std::string& fragment, engine::LogType type) const;
    bool Contains(const std::string& fragment) const { return Count(fragment) > 0; }
    // Texts of all lines, one per line, for failure messages.
    std::string Dump() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines;
    std::vector<std::string> m_expected;
    int m_handle = 0;
};

}  // namespace kelvo::test

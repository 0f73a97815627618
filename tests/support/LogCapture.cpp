/*
 * Collects engine log lines through one subscription into m_lines, which the query methods read
 * and the destructor judges. The callback and the methods share m_mutex, so lines can arrive from
 * another thread while a test queries. Matching waits for the destructor, so Expect() may come
 * before or after the line it covers.
 */
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace kelvo::test {

LogCapture::LogCapture() {
    m_handle = engine::Log::Subscribe([this](const std::string& text, const std::string& trace, engine::LogType type) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back({text, trace, type});
    });
}

LogCapture::~LogCapture() {
    engine::Log::Unsubscribe(m_handle);
    std::lock_guard lock(m_mutex);
    for (const auto& line : m_lines) {
        // Log and Warning lines pass unchecked; other types need one matching fragment, so
        // Expect("timeout") covers "read timeout on /a".
        if (line.type == engine::LogType::Log || line.type == engine::LogType::Warning) continue;
        bool expected = false;
        for (const auto& fragment : m_expected) expected = expected || line.text.find(fragment) != std::string::npos;
        if (!expected) ADD_FAILURE() << "unexpected " << engine::LogTypeName(line.type) << " in the log: " << line.text;
    }
}

void LogCapture::Expect(std::string fragment) {
    std::lock_guard lock(m_mutex);
    m_expected.push_back(std::move(fragment));
}

std::vector<LogLine> LogCapture::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

int LogCapture::Count(const std::string& fragment) const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    // The comparison adds 0 or 1, so a line holding the fragment twice counts once.
    for (const auto& line : m_lines) n += line.text.find(fragment) != std::string::npos;
    return n;
}

int LogCapture::Count(const std::string& fragment, engine::LogType type) const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& line : m_lines) n += line.type == type && line.text.find(fragment) != std::string::npos;
    return n;
}

std::string LogCapture::Dump() const {
    std::lock_guard lock(m_mutex);
    std::string out;
    for (const auto& line : m_lines) out += std::string("[") + engine::LogTypeName(line.type) + "] " + line.text + "\n";
    return out;
}

// Errors dropped here are no longer judged at the end; the expected fragments stay.
void LogCapture::Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

}  // namespace kelvo::test

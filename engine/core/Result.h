#pragma once
// The outcome of an operation that can fail: its value, or the reason it failed. This is the one
// convention of engine and client for such operations (file replacement, the download check, the
// package check, URL parsing, ...); exceptions remain only where a caller's contract throws (the
// resource list's and the manifest's readers).
//
//   engine::Result<Url> Parse(const std::string& text);   // return value, or engine::Fail("why")
//   if (auto url = Parse(text)) Use(*url); else Log(url.reason());
//
// The reason is a sentence for a log line or the player, without the room's tag; a failure always
// has one (an empty reason is replaced by "failed"). Values only: a Result holds no reference, so
// it may be kept, moved to another thread or returned from a worker like any value.
#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace engine {

// A failure on its way into a Result of any type.
struct Failure {
    std::string reason;
};

inline Failure Fail(std::string reason) { return Failure{reason.empty() ? std::string("failed") : std::move(reason)}; }

template <class T = void>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_reason(std::move(failure.reason)) {
        if (m_reason.empty()) m_reason = "failed";
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    T& value() & {
        assert(ok());
        return *m_value;
    }
    const T& value() const& {
        assert(ok());
        return *m_value;
    }
    T&& value() && {
        assert(ok());
        return std::move(*m_value);
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // The value, or `fallback` after a failure.
    T value_or(T fallback) const& { return ok() ? *m_value : std::move(fallback); }
    T value_or(T fallback) && { return ok() ? std::move(*m_value) : std::move(fallback); }

    // Why it failed; empty when ok().
    const std::string& reason() const { return m_reason; }

private:
    std::optional<T> m_value;
    std::string m_reason;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failed(true), m_reason(std::move(failure.reason)) {
        if (m_reason.empty()) m_reason = "failed";
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // Why it failed; empty when ok().
    const std::string& reason() const { return m_reason; }

private:
    bool m_failed = false;
    std::string m_reason;
};

// Success of an operation without a value.
inline Result<void> Ok() { return {}; }

}  // namespace engine

#pragma once
// Where the player loop reads the time. The player uses the system clock; tests use a manual
// clock that only moves when they say so.
#include <chrono>

namespace engine {

class IClock {
public:
    virtual ~IClock() = default;
    // Seconds since an arbitrary fixed origin; never decreases.
    virtual double Now() const = 0;
};

class SystemClock final : public IClock {
public:
    SystemClock() : m_origin(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_origin).count();
    }

private:
    std::chrono::steady_clock::time_point m_origin;
};

class ManualClock final : public IClock {
public:
    double Now() const override { return m_now; }
    void Advance(double seconds) { m_now += seconds; }
    void Set(double seconds) { m_now = seconds; }

private:
    double m_now = 0.0;
};

}  // namespace engine

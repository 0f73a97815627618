#pragma once
// Where the network layer starts and stops its named debug timers ("NetStream.OnRead"). Until the
// diagnostics install a timer service, the calls do nothing. Main thread.
#include <functional>
#include <string>
#include <utility>

namespace kelvo {

class NetDebugTimer {
public:
    struct Service {
        std::function<void(const std::string& name)> start;
        // Stops the timer with the default report threshold.
        std::function<void(const std::string& name)> stop;
    };
    static void Install(Service service) { s_service = std::move(service); }
    static void Start(const std::string& name) {
        if (s_service.start) s_service.start(name);
    }
    static void Stop(const std::string& name) {
        if (s_service.stop) s_service.stop(name);
    }

    // Starts a timer and stops it when the scope ends, on every path out of it.
    class Scope {
    public:
        explicit Scope(std::string name) : m_name(std::move(name)) { Start(m_name); }
        ~Scope() { Stop(m_name); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::string m_name;
    };

private:
    static inline Service s_service;
};

}  // namespace kelvo

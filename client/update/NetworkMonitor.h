#pragma once
// Watches the platform's internet reachability for the hot update. A component on the object
// "Downloader": every 0.5 s of time since the scene loaded it samples the reachability and calls
// its listener when the value differs from the previous sample (the first sample is taken when the
// component starts, so starting is never reported as a change). Main thread only.
#include "engine/core/Application.h"
#include "engine/core/Component.h"

namespace kelvo {

class INetworkMonitorListener {
public:
    virtual ~INetworkMonitorListener() = default;
    // Spelled so deliberately: Lua hot patches implement the listener under this name.
    virtual void OnReachablityChanged(engine::NetworkReachability reachability) = 0;
};

class NetworkMonitor : public engine::Component {
    KELVO_COMPONENT(NetworkMonitor)
public:
    static constexpr double kSampleInterval = 0.5;

    // Not owned; the listener removes itself (or destroys this component) before it goes away.
    INetworkMonitorListener* listener = nullptr;

    void Start() override;
    void Update() override;
    uint32_t WantedCallbacks() const override { return kUpdate; }

    engine::NetworkReachability reachability() const { return m_last; }
    // Time since the scene loaded at which the next sample is due.
    double nextSample() const { return m_nextSample; }

private:
    engine::NetworkReachability m_last = engine::NetworkReachability::NotReachable;
    double m_nextSample = 0;
};

}  // namespace kelvo

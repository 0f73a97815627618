/*
 * Polls the reachability at a fixed interval and reports only differences from the last sample to
 * the listener.
 */
#include "client/update/NetworkMonitor.h"

#include "engine/core/Time.h"

namespace kelvo {

void NetworkMonitor::Start() {
    m_last = engine::Application::internetReachability();
    m_nextSample = engine::Time::timeSinceLevelLoad() + kSampleInterval;
}

void NetworkMonitor::Update() {
    const double now = engine::Time::timeSinceLevelLoad();
    // A scene load resets the time base; sample again from there.
    if (now + kSampleInterval < m_nextSample) m_nextSample = now;
    if (now < m_nextSample) return;
    m_nextSample = now + kSampleInterval;
    const engine::NetworkReachability current = engine::Application::internetReachability();
    if (current == m_last) return;
    // Stored before the call, so a listener that reads reachability() gets the new value; with no
    // listener the change is still taken in.
    m_last = current;
    if (listener) listener->OnReachablityChanged(current);
}

}  // namespace kelvo

/*
 * Keeps the engine's internet reachability in step with the first word of a text file. The
 * constructor adds a player system that calls Poll once the read interval has passed on the
 * real-time clock, and the destructor removes it, because its lambda holds this object. Poll
 * passes on changes only.
 */
#include "apps/client/ReachabilityFile.h"

#include <fstream>
#include <utility>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"

namespace kelvo {

namespace {
constexpr double kReadInterval = 0.1;
}

ReachabilityFile::ReachabilityFile(engine::Player& player, std::string path) : m_player(player), m_path(std::move(path)) {
    m_system = player.AddSystem(engine::Phase::PlatformEvents, [this] {
        const double now = engine::Time::realtimeSinceStartup();
        if (now < m_nextRead) return;
        m_nextRead = now + kReadInterval;
        Poll();
    });
}

ReachabilityFile::~ReachabilityFile() { m_player.RemoveSystem(m_system); }

void ReachabilityFile::Poll() {
    std::string word;
    {
        std::ifstream in(m_path);
        in >> word;
    }
    // A missing or empty file leaves word empty, which counts as reachable. The match is exact, so
    // "None" does too.
    const bool reachable = word != "none";
    if (reachable == m_reachable) return;
    m_reachable = reachable;
    engine::Application::SetInternetReachability(reachable ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                                           : engine::NetworkReachability::NotReachable);
    engine::Log::Info(reachable ? "network: back" : "network: lost (" + m_path + " says none)");
}

}  // namespace kelvo

#include "client/diagnostics/LogManager.h"

#include <charconv>

#include "engine/core/Player.h"
#include "engine/core/Time.h"

namespace kelvo {

LogManager& LogManager::getInstance() {
    static LogManager* instance = new LogManager();  // never destroyed: workers may post during exit
    return *instance;
}

std::string LogManager::SecondsText(double seconds) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(seconds));
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

void LogManager::showLog(std::string_view str) {
    // Off the main thread, or with no player, there is no clock to read: the stamp is 0.
    const double now = engine::Player::TryCurrent() && engine::Player::IsMainThread() ? engine::Time::realtimeSinceStartup() : 0.0;
    std::string text;
    text.reserve(str.size() + 24);
    text.append(str).append(" Time: ").append(SecondsText(now));
    list.Append(std::move(text));
}

}  // namespace kelvo

#pragma once
// The list of messages the Lua game posts for the log window (its "ShowLog" page): the newest 100,
// each stamped with the real time since start-up. Single instance.
//
// Threads: showLog may be called from any thread (the list is a BoundedLog); mHttpLogCache is the
// Lua game's and main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "client/diagnostics/BoundedLog.h"

namespace kelvo {

class LogManager {
public:
    static constexpr size_t kMaxMessages = 100;

    static LogManager& getInstance();

    // Oldest first, at most 100.
    BoundedLog list{kMaxMessages};
    std::map<std::string, int64_t> mHttpLogCache;
    int64_t cacheTime = 300000000;

    // Appends `str` + " Time: " + the real time since start-up in seconds; past 100 messages the
    // oldest goes. The time is the running player's clock, read on the main thread; a message from
    // another thread (or with no player) is stamped 0.
    void showLog(std::string_view str);
    void clearLogCache() { mHttpLogCache.clear(); }

    // How a number of seconds is written in the texts of the diagnostics: the shortest form that
    // reads back as the same single-precision value ("1.5", "0.016666668", "3").
    static std::string SecondsText(double seconds);
};

}  // namespace kelvo

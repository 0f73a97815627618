#pragma once
// "Warn once and skip": a broken input (a missing pass, a destroyed target, a picture that is not
// in any pack) is logged the first time it is met and the work it spoils is skipped, every frame,
// without another line. Keys say what was broken and where ("pass:<shader>:<n>", "sprite:<name>"),
// so one bad input does not hide another. One instance per owner (the renderer, a graphic); not
// thread-safe: the owner's thread only.
#include <set>
#include <string>
#include <utility>

#include "engine/core/Log.h"

namespace engine {

class WarnOnce {
public:
    struct Warning {
        std::string key;
        std::string text;
    };

    // Logs `text` as a warning unless `key` was warned about before; true when it logged.
    bool Once(const std::string& key, const std::string& text) {
        if (!Remember(key)) return false;
        Log::Warning(text);
        return true;
    }

    // The guard of an expected-vs-actual branch, so the branch stays one line:
    //     if (!warnings.Expect(pass != nullptr, [&] { return WarnOnce::Warning{key, text}; })) return;
    // True when `expected` holds; otherwise warns once with what `describe` returns (built only
    // then) and answers false: the caller skips.
    template <class Describe>
    bool Expect(bool expected, Describe&& describe) {
        if (expected) [[likely]]
            return true;
        Warning w = std::forward<Describe>(describe)();
        Once(w.key, w.text);
        return false;
    }

    // True the first time `key` is seen, for a caller that builds its text only when it will log.
    bool Remember(const std::string& key) { return m_warned.insert(key).second; }

    // Forgets every key: the next broken input is reported again (after a reload, a new source).
    void Reset() { m_warned.clear(); }

private:
    std::set<std::string> m_warned;
};

}  // namespace engine

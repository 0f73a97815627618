#pragma once
// Internal to engine/render. The renderer's "warn once and skip": a broken input (a missing pass,
// a destroyed target, a mesh that does not validate) is logged the first time it is met and the
// draw or command is skipped, every frame, without another line. Keys say what was broken and
// where ("pass:<shader>:<n>"), so one bad material does not hide another. Main thread.
#include <set>
#include <string>
#include <utility>

#include "engine/core/Log.h"

namespace engine::detail {

class RenderWarnings {
public:
    struct Warning {
        std::string key;
        std::string text;
    };

    // Logs `text` as a warning unless `key` was warned about before.
    void Once(const std::string& key, const std::string& text) {
        if (m_warned.insert(key).second) Log::Warning(text);
    }

    // The guard of an expected-vs-actual branch, so the branch stays one line:
    //     if (!warnings.Expect(pass != nullptr, [&] { return Warning{key, text}; })) return;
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

private:
    std::set<std::string> m_warned;
};

}  // namespace engine::detail

// Callback lists while their listeners change them: what runs in the Invoke that is under way and
// what waits for the next one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ui/UiEvent.h"

namespace {

using engine::UiEvent;

TEST(UiEvent, ListenersChangingTheListDuringAnInvoke) {
    UiEvent<int> event;
    std::string calls;
    UiEvent<int>::Id b = 0, c = 0, self = 0;
    event.AddListener([&](int v) {
        calls += "a" + std::to_string(v);
        event.RemoveListener(c);  // not run yet: skipped
        event.AddListener([&](int w) { calls += "n" + std::to_string(w); });  // waits for the next Invoke
    });
    b = event.AddListener([&](int v) { calls += "b" + std::to_string(v); });
    c = event.AddListener([&](int v) { calls += "c" + std::to_string(v); });
    self = event.AddListener([&](int v) {
        calls += "s" + std::to_string(v);
        event.RemoveListener(self);  // its own removal while it runs
    });
    event.Invoke(1);
    EXPECT_EQ(calls, "a1b1s1");
    calls.clear();
    event.RemoveListener(b);
    event.Invoke(2);
    // The first listener adds another each time; the one it added in the last Invoke runs now.
    EXPECT_EQ(calls, "a2n2");
    EXPECT_EQ(event.listenerCount(), 3u);
}

TEST(UiEvent, ClearingTheListSkipsTheListenersNotRunYet) {
    UiEvent<> cleared;
    int after = 0;
    cleared.AddListener([&] { cleared.RemoveAllListeners(); });
    cleared.AddListener([&] { ++after; });
    cleared.Invoke();
    EXPECT_EQ(after, 0);
    EXPECT_EQ(cleared.listenerCount(), 0u);
}

}  // namespace

#pragma once
// Long scripted replays of touches injected into engine::Input on the manual clock, so the ray
// casts, the drag threshold and the click rules of the event system really run. The regular suite
// runs them at a few thousand touches (ScriptedInputTest.cpp); the soak (label slow) at the counts
// the goals name (ScriptedInputSoak.cpp).
#include <map>
#include <string>

#include "tests/client/ui/ListsFixture.h"

namespace kelvo::test {

class ScriptedInputTest : public ListsTest {
protected:
    // `count` gestures over buttons, a recycling bag of button cells and a list of cells that listen
    // through EventTriggerListener: a tap that stays within the drag threshold clicks exactly once,
    // a drag beyond it inside a scroll view clicks nothing, and with a blocking overlay up nothing
    // is clicked, also with two fingers down at once.
    void RunGestures(int count);
    // `count` random taps on the guide mask with canClick set, its target moving every 500: every
    // tap inside the highlight reaches the target, none outside reaches anything.
    void RunGuideTaps(int count);

    // Counts every click by the object it landed on.
    std::function<void()> Counter(engine::SceneObject* o);
    int TotalClicks() const;
    std::map<std::string, int> clicks;
};

}  // namespace kelvo::test

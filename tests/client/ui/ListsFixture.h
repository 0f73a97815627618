#pragma once
// A screen for the recycling lists and the widgets that take touches: the widget fixture with a
// ray caster on its canvas and an event system, touches injected into engine::Input one frame
// each, a font, and scroll views with a content and an inactive cell template made on the spot.
#include <memory>
#include <string>
#include <vector>

#include "client/ui/CircularScrollViewDirection.h"
#include "client/ui/TextEx.h"
#include "engine/core/Input.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiRect.h"
#include "tests/client/ui/WidgetsFixture.h"

namespace kelvo::test {

std::shared_ptr<engine::TextFont> ListFont();

struct ScrollParts {
    engine::SceneObject* view = nullptr;
    engine::ScrollRect* scroll = nullptr;
    engine::UiRect* content = nullptr;
};

class ListsTest : public WidgetsTest {
protected:
    ListsTest();
    ~ListsTest() override;

    // A scroll view of `size` centred on the screen (which is 1000 x 500, origin bottom-left),
    // scrolling along `direction` only, with a mask and a content child (no inertia, clamped).
    ScrollParts MakeScroll(engine::Vector2 size, CircularScrollView::e_Direction direction, engine::SceneObject* parent = nullptr);
    // An inactive cell template of `size` under `parent` with an image; with `text`, a TextEx child
    // "Label" filling it (font size 16, wrapping) and a DynamicTextItem measuring its height.
    engine::SceneObject* MakeCell(engine::SceneObject* parent, const std::string& name, engine::Vector2 size, bool text = false);

    void Touch(engine::Vector2 p, engine::TouchPhase phase, int finger = 0);
    // Down at `from`, `steps` moves to `to` (one frame each), then up there.
    void Swipe(engine::Vector2 from, engine::Vector2 to, int steps, int finger = 0);
    void Tap(engine::Vector2 p, int finger = 0);

    engine::EventSystem* events = nullptr;
};

}  // namespace kelvo::test

/*
 * SetUp builds a canvas and an event system for each test and runs one frame. Tests then hang
 * rectangles under canvasObject, change them and run frames to see the result, while Touch and
 * Swipe feed Input and run their own frames. Input and Screen are static state that outlives a
 * test, so SetUp puts both back to a known start. A derived fixture that overrides SetUp or
 * TearDown must call the one here.
 */
#pragma once
// A screen for UI tests: a manual-clock player, a 1000 x 500 screen, an overlay canvas with a ray
// caster and an event system, and helpers to place rectangles and touch the screen.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/Input.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Sprite.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiUpdate.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace uitest {

using namespace engine;

// `size` is a size delta: it equals the rectangle's size only where the anchors coincide. Anchors
// {0, 0} to {1, 1} with {-20, -10} on the 1000 x 500 canvas give 980 x 490.
inline SceneObject* Place(SceneObject* parent, const std::string& name, Vector2 size, Vector2 pos = {},
                         Vector2 anchorMin = {0.5f, 0.5f}, Vector2 anchorMax = {0.5f, 0.5f}, Vector2 pivot = {0.5f, 0.5f}) {
    SceneObject* o = SceneObject::Create(name, parent);
    auto* r = o->AddComponent<UiRect>();
    r->SetAnchors(anchorMin, anchorMax);
    r->SetPivot(pivot);
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(pos);
    return o;
}

// A file that can't be opened gives an empty string, not null.
inline std::shared_ptr<const std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return std::make_shared<const std::string>(s.str());
}

inline std::shared_ptr<Texture2D> SolidTexture(int w, int h, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255) {
    // Widened before multiplying, so large sizes don't overflow int.
    auto px = std::make_shared<std::vector<uint8_t>>(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px->size(); i += 4) {
        (*px)[i] = r;
        (*px)[i + 1] = g;
        (*px)[i + 2] = b;
        (*px)[i + 3] = 255;
    }
    return std::make_shared<Texture2D>("solid", w, h, px);
}

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterUiComponents();
        Screen::SetSize(1000, 500);
        Input::Reset();
        canvasObject = SceneObject::Create("Canvas");
        canvas = canvasObject->AddComponent<Canvas>();
        canvasObject->AddComponent<GraphicRaycaster>();
        SceneObject* es = SceneObject::Create("EventSystem");
        events = es->AddComponent<EventSystem>();
        player.Frame();
    }
    void TearDown() override { Input::Reset(); }

    void Touch(Vector2 p, TouchPhase phase, int finger = 0) {
        // Qualified because the method's own name hides the type here.
        engine::Touch t;
        t.fingerId = finger;
        t.position = p;
        t.phase = phase;
        Input::InjectTouch(t);
        // One frame per call, so successive phases land on separate frames.
        player.Frame();
    }
    // Down at `from`, `steps` moves to `to`, then up there.
    void Swipe(Vector2 from, Vector2 to, int steps) {
        Touch(from, TouchPhase::Began);
        for (int i = 1; i <= steps; ++i) {
            // Four steps give 0.25, 0.5, 0.75 and 1, so the last move already reaches `to`; zero
            // steps skip the loop and its division.
            float k = float(i) / float(steps);
            Touch({from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k}, TouchPhase::Moved);
        }
        Touch(to, TouchPhase::Ended);
    }

    // Declared before the player, so it is destroyed after it.
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{engine::AsyncMode::Inline};
    SceneObject* canvasObject = nullptr;
    Canvas* canvas = nullptr;
    EventSystem* events = nullptr;
};

}  // namespace uitest

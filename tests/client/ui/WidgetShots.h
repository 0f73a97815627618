#pragma once
// Offscreen-GL pictures of widgets for the tests of this folder: the process's one hidden 320 x 240
// window (tests/engine/ui/UiWindow.h), a renderer and the UI pass on the widget fixture's player,
// a grey page behind everything, the frame captured before it is presented, and the comparison
// with an expected picture in tests/data/widgets (KELVO_WRITE_EXPECTED=1 writes it instead; look at
// it before keeping it).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "engine/ui/UiRenderer.h"
#include "tests/client/ui/WidgetsFixture.h"

namespace kelvo::test {

struct Shot {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    // Pixel (x, y), rows from the top.
    std::array<int, 4> Px(int x, int y) const {
        const uint8_t* a = rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return {a[0], a[1], a[2], a[3]};
    }
};

class WidgetShotTest : public WidgetsTest {
protected:
    WidgetShotTest();
    ~WidgetShotTest() override;

    // The frame after the next one is drawn, captured before it is presented.
    Shot Take();
    // Every channel within `tolerance` of the expected picture on at least 99.5 % of the pixels.
    void ExpectMatches(const Shot& shot, const std::string& name, int tolerance = 40);

    std::string openError;
    engine::RenderWindow* window = nullptr;
    std::unique_ptr<engine::RenderSystem> render;
    std::unique_ptr<engine::UiRenderer> ui;
};

#define REQUIRE_GL() \
    if (!window) GTEST_SKIP() << "no GL 3.3 context can be created here: " << openError

}  // namespace kelvo::test

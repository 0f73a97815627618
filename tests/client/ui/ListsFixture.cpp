/*
 * Sets up the scene the list tests run in and plays touches through it. The constructor puts a ray
 * caster on the inherited canvas, creates the event system and runs a frame, so a test starts from
 * a screen that has already been updated once. MakeScroll and MakeCell then build the view and the
 * template a list needs. Swipe and Tap are sequences of Touch, which injects one touch and runs
 * one frame. The input state is static and outlives a test, so it is reset at both ends.
 */
#include "tests/client/ui/ListsFixture.h"

#include <fstream>
#include <sstream>

#include "client/ui/DynamicTextItem.h"
#include "engine/packs/Font.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"

namespace kelvo::test {

// The font file is read on the first call only; later calls pass the same asset to FontFromAsset.
std::shared_ptr<engine::TextFont> ListFont() {
    static std::shared_ptr<engine::Font> asset = [] {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return std::make_shared<engine::Font>("DejaVuSans", std::make_shared<const std::string>(s.str()));
    }();
    return engine::Text::FontFromAsset(asset);
}

ListsTest::ListsTest() {
    engine::Input::Reset();
    canvasObject->AddComponent<engine::GraphicRaycaster>();
    events = engine::SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    player.Frame();
}

ListsTest::~ListsTest() { engine::Input::Reset(); }

ScrollParts ListsTest::MakeScroll(engine::Vector2 size, CircularScrollView::e_Direction direction, engine::SceneObject* parent) {
    ScrollParts parts;
    parts.view = PlaceUi(parent ? parent : canvasObject, "List", size);
    parts.view->AddComponent<engine::Image>()->SetColor({0.2f, 0.22f, 0.25f, 1});
    parts.view->AddComponent<engine::RectMask>();
    parts.scroll = parts.view->AddComponent<engine::ScrollRect>();
    const bool vertical = direction == CircularScrollView::e_Direction::Vertical;
    parts.scroll->vertical = vertical;
    parts.scroll->horizontal = !vertical;
    parts.scroll->inertia = false;
    parts.scroll->movementType = engine::ScrollRect::MovementType::Clamped;
    engine::SceneObject* content = engine::SceneObject::Create("Content", parts.view);
    parts.content = content->AddComponent<engine::UiRect>();
    // The content stretches across the axis that does not scroll, where a size delta of 0 means as
    // wide (or as high) as the view. Along the scrolling axis it has its own length, at first the
    // view's.
    if (vertical) {
        parts.content->SetAnchors({0, 1}, {1, 1});
        parts.content->SetSizeDelta({0, size.y});
    } else {
        parts.content->SetAnchors({0, 0}, {0, 1});
        parts.content->SetSizeDelta({size.x, 0});
    }
    // With the pivot at the top left, content that gets longer extends down or to the right and
    // its start stays put.
    parts.content->SetPivot({0, 1});
    parts.scroll->SetContent(parts.content);
    return parts;
}

engine::SceneObject* ListsTest::MakeCell(engine::SceneObject* parent, const std::string& name, engine::Vector2 size, bool text) {
    engine::SceneObject* cell = PlaceUi(parent, name, size);
    // The template is switched off before its image and text are added, so it is not drawn itself.
    cell->SetActive(false);
    auto* rect = cell->GetComponent<engine::UiRect>();
    rect->SetAnchors({0, 1}, {0, 1});
    rect->SetPivot({0, 1});
    cell->AddComponent<engine::Image>()->SetColor({0.9f, 0.85f, 0.6f, 1});
    if (text) {
        // The text hangs from the cell's top, 4 units in, and measures within that width (its size
        // delta is what the measurer reads); its lines run on below however tall the cell is.
        engine::SceneObject* label = PlaceUi(cell, "Label", {size.x - 8, size.y - 8}, {0, -4});
        auto* labelRect = label->GetComponent<engine::UiRect>();
        labelRect->SetAnchors({0.5f, 1}, {0.5f, 1});
        labelRect->SetPivot({0.5f, 1});
        auto* t = label->AddComponent<TextEx>();
        t->SetFont(ListFont());
        t->SetFontSize(16);
        t->SetVerticalOverflow(engine::VerticalWrapMode::Overflow);
        t->SetColor({0.1f, 0.1f, 0.15f, 1});
        auto* measure = cell->AddComponent<DynamicTextItem>();
        measure->SetTextEx(t);
        measure->minWidth = size.x;
        measure->minHeight = 32;
        measure->addHeight = 8;
    }
    return cell;
}

void ListsTest::Touch(engine::Vector2 p, engine::TouchPhase phase, int finger) {
    engine::Touch t;
    t.fingerId = finger;
    t.position = p;
    t.phase = phase;
    engine::Input::InjectTouch(t);
    player.Frame();
}

void ListsTest::Swipe(engine::Vector2 from, engine::Vector2 to, int steps, int finger) {
    Touch(from, engine::TouchPhase::Began, finger);
    // Counting from 1 skips the start point, which Began has already sent. From x 100 to 200 in 4
    // steps the moves are at 125, 150, 175 and 200, six frames in all with the press and the
    // release.
    for (int i = 1; i <= steps; ++i) {
        const float k = float(i) / float(steps);
        Touch({from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k}, engine::TouchPhase::Moved, finger);
    }
    Touch(to, engine::TouchPhase::Ended, finger);
}

void ListsTest::Tap(engine::Vector2 p, int finger) {
    Touch(p, engine::TouchPhase::Began, finger);
    Touch(p, engine::TouchPhase::Ended, finger);
}

}  // namespace kelvo::test

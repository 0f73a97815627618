// The small widgets: the drop-down that opens at its selected entry (also one made in code and given
// its template), a chat cell dragged out of view, press scaling and the click animation with its
// notifications, canvas and renderer sort orders, the colour gradient, the spinner, the authoring
// notes, and every new component travelling through template data with its fields.
#include <cmath>

#include "client/ui/AutoSorting.h"
#include "client/ui/ButtonDOScale.h"
#include "client/ui/CanvasAdapt.h"
#include "client/ui/ChatLinkListener.h"
#include "client/ui/ChildScrollRect.h"
#include "client/ui/ClickAnimation.h"
#include "client/ui/DropDownEx.h"
#include "client/ui/DynamicCircularScrollView.h"
#include "client/ui/EventTriggerListener.h"
#include "client/ui/FontGradient.h"
#include "client/ui/GuideMask.h"
#include "client/ui/RotateTransform.h"
#include "client/ui/SceneScroll.h"
#include "client/ui/SceneScrollChild.h"
#include "client/ui/ScrollNesting.h"
#include "client/ui/ScrollPageControl.h"
#include "client/ui/UICircularScrollView.h"
#include "client/ui/UIRef.h"
#include "client/ui/UIRefRoot.h"
#include "client/ui/UiNotify.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/render/Renderer.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Toggle.h"
#include "tests/client/ui/ListsFixture.h"

namespace kelvo::test {
namespace {

using engine::Object;
using engine::SceneObject;
using engine::TouchPhase;
using engine::UiRect;
using engine::Vector2;

// PlaceUi comes first and the anchors and pivot are set on its rect afterwards. Callers pass a
// size of 0 on an axis whose anchors run from 0 to 1, where the parent's extent gives the length,
// and a real size on an axis whose anchors meet.
SceneObject* Box(SceneObject* parent, const std::string& name, Vector2 size, Vector2 pos, Vector2 anchorMin, Vector2 anchorMax,
                 Vector2 pivot = {0.5f, 0.5f}) {
    SceneObject* o = PlaceUi(parent, name, size, pos);
    auto* r = o->GetComponent<UiRect>();
    r->SetAnchors(anchorMin, anchorMax);
    r->SetPivot(pivot);
    return o;
}

// Adds the drop-down template builder to the canvas, frame player, touch and scroll view helpers
// inherited from ListsTest.
class SmallWidgetsTest : public ListsTest {
protected:
    // A drop-down's template hanging below it: a 150-high scroll view with a viewport whose content
    // holds one 40-unit item (toggle + label). Returns the template; `label` gets the item text.
    SceneObject* DropdownTemplate(SceneObject* root, engine::Text*& label) {
        // The anchors lie on the root's bottom edge and the pivot on the template's own top edge,
        // which makes it hang down from the button with its upper edge 2 units above the button's
        // bottom.
        SceneObject* tmpl = Box(root, "Template", {0, 150}, {0, 2}, {0, 0}, {1, 0}, {0.5f, 1});
        tmpl->AddComponent<engine::Image>();
        auto* scroll = tmpl->AddComponent<engine::ScrollRect>();
        SceneObject* viewport = Box(tmpl, "Viewport", {0, 0}, {}, {0, 0}, {1, 1}, {0, 1});
        viewport->AddComponent<engine::Image>();
        viewport->AddComponent<engine::RectMask>();
        // Anchored and pivoted at the viewport's top, so the content's anchored y reads directly
        // as the distance scrolled: 0 shows the first entry, and larger values move the content
        // up.
        SceneObject* content = Box(viewport, "Content", {0, 40}, {}, {0, 1}, {1, 1}, {0.5f, 1});
        scroll->SetContent(content->GetComponent<UiRect>());
        scroll->SetViewport(viewport->GetComponent<UiRect>());
        // The pivot is the default centre, so -20 puts the top edge of the 40-high item exactly on
        // the content's top.
        SceneObject* item = Box(content, "Item", {0, 40}, {0, -20}, {0, 1}, {1, 1});
        item->AddComponent<engine::Image>();
        item->AddComponent<engine::Toggle>();
        label = Box(item, "Item Label", {0, 0}, {}, {0, 0}, {1, 1})->AddComponent<engine::Text>();
        return tmpl;
    }
};

// The list position is worked out in Show from the value set beforehand. With 40-high entries,
// entry 3 gives 3 * 40 = 120 and entry 5 gives 200. Six entries make 240 units in a 150-high
// viewport, where ordinary scrolling would end at 90, so these figures also say that the position
// is not held to that limit when the list opens.
TEST_F(SmallWidgetsTest, TheDropDownOpensWithTheSelectedEntryAtTheTopOfItsList) {
    SceneObject* root = PlaceUi(canvasObject, "Dropdown", {160, 30}, {0, 100});
    root->AddComponent<engine::Image>();
    auto* dropdown = root->AddComponent<DropDownEx>();
    engine::Text* label = nullptr;
    SceneObject* tmpl = DropdownTemplate(root, label);
    dropdown->SetTemplate(tmpl->GetComponent<UiRect>());
    dropdown->SetItemText(label);
    dropdown->AddOptions(std::vector<std::string>{"A", "B", "C", "D", "E", "F"});
    tmpl->SetActive(false);
    struct Case {
        int selected;
        float contentY;
    };
    for (Case c : {Case{3, 120}, Case{0, 0}, Case{5, 200}}) {
        // The value has to be in place before Show, since the position is read straight after it
        // without a frame in between. Setting it without notifying keeps value listeners out of
        // the round.
        dropdown->SetValueWithoutNotify(c.selected);
        dropdown->Show();
        ASSERT_TRUE(dropdown->IsExpanded());
        ASSERT_TRUE(dropdown->content());
        // Content sits under the viewport and the viewport under the list, so two steps up must
        // reach the opened list and not the template it was made from.
        EXPECT_EQ(dropdown->content()->sceneObject()->parent()->parent(), dropdown->list());
        EXPECT_EQ(dropdown->content()->anchoredPosition(), (Vector2{0, c.contentY})) << c.selected;
        EXPECT_EQ(dropdown->content()->sceneObject()->childCount(), 7) << "the template item and one per option";
        dropdown->Hide();
        // Hide lets go of the content at once, before a frame has run, so content() can be used to
        // tell whether a positioned list is open.
        EXPECT_EQ(dropdown->content(), nullptr);
        player.Frame();
    }
    // A template without "Viewport/Content" opens as the stock drop-down does.
    SceneObject* flat = PlaceUi(canvasObject, "Flat", {160, 30}, {0, -100});
    auto* plain = flat->AddComponent<DropDownEx>();
    SceneObject* flatTemplate = Box(flat, "Template", {0, 80}, {}, {0, 0}, {1, 0}, {0.5f, 1});
    // The item hangs directly under the template, so the path to a content object finds nothing.
    // The drop-down must then still open, with content() left null.
    SceneObject* item = Box(flatTemplate, "Item", {0, 40}, {}, {0, 1}, {1, 1});
    item->AddComponent<engine::Toggle>();
    plain->SetTemplate(flatTemplate->GetComponent<UiRect>());
    plain->SetItemText(Box(item, "Label", {0, 0}, {}, {0, 0}, {1, 1})->AddComponent<engine::Text>());
    plain->AddOptions(std::vector<std::string>{"x", "y"});
    plain->SetValueWithoutNotify(1);
    flatTemplate->SetActive(false);
    plain->Show();
    EXPECT_TRUE(plain->IsExpanded());
    EXPECT_EQ(plain->content(), nullptr);
}

// A chat cell with links listens to clicks, so its drags are handed to the chat list by the link
// listener, which also keeps the cell alive while it is dragged out of view.
TEST_F(SmallWidgetsTest, AChatCellDraggedOutOfViewKeepsItsObjectUntilTheDragEnds) {
    ScrollParts parts = MakeScroll({300, 200}, CircularScrollView::e_Direction::Vertical);
    // The template is a child of the content and carries the listener before the list is
    // initialised, so the cells the list makes from it have a listener of their own.
    SceneObject* tmpl = MakeCell(parts.content->sceneObject(), "Chat", {300, 50});
    auto* link = tmpl->AddComponent<ChatLinkListener>();
    link->SetScroll(parts.scroll);
    link->SetCell(tmpl);  // a copy points at its own cell
    auto* list = parts.view->AddComponent<CircularScrollView::UICircularScrollView>();
    ASSERT_TRUE(list->Init({}));
    list->ShowList(50);
    player.Frame();
    // A raw pointer is kept because the cell's info drops its reference further down, while the
    // object itself is still examined after that.
    SceneObject* cell = list->m_CellInfos()[0].obj.get();
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->GetComponent<ChatLinkListener>()->cell(), cell);
    // The template was given the scroll view but never the list, which was added later, so the
    // copy's listener must have come by the list in some other way by the end of the first frame.
    ASSERT_EQ(cell->GetComponent<ChatLinkListener>()->thisCirScrollRect(), list);
    // Drag the first cell (screen y 350 - 25 = 325) up by 300 units: it leaves the view.
    Touch({500, 325}, TouchPhase::Began);
    // This first move of 20 units starts the drag without shifting the content. The six moves of
    // 50 that follow carry it, which is why 300 is expected below and not 320.
    Touch({500, 345}, TouchPhase::Moved);
    for (int i = 1; i <= 6; ++i) Touch({500, 345.0f + 50 * float(i)}, TouchPhase::Moved);
    EXPECT_NEAR(parts.content->anchoredPosition().y, 300, 1e-3);
    // At 300 units the first cell, 50 high, lies wholly above the 200-high view and would normally
    // be given up. Taking it away now would remove the object that is receiving the drag.
    EXPECT_EQ(list->m_CellInfos()[0].obj.get(), cell);
    EXPECT_TRUE(cell->activeSelf());
    Touch({500, 645}, TouchPhase::Ended);
    EXPECT_FALSE(list->draggingCell);
    // With draggingCell cleared by the release, the range check treats the first cell like any
    // other outside the view. The info loses its object, and the object is switched off but still
    // exists, so activeSelf can be read.
    list->UpdateCheck();
    EXPECT_FALSE(list->m_CellInfos()[0].obj);
    EXPECT_FALSE(cell->activeSelf());
}

TEST_F(SmallWidgetsTest, PressScalingTweensTheTargetAndTheClickAnimationTellsLua) {
    SceneObject* button = PlaceUi(canvasObject, "Button", {200, 100});
    button->AddComponent<engine::Image>();
    SceneObject* art = PlaceUi(button, "Art", {200, 100});
    auto* scale = button->AddComponent<ButtonDOScale>();
    scale->SetTargetGameObject(art);
    scale->ScaleMultiple = 0.8f;
    scale->ButtonDownDuration = 0.25f;
    scale->ButtonUpDuration = 0.5f;
    scale->ButtonDownEase = engine::Ease::Linear;
    int completed = 0;
    // Runs for 5 seconds, far longer than the test plays, so the callback could fire only if the
    // press finished the rotation instead of dropping it.
    engine::Tween::Rotate(art, {0, 0, 30}, 5).OnDone([&] { ++completed; });
    Touch({500, 250}, TouchPhase::Began);
    EXPECT_EQ(engine::Tween::activeCount(), 1) << "the running rotation stopped, the scale tween started";
    // Half of the 0.25 second press: a linear path from 1 to 0.8 stands at 1 - 0.2 * 0.5 = 0.9.
    // The tolerance allows for time advancing in whole frames.
    player.Seconds(0.125);
    EXPECT_NEAR(art->localScale.x, 0.9f, 0.02f) << "half way down, linearly";
    // Brings the total to 0.375 seconds, past the 0.25 of the press, so the scale rests at its end
    // value while the finger is still down.
    player.Seconds(0.25);
    EXPECT_FLOAT_EQ(art->localScale.z, 0.8f);
    Touch({500, 250}, TouchPhase::Ended);
    player.Seconds(0.6);
    EXPECT_FLOAT_EQ(art->localScale.y, 1);
    EXPECT_EQ(completed, 0) << "stopped without completing";
    EXPECT_FLOAT_EQ(button->localScale.x, 1) << "only the target scales";

    // Gone while a tween runs: the target's tweens stop with it.
    Touch({500, 250}, TouchPhase::Began);
    // The press has just started a tween on `art`, which outlives the component. The component
    // must therefore stop it on its way out, or the tween would go on scaling an object nobody
    // resets.
    Object::DestroyImmediate(scale);
    EXPECT_EQ(engine::Tween::activeCount(), 0);
    // Lifts the finger that is still down, so the next Began is a fresh press for the component
    // added below.
    Touch({500, 250}, TouchPhase::Ended);

    std::vector<std::pair<std::string, SceneObject*>> sent;
    // The hook is shared by the whole program and captures the local `sent` by reference. It has
    // to be cleared before the test returns, or a later notification would write to a dead vector.
    UiNotify::withObject = [&](const char* event, SceneObject* o) { sent.emplace_back(event, o); };
    button->AddComponent<ClickAnimation>();
    Touch({500, 250}, TouchPhase::Began);
    // Checked without a frame in between: this animation sets the scale directly on press and
    // release, unlike the tweened one above.
    EXPECT_FLOAT_EQ(button->localScale.x, 1.1f);
    Touch({500, 250}, TouchPhase::Ended);
    EXPECT_FLOAT_EQ(button->localScale.x, 1);
    UiNotify::withObject = nullptr;
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, SceneObject*>>{{"GAME_ClickAnimation_Down", button},
                                                                        {"GAME_ClickAnimation_Up", button}}));
}

// Both components do their work in one update and then disable themselves, so a changed canvas
// order is picked up only when they are enabled again. AutoSorting depends on the order
// CanvasAdapt writes, so the popup gets CanvasAdapt first.
TEST_F(SmallWidgetsTest, SortOrdersFollowTheCanvasAboveAndRepeatWhenReenabled) {
    canvas->SetSortingOrder(5);
    SceneObject* popup = PlaceUi(canvasObject, "Popup", {100, 100});
    auto* nested = popup->AddComponent<engine::Canvas>();
    auto* adapt = popup->AddComponent<CanvasAdapt>();
    adapt->offset = 3;
    SceneObject* effect = SceneObject::Create("Effect", popup);
    auto* visible = effect->AddComponent<engine::MeshRenderer>();
    visible->sortingOrder = 2;
    SceneObject* hidden = SceneObject::Create("Hidden", effect);
    auto* asleep = hidden->AddComponent<engine::MeshRenderer>();
    hidden->SetActive(false);
    auto* sorting = popup->AddComponent<AutoSorting>();
    player.Frame();
    EXPECT_TRUE(nested->overrideSorting());
    EXPECT_EQ(nested->sortingOrder(), 8) << "the canvas above (5) plus the offset";
    EXPECT_FALSE(adapt->enabled());
    // AutoSorting updated after CanvasAdapt (enable order) and saw the popup's own canvas at 8.
    EXPECT_EQ(sorting->oldOrder, 8);
    // The renderer's own 2, the popup canvas's 8 and the default offset of 1 make 11, so orders
    // set by hand keep their distance from each other.
    EXPECT_EQ(visible->sortingOrder, 2 + 8 + 1);
    EXPECT_EQ(asleep->sortingOrder, 8 + 1) << "inactive renderers too";
    EXPECT_FALSE(sorting->enabled());
    // Re-enabled under the same canvas: the offset is added once more.
    sorting->SetEnabled(true);
    player.Frame();
    // The canvas order is still the remembered 8, so it is not added a second time. Only the
    // offset is, taking 11 to 12.
    EXPECT_EQ(visible->sortingOrder, 2 + 8 + 1 + 1);
    EXPECT_EQ(sorting->oldOrder, 8);
    canvas->SetSortingOrder(20);
    // Raising the outer canvas to 20 does not reach the popup by itself, as the component went to
    // sleep after its first run. Enabling it reads the canvas above again: 20 + 3 = 23.
    adapt->SetEnabled(true);
    player.Frame();
    EXPECT_EQ(nested->sortingOrder(), 23);
    SceneObject* orphan = SceneObject::Create("Orphan");
    auto* own = orphan->AddComponent<engine::Canvas>();
    orphan->AddComponent<CanvasAdapt>();
    player.Frame();
    EXPECT_EQ(own->sortingOrder(), 1) << "no canvas above: 0 plus the offset";
}

TEST_F(SmallWidgetsTest, TheGradientColoursGlyphTopsAndBottoms) {
    SceneObject* o = PlaceUi(canvasObject, "Title", {400, 60});
    auto* text = o->AddComponent<TextEx>();
    text->SetFont(ListFont());
    text->SetFontSize(30);
    // A grey that differs from both gradient colours, so a vertex the gradient missed would show
    // up in the comparisons.
    text->SetColor({0.2f, 0.2f, 0.2f, 1});
    text->SetText("Hello");
    auto* gradient = o->AddComponent<FontGradient>();
    gradient->SetTopColor({1, 0.8f, 0, 1});
    gradient->SetBottomColor({0.8f, 0, 0, 1});
    text->Rebuild();
    const auto& vertices = text->mesh().vertices;
    ASSERT_FALSE(vertices.empty());
    float low = vertices[0].position.y, high = low;
    for (const auto& v : vertices) low = std::min(low, v.position.y), high = std::max(high, v.position.y);
    for (const auto& v : vertices) {
        // Exact comparison is sound here because `high` and `low` were copied from these same
        // vertices.
        if (v.position.y == high) {
            EXPECT_EQ(v.color, gradient->topColor());
        }
        if (v.position.y == low) {
            EXPECT_EQ(v.color, gradient->bottomColor());
        }
        // The blend runs over the height of the whole mesh, not of each glyph. Green goes from 0
        // at the bottom to 0.8 at the top, so a vertex halfway up, such as the top of a shorter
        // letter, has 0.4. The letters have height, so the divisor is not zero.
        const float t = (v.position.y - low) / (high - low);
        EXPECT_NEAR(v.color.g, 0.8f * t, 1e-5);
    }
    // Disabling leaves the old mesh as it was until the next Rebuild, after which the vertices
    // carry the text's plain colour again.
    gradient->SetEnabled(false);
    text->Rebuild();
    for (const auto& v : text->mesh().vertices) EXPECT_EQ(v.color, text->color());
}

TEST_F(SmallWidgetsTest, TheSpinnerTurnsBySpeedTimesTheFrameTime) {
    SceneObject* spinner = SceneObject::Create("Spinner");
    auto* rotate = spinner->AddComponent<RotateTransform>();
    player.Frame();
    EXPECT_EQ(rotate->thisTransform(), spinner);
    // Discards the turn made in the first frame, which was needed for the component to find its
    // transform, so the measured angle covers just the 1.5 seconds below.
    spinner->localRotation = {};
    player.Seconds(1.5);
    // The default speed is 20 degrees a second about y, and 1.5 seconds of it make 30.
    const engine::Quaternion want = engine::Quaternion::Euler(0, 30, 0);
    const engine::Quaternion got = spinner->localRotation;
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1 instead of the components one by one.
    EXPECT_NEAR(std::fabs(got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w), 1, 1e-4);
}

TEST_F(SmallWidgetsTest, AuthoringNotesLeaveNothingBehindButTheirList) {
    SceneObject* o = PlaceUi(canvasObject, "Screen", {10, 10});
    engine::Ref<engine::Component> note(o->AddComponent<UIRef>());
    player.Frame();
    EXPECT_FALSE(note) << "removed as soon as it woke";
    SceneObject* a = PlaceUi(o, "A", {10, 10});
    SceneObject* b = PlaceUi(o, "B", {10, 10});
    // The null in the middle must keep its place, since readers go by index: closing the gap would
    // move B from 2 to 1.
    o->AddComponent<UIRefRoot>()->SetObjects({a, nullptr, b});
    SceneObject* copy = engine::CloneObject(o, canvasObject);
    const std::vector<SceneObject*> listed = copy->GetComponent<UIRefRoot>()->Objects();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], copy->FindChild("A")) << "a copy lists its own objects";
    EXPECT_EQ(listed[1], nullptr);
    EXPECT_EQ(listed[2], copy->FindChild("B"));
}

// Every component made here is registered by name and, written as template data and instantiated
// again, reads back the fields it wrote.
TEST_F(SmallWidgetsTest, EveryComponentTravelsThroughTemplatesWithItsFields) {
    SceneObject* holder = PlaceUi(canvasObject, "Holder", {100, 100});
    // A child of the holder, so cloning the holder copies it too and a reference to it has a
    // counterpart inside the copy.
    SceneObject* part = PlaceUi(holder, "Part", {10, 10});
    struct Case {
        const char* type;
        // Left empty for types tested with their default fields. The casts in the table are
        // unchecked, so each must name the class registered under the string beside it.
        std::function<void(engine::Component*)> set;
    };
    const Case cases[] = {
        {"UICircularScrollView", [&](engine::Component* c) {
             auto* l = static_cast<CircularScrollView::UICircularScrollView*>(c);
             l->m_Direction = CircularScrollView::e_Direction::Horizontal;
             l->m_Row = 4;
             l->m_SpacingH = 3;
             l->m_StartY = 7;
             l->SetCellGameObject(part);
         }},
        {"DynamicCircularScrollView", [&](engine::Component* c) {
             auto* l = static_cast<CircularScrollView::DynamicCircularScrollView*>(c);
             l->m_SpacingV = 5;
             // The same object twice: a list of references must keep duplicates and its length.
             l->SetCellTemplates({part, part});
         }},
        {"EventTriggerListener", {}},
        {"GuideMask", [&](engine::Component* c) {
             auto* g = static_cast<GuideMask*>(c);
             g->canClick = true;
             g->SetTargetRect(part->GetComponent<UiRect>());
         }},
        {"ScrollPageControl", [](engine::Component* c) { static_cast<ScrollPageControl*>(c)->scrollSensitivity = 0.05f; }},
        {"ChildScrollRect", {}},
        {"ScrollNesting", [&](engine::Component* c) {
             static_cast<ScrollNesting*>(c)->thisIsUpAndDown = false;
             static_cast<ScrollNesting*>(c)->SetCell(part);
         }},
        {"SceneScroll", [](engine::Component* c) { static_cast<SceneScroll*>(c)->progress = 0.25f; }},
        {"SceneScrollChild", [](engine::Component* c) {
             static_cast<SceneScrollChild*>(c)->speed = 0.5f;
             static_cast<SceneScrollChild*>(c)->pos = {1, 2, 3};
         }},
        {"DropDownEx", {}},
        {"ChatLinkListener", [&](engine::Component* c) {
             static_cast<ChatLinkListener*>(c)->isDown = true;
             static_cast<ChatLinkListener*>(c)->SetCell(part);
         }},
        {"ButtonDOScale", [&](engine::Component* c) {
             auto* b = static_cast<ButtonDOScale*>(c);
             b->SetTargetGameObject(part);
             b->ScaleMultiple = 0.9f;
             b->ButtonUpEase = engine::Ease::BackOut;
         }},
        {"ClickAnimation", {}},
        {"CanvasAdapt", [](engine::Component* c) { static_cast<CanvasAdapt*>(c)->offset = 4; }},
        {"AutoSorting", [](engine::Component* c) { static_cast<AutoSorting*>(c)->offset = 6; }},
        {"FontGradient", [](engine::Component* c) { static_cast<FontGradient*>(c)->SetTopColor({1, 0, 0, 1}); }},
        {"RotateTransform", [](engine::Component* c) { static_cast<RotateTransform*>(c)->Speed = {0, 0, 90}; }},
        {"UIRefRoot", [&](engine::Component* c) { static_cast<UIRefRoot*>(c)->SetObjects({part}); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(engine::ComponentRegistry::Has(c.type)) << c.type;
        holder->SetActive(false);  // as templates are: nothing wakes while the fields are set
        engine::Component* original = holder->AddComponent(c.type);
        ASSERT_TRUE(original) << c.type;
        // Calling an empty std::function throws, so the entries without a setter are skipped here.
        if (c.set) c.set(original);
        engine::FieldMap written;
        original->WriteFields(written);
        SceneObject* copy = engine::CloneObject(holder, canvasObject);
        engine::FieldMap reread;
        copy->GetComponent(c.type)->WriteFields(reread);
        // Compares what the two components write instead of their members, so a field that is
        // written but not applied on reading shows up when its value differs from the default.
        EXPECT_EQ(reread.values, written.values) << c.type;
        Object::DestroyImmediate(copy);
        // Removed before the holder is switched on again, so the component never wakes with these
        // made-up fields and the next type starts on a holder with nothing but its Part.
        Object::DestroyImmediate(original);
        holder->SetActive(true);
    }
}

}  // namespace
}  // namespace kelvo::test

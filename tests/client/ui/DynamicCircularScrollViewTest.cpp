// The recycling list of cells of varying size: positions and content size as items are added (text
// cells measured by their DynamicTextItem), which items hold objects as the content moves (checked
// against a walk from the first item), a view that shrinks on both ends, MoveToIndex, the scroll
// and drag callbacks, a dropped cell callback, and bad input.
#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "client/ui/DynamicCircularScrollView.h"
#include "client/ui/DynamicTextItem.h"
#include "client/ui/UIUtils.h"
#include "engine/core/SceneObject.h"
#include "tests/client/ui/ListsFixture.h"

namespace kelvo::test {
namespace {

using CircularScrollView::CellInfo;
using CircularScrollView::DynamicCircularScrollView;
using CircularScrollView::e_Direction;
using engine::Object;
using engine::SceneObject;
using engine::Vector2;

struct Call {
    SceneObject* cell;
    int instance, item, templateIndex;
    float width, height;
};

class DynamicTest : public ListsTest {
protected:
    // A list over a `view` with templates of the given sizes (a size with `text` set gets a text
    // cell measuring its height, or its width when horizontal).
    DynamicCircularScrollView* List(e_Direction dir, Vector2 view, const std::vector<Vector2>& cellSizes, bool text = false) {
        parts = MakeScroll(view, dir);
        templates.clear();
        for (size_t i = 0; i < cellSizes.size(); ++i)
            templates.push_back(MakeCell(parts.content->sceneObject(), "Cell" + std::to_string(i), cellSizes[i], text && i == 0));
        if (text && dir == e_Direction::Horizontal) {
            auto* measure = templates[0]->GetComponent<DynamicTextItem>();
            measure->type = e_Direction::Horizontal;
            measure->minHeight = cellSizes[0].y;
            measure->minWidth = 40;
            measure->addWidth = 10;
            measure->textEx()->SetHorizontalOverflow(engine::HorizontalWrapMode::Overflow);
        }
        list = parts.view->AddComponent<DynamicCircularScrollView>();
        list->m_Direction = dir;
        list->SetCellTemplates(templates);
        EXPECT_TRUE(list->Init([this](SceneObject* c, int instance, int item, int t, float w, float h) {
            calls.push_back({c, instance, item, t, w, h});
        }));
        return list;
    }
    std::vector<int> Held() const {
        std::vector<int> out;
        const auto& infos = list->m_CellInfos();
        for (int i = 0; i < int(infos.size()); ++i)
            if (infos[size_t(i)].obj) out.push_back(i);
        return out;
    }
    // The visible range as a walk from the first item finds it: the first item in range, then
    // every following one while it is in range.
    std::pair<int, int> RangeByWalk() const {
        const auto& infos = list->m_CellInfos();
        const bool vertical = list->m_Direction == e_Direction::Vertical;
        int first = -1, last = -1;
        for (int i = 0; i < int(infos.size()); ++i) {
            const CellInfo& c = infos[size_t(i)];
            const bool in = !list->IsOutRange({c.pos.x, c.pos.y}, vertical ? c.height : c.width);
            if (first < 0) {
                if (in) first = last = i;
            } else if (in) {
                last = i;
            } else {
                break;
            }
        }
        return {first, last};
    }
    void ExpectViewMatchesTheWalk(const std::string& where) {
        auto [first, last] = RangeByWalk();
        ASSERT_EQ(list->m_MinIndex, first) << where;
        ASSERT_EQ(list->m_MaxIndex, last) << where;
        std::vector<int> expected;
        for (int i = first; first >= 0 && i <= last; ++i) expected.push_back(i);
        ASSERT_EQ(Held(), expected) << where;
        const auto& infos = list->m_CellInfos();
        for (int i : expected) {
            const CellInfo& c = infos[size_t(i)];
            SceneObject* o = c.obj.get();
            int instance = 0, item = 0;
            ASSERT_TRUE(CircularScrollView::cells::ParseName(o->name(), instance, item));
            EXPECT_EQ(item, i + 1) << where;
            EXPECT_TRUE(o->activeSelf());
            EXPECT_EQ(o->GetComponent<engine::UiRect>()->anchoredPosition(), (Vector2{c.pos.x, c.pos.y}));
            EXPECT_EQ(o->GetComponent<engine::UiRect>()->sizeDelta(), (Vector2{c.width, c.height}));
            EXPECT_EQ(o->parent()->GetComponent<engine::UiRect>(), parts.content);
        }
    }
    void ScrollTo(Vector2 p) {
        parts.content->SetAnchoredPosition(p);
        player.Frame();
    }

    ScrollParts parts;
    std::vector<SceneObject*> templates;
    DynamicCircularScrollView* list = nullptr;
    std::vector<Call> calls;
};

TEST_F(DynamicTest, ItemsFollowOneAnotherAtTheirMeasuredSizes) {
    // Vertical: template 0 a 280-wide text cell (at least 32 high, 8 added to the text's height),
    // template 1 a plain 280 x 60 cell; start (10, 20), 6 between items.
    List(e_Direction::Vertical, {300, 400}, {{280, 40}, {280, 60}}, true);
    list->m_StartX = 10;
    list->m_StartY = 20;
    list->m_SpacingV = 6;
    auto* measure = templates[0]->GetComponent<DynamicTextItem>();
    const std::string longText =
        "A longer message that wraps over several lines in a cell only 272 units wide, as chat lines do when "
        "two players trade the details of a raid, the time it starts and who brings the healers.";
    const float shortHeight = measure->CalSize("hi"), longHeight = measure->CalSize(longText);
    ASSERT_EQ(shortHeight, 32);
    ASSERT_GT(longHeight, 60);
    list->AddTextItem("hi", 0);
    list->AddTextItem("ignored by a plain cell", 1);
    list->AddTextItem(longText, 0);
    const auto& infos = list->m_CellInfos();
    ASSERT_EQ(infos.size(), 3u);
    struct Expect {
        Vector2 pos;
        float w, h;
    };
    const float y1 = -(shortHeight + 20) - 6, y2 = -(60 - y1) - 6;
    const Expect expected[] = {{{10, -20}, 280, shortHeight}, {{10, y1}, 280, 60}, {{10, y2}, 280, longHeight}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((Vector2{infos[i].pos.x, infos[i].pos.y}), expected[i].pos) << i;
        EXPECT_EQ(infos[i].width, expected[i].w) << i;
        EXPECT_EQ(infos[i].height, expected[i].h) << i;
    }
    EXPECT_FLOAT_EQ(list->m_ContentHeight, longHeight - y2);
    EXPECT_EQ(parts.content->sizeDelta(), (Vector2{list->m_ContentWidth, list->m_ContentHeight}));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].templateIndex, 0);
    EXPECT_EQ(calls[2].height, longHeight);
    EXPECT_EQ(calls[1].cell->name(), "1#2") << "each template numbers its own clones";
    ExpectViewMatchesTheWalk("added");

    // Horizontal: widths measured unwrapped (at least 40, 10 added), rows share the first's y.
    Object::DestroyImmediate(parts.view);
    calls.clear();
    List(e_Direction::Horizontal, {400, 100}, {{40, 80}, {90, 80}}, true);
    list->m_StartX = 5;
    list->m_SpacingH = 4;
    measure = templates[0]->GetComponent<DynamicTextItem>();
    const float wide = measure->CalSize("a wider label");
    list->AddTextItem("a wider label", 0);
    list->AddTextItem("", 1);
    list->AddTextItem("i", 0);
    EXPECT_EQ(list->m_CellInfos()[0].width, wide);
    EXPECT_EQ(list->m_CellInfos()[1].pos.x, wide + 5 + 4);
    EXPECT_EQ(list->m_CellInfos()[2].pos.x, wide + 5 + 4 + 90 + 4);
    EXPECT_EQ(list->m_CellInfos()[2].width, 40);
    EXPECT_FLOAT_EQ(list->m_ContentWidth, wide + 5 + 4 + 90 + 4 + 40);
    for (const CellInfo& c : list->m_CellInfos()) EXPECT_EQ(c.pos.y, 0);
}

// 3,000 items of five heights (32 to 480) in random order, through a 300 x 720 view by small
// steps, jumps and back: after every frame the items holding objects are exactly the range the
// walk from the first item finds, each showing its own item at its own size.
TEST_F(DynamicTest, TheItemsHoldingObjectsAreTheRangeTheWalkFinds) {
    List(e_Direction::Vertical, {300, 720}, {{280, 32}, {280, 75}, {280, 140}, {280, 300}, {280, 480}});
    list->m_SpacingV = 3;
    std::mt19937 random(11);
    for (int i = 0; i < 3000; ++i) list->AddTextItem("", int(random() % 5));
    ExpectViewMatchesTheWalk("built");
    const float end = list->m_ContentHeight - 720;
    std::vector<float> stops;
    for (float y = 0; y < 6000; y += 41) stops.push_back(y);
    for (int k = 0; k < 60; ++k) stops.push_back(std::uniform_real_distribution<float>(0, end)(random));
    for (float y = 6000; y > -50; y -= 97) stops.push_back(std::max(0.0f, y));
    stops.push_back(end);
    // Items leaving the view give their objects back before those entering take theirs, so each
    // template has never more clones than it once had items in view at the same time.
    std::vector<int> most(5, 0);
    auto count = [&] {
        std::vector<int> now(5, 0);
        for (int i : Held()) ++now[size_t(list->m_CellInfos()[size_t(i)].index)];
        for (size_t t = 0; t < 5; ++t) most[t] = std::max(most[t], now[t]);
    };
    count();
    for (float y : stops) {
        ScrollTo({0, y});
        ExpectViewMatchesTheWalk("at " + std::to_string(y));
        count();
    }
    for (size_t t = 0; t < 5; ++t) EXPECT_EQ(list->cellNumList()[t], most[t]) << "template " << t;
}

// When the view shrinks at both ends at once, the items at both ends leave it and give their
// objects back.
TEST_F(DynamicTest, AViewShrinkingAtBothEndsReturnsTheObjectsOfBothEnds) {
    List(e_Direction::Vertical, {300, 400}, {{280, 50}});
    for (int i = 0; i < 40; ++i) list->AddTextItem("", 0);
    ScrollTo({0, 225});  // items 4 (top at -200 + 225 = 25) to 12 (top at -375)
    ASSERT_EQ(list->m_MinIndex, 4);
    ASSERT_EQ(list->m_MaxIndex, 12);
    // Half as tall, and the content moved on by 100: items 6 to 10 are in view, inside the old
    // range at both ends.
    parts.view->GetComponent<engine::UiRect>()->SetSizeDelta({300, 200});
    ScrollTo({0, 325});
    ExpectViewMatchesTheWalk("shrunk");
    EXPECT_EQ(list->m_MinIndex, 6);
    EXPECT_EQ(list->m_MaxIndex, 10);
    int active = 0;
    for (auto& c : parts.content->sceneObject()->children()) active += c->activeSelf();
    EXPECT_EQ(active, 5);
}

TEST_F(DynamicTest, MoveToIndexPutsTheItemAtTheTopWithinTheRange) {
    List(e_Direction::Vertical, {300, 400}, {{280, 50}, {280, 120}});
    for (int i = 0; i < 30; ++i) list->AddTextItem("", i % 3 == 2 ? 1 : 0);
    // Heights repeat 50, 50, 120: each group of three is 220 high; content 10 groups = 2200.
    const float range = list->m_ContentHeight - 400;
    struct Case {
        int num;
        float y;
    };
    for (Case c : {Case{1, 0}, Case{3, 100}, Case{4, 220}, Case{16, 1100}, Case{30, range}, Case{27, range}}) {
        list->MoveToIndex(c.num);
        EXPECT_FLOAT_EQ(parts.content->anchoredPosition().y, c.y) << c.num;
        ExpectViewMatchesTheWalk("moved to " + std::to_string(c.num));
        player.Frame();
        // The item's top meets the view's top on screen (within a pixel), unless clamped.
        const auto& info = list->m_CellInfos()[size_t(c.num - 1)];
        const float cellTop = info.obj->GetComponent<engine::UiRect>()->GetWorldCorners()[1].y;
        const float viewTop = parts.view->GetComponent<engine::UiRect>()->GetWorldCorners()[1].y;
        if (c.y < range) {
            EXPECT_NEAR(cellTop, viewTop, 1) << c.num;
        }
    }
    list->MoveToIndex(31);  // past the count: nothing
    EXPECT_FLOAT_EQ(parts.content->anchoredPosition().y, range);
    EXPECT_THROW(list->MoveToIndex(0), std::out_of_range);

    // Horizontal lists may hand the distance to MovePos instead of moving.
    Object::DestroyImmediate(parts.view);
    List(e_Direction::Horizontal, {300, 100}, {{100, 80}});
    for (int i = 0; i < 10; ++i) list->AddTextItem("", 0);
    list->MoveToIndex(4);
    EXPECT_FLOAT_EQ(parts.content->anchoredPosition().x, -300);
    std::vector<float> handed;
    list->SetMovePos([&](float d) { handed.push_back(d); });
    list->MoveToIndex(9);
    EXPECT_EQ(handed, (std::vector<float>{700}));
    EXPECT_FLOAT_EQ(parts.content->anchoredPosition().x, -300);
}

TEST_F(DynamicTest, ScrollAndDragCallbacksAndADroppedCellCallback) {
    List(e_Direction::Vertical, {300, 200}, {{280, 50}});
    for (int i = 0; i < 40; ++i) list->AddTextItem("", 0);
    std::vector<float> values;
    std::string drags;
    list->Init({}, [&](float v) { values.push_back(v); });
    list->SetStartDrag([&] { drags += "start "; });
    list->SetEndDrag([&] { drags += "end "; });
    calls.clear();
    // A real drag through the event system: 150 units up over the list.
    Swipe({500, 200}, {500, 350}, 6);
    EXPECT_EQ(drags, "start end ");
    EXPECT_GT(parts.content->anchoredPosition().y, 100);
    ASSERT_FALSE(values.empty());
    for (float v : values) EXPECT_EQ(v, 0) << "a vertical list reads its content's pivot along x";
    EXPECT_TRUE(calls.empty()) << "Init without a cell callback dropped it";
    ExpectViewMatchesTheWalk("dragged");

    // DisposeAll drops the callback the same way: objects still move between items.
    list->Init([&](SceneObject* c, int i, int item, int t, float w, float h) { calls.push_back({c, i, item, t, w, h}); });
    ScrollTo({0, 600});
    EXPECT_FALSE(calls.empty());
    calls.clear();
    list->DisposeAll();
    ScrollTo({0, 1200});
    EXPECT_TRUE(calls.empty());
    ExpectViewMatchesTheWalk("after DisposeAll");
}

TEST_F(DynamicTest, BadTemplatesAndCallbacksThatClearOrRebuildLeaveAWorkingList) {
    List(e_Direction::Vertical, {300, 200}, {{280, 50}, {280, 70}});
    EXPECT_THROW(list->AddTextItem("x", 2), std::out_of_range);
    EXPECT_THROW(list->AddTextItem("x", -1), std::out_of_range);
    EXPECT_TRUE(list->m_CellInfos().empty());
    for (int i = 0; i < 50; ++i) list->AddTextItem("", i % 2);

    // A callback that moves the list from inside its own step: the move's update runs after.
    bool once = true;
    list->Init([&](SceneObject*, int, int item, int, float, float) {
        if (once && item == 8) {
            once = false;
            list->MoveToIndex(30);
        }
    });
    ScrollTo({0, 300});
    EXPECT_FLOAT_EQ(parts.content->anchoredPosition().y, std::fabs(list->m_CellInfos()[29].pos.y));
    ExpectViewMatchesTheWalk("moved from a callback");

    // A callback that drops itself (DisposeAll) or puts another in its place while it runs: it
    // finishes with what it captured, and the next cells go to the new one or to none.
    std::vector<int> first, second;
    auto marker = std::make_shared<int>(7);
    list->Init([&, marker](SceneObject*, int, int item, int, float, float) {
        list->Init([&](SceneObject*, int, int i, int, float, float) { second.push_back(i); });
        first.push_back(item * *marker);  // its own captures are still alive here
    });
    ScrollTo({0, 900});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0] % 7, 0);
    EXPECT_FALSE(second.empty()) << "the replacement served the cells after";
    second.clear();
    list->Init([&](SceneObject*, int, int i, int, float, float) {
        list->DisposeAll();
        second.push_back(i);
    });
    ScrollTo({0, 1500});
    EXPECT_EQ(second.size(), 1u);
    ExpectViewMatchesTheWalk("after the callback dropped itself");

    // A callback that clears the list ends the step; the list is empty and usable again.
    list->Init([&](SceneObject*, int, int, int, float, float) { list->Clear(); });
    ScrollTo({0, 0});
    EXPECT_TRUE(list->m_CellInfos().empty());
    EXPECT_EQ(list->m_MinIndex, -1);
    for (auto& c : parts.content->sceneObject()->children()) EXPECT_FALSE(c->activeSelf()) << c->name();
    list->Init({});
    for (int i = 0; i < 50; ++i) list->AddTextItem("", i % 2);
    ExpectViewMatchesTheWalk("refilled");

    // A template destroyed mid-scroll: logged once; its items go without new cells, the other
    // template's items keep being served.
    log.Expect("cell template 1 is gone");
    Object::DestroyImmediate(templates[1]);
    EXPECT_THROW(list->AddTextItem("", 1), std::invalid_argument);
    for (float y = 0; y < 2000; y += 60) ScrollTo({0, y});
    for (int i = list->m_MinIndex; i <= list->m_MaxIndex; ++i) {
        const CellInfo& c = list->m_CellInfos()[size_t(i)];
        if (c.index == 0) {
            EXPECT_TRUE(c.obj) << i;
        }
    }
    EXPECT_EQ(log.Count("cell template 1 is gone"), 1);

    // A cell named outside the scheme.
    log.Expect("format error");
    SceneObject* any = list->m_CellInfos()[size_t(list->m_MinIndex)].obj.get();
    ASSERT_TRUE(any);
    any->SetName("x#y");
    int told = 0;
    list->Func([&](SceneObject*, int, int, int, float, float) { ++told; }, any);
    EXPECT_EQ(told, 0);
}

// The incremental check moves each end of the range by at most one item per call.
TEST_F(DynamicTest, UpdateCheckMovesEachEndOneItemPerCall) {
    List(e_Direction::Vertical, {300, 200}, {{280, 50}});
    for (int i = 0; i < 20; ++i) list->AddTextItem("", 0);
    ASSERT_EQ(list->m_MinIndex, 0);
    ASSERT_EQ(list->m_MaxIndex, 4);
    parts.content->SetAnchoredPosition({0, 120});  // the walk would find items 2..6 now
    list->UpdateCheck();
    EXPECT_EQ(list->m_MinIndex, 1);
    EXPECT_EQ(list->m_MaxIndex, 5);
    list->UpdateCheck();
    EXPECT_EQ(list->m_MinIndex, 2);
    EXPECT_EQ(list->m_MaxIndex, 6);
    list->UpdateCheck();
    EXPECT_EQ(list->m_MinIndex, 2);
    EXPECT_EQ(list->m_MaxIndex, 6);
    for (int i = 2; i <= 6; ++i) EXPECT_TRUE(list->m_CellInfos()[size_t(i)].obj) << i;
    EXPECT_FALSE(list->m_CellInfos()[0].obj);
}

}  // namespace
}  // namespace kelvo::test

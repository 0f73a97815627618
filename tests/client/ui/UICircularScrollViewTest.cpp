// The recycling grid: its layout figures, which items hold objects as the content moves (checked
// against the range test applied to every item), reuse of objects and their names, ShowList's
// count changes, MoveToIndex with and without time, a dragged cell kept alive, and bad input.
#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "client/ui/UICircularScrollView.h"
#include "client/ui/UIUtils.h"
#include "engine/core/SceneObject.h"
#include "tests/client/ui/ListsFixture.h"

namespace kelvo::test {
namespace {

using CircularScrollView::CellInfo;
using CircularScrollView::e_Direction;
using CircularScrollView::UICircularScrollView;
using engine::Object;
using engine::SceneObject;
using engine::Vector2;

struct Call {
    SceneObject* cell;
    int instance, item;
};

class GridTest : public ListsTest {
protected:
    UICircularScrollView* Grid(e_Direction dir, int row, Vector2 cell, Vector2 spacing, Vector2 start, Vector2 view) {
        parts = MakeScroll(view, dir);
        tmpl = MakeCell(parts.content->sceneObject(), "Cell", cell);
        list = parts.view->AddComponent<UICircularScrollView>();
        list->m_Direction = dir;
        list->m_Row = row;
        list->m_SpacingH = spacing.x;
        list->m_SpacingV = spacing.y;
        list->m_StartX = start.x;
        list->m_StartY = start.y;
        EXPECT_TRUE(list->Init([this](SceneObject* c, int instance, int item) { calls.push_back({c, instance, item}); }));
        return list;
    }
    // Items (0-based) that hold a live object.
    std::vector<int> Held() const {
        std::vector<int> out;
        const auto& infos = list->m_CellInfos();
        for (int i = 0; i < int(infos.size()); ++i)
            if (infos[size_t(i)].obj) out.push_back(i);
        return out;
    }
    // What the range test says of every item, one by one.
    std::vector<int> InRangeByScan() const {
        std::vector<int> out;
        const auto& infos = list->m_CellInfos();
        const bool vertical = list->m_Direction == e_Direction::Vertical;
        for (int i = 0; i < int(infos.size()); ++i)
            if (!list->IsOutRange(vertical ? infos[size_t(i)].pos.y : infos[size_t(i)].pos.x)) out.push_back(i);
        return out;
    }
    int ActiveClones() const {
        int n = 0;
        for (auto& c : parts.content->sceneObject()->children()) n += c.get() != tmpl && c->activeSelf();
        return n;
    }
    // Each held object shows its item: named "<clone>#<item>" and placed at the item's position.
    void ExpectCellsMatchTheirItems() const {
        const auto& infos = list->m_CellInfos();
        for (int i : Held()) {
            SceneObject* o = infos[size_t(i)].obj.get();
            int instance = 0, item = 0;
            ASSERT_TRUE(CircularScrollView::cells::ParseName(o->name(), instance, item)) << o->name();
            EXPECT_EQ(item, i + 1);
            EXPECT_TRUE(o->activeSelf());
            Vector2 at = o->GetComponent<engine::UiRect>()->anchoredPosition();
            EXPECT_EQ(at, (Vector2{infos[size_t(i)].pos.x, infos[size_t(i)].pos.y})) << i;
        }
    }
    void ScrollTo(Vector2 p) {
        parts.content->SetAnchoredPosition(p);
        player.Frame();
    }

    ScrollParts parts;
    SceneObject* tmpl = nullptr;
    UICircularScrollView* list = nullptr;
    std::vector<Call> calls;
};

TEST_F(GridTest, LaysItemsOutInRowsOrColumnsFromTheStartAndGivesObjectsToThoseInView) {
    struct Case {
        e_Direction dir;
        int row, count;
        Vector2 view;
        float contentLength;  // along the scrolling axis
        int probe;            // 0-based item
        Vector2 probeAt;
        std::vector<int> held;
    };
    const Case cases[] = {
        // 3 per row, 100 x 50 cells, spacing (10, 5), start (20, 30): 3 rows, (5 + 50) x 3 + 30 - 5.
        {e_Direction::Vertical, 3, 7, {340, 120}, 190, 4, {130, -85}, {0, 1, 2, 3, 4, 5}},
        // 2 per column: 3 columns, (10 + 100) x 3 + 20 - 10; item 4 is column 1, row 1.
        {e_Direction::Horizontal, 2, 5, {200, 200}, 340, 3, {130, -85}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        calls.clear();
        Grid(c.dir, c.row, {100, 50}, {10, 5}, {20, 30}, c.view);
        list->ShowList(c.count);
        const bool vertical = c.dir == e_Direction::Vertical;
        EXPECT_FLOAT_EQ(vertical ? list->m_ContentHeight : list->m_ContentWidth, c.contentLength);
        EXPECT_FLOAT_EQ(vertical ? parts.content->size().y : parts.content->size().x, c.contentLength);
        const CellInfo& probe = list->m_CellInfos()[size_t(c.probe)];
        EXPECT_EQ((Vector2{probe.pos.x, probe.pos.y}), c.probeAt);
        EXPECT_EQ(Held(), c.held);
        ExpectCellsMatchTheirItems();
        // One new clone per held item, numbered in creation order, each told to the callback once.
        ASSERT_EQ(calls.size(), c.held.size());
        for (size_t k = 0; k < calls.size(); ++k) {
            EXPECT_EQ(calls[k].instance, int(k) + 1);
            EXPECT_EQ(calls[k].item, c.held[k] + 1);
            EXPECT_EQ(calls[k].cell->name(), std::to_string(k + 1) + "#" + std::to_string(c.held[k] + 1));
        }
        Object::DestroyImmediate(parts.view);
    }
}

// 1,000 items in 4 columns through a 340 x 250 view, moved by small steps, then by jumps, then
// back: after every frame the items holding objects are exactly those the range test accepts,
// every object shows its own item, and the pool keeps the clones to about one view's worth.
TEST_F(GridTest, TheItemsHoldingObjectsAreAlwaysThoseTheRangeTestAccepts) {
    Grid(e_Direction::Vertical, 4, {80, 60}, {4, 6}, {2, 3}, {340, 250});
    list->ShowList(1000);
    const float end = list->m_ContentHeight - 250;
    std::mt19937 random(7);
    std::vector<float> stops;
    for (float y = 0; y < 2000; y += 37) stops.push_back(y);
    for (int k = 0; k < 40; ++k) stops.push_back(std::uniform_real_distribution<float>(0, end)(random));
    for (float y = 2000; y > -40; y -= 53) stops.push_back(std::max(0.0f, y));
    stops.push_back(end);
    size_t maxInView = 0;
    for (float y : stops) {
        const size_t before = calls.size();
        const std::vector<int> heldBefore = Held();
        ScrollTo({0, y});
        const std::vector<int> held = Held();
        ASSERT_EQ(held, InRangeByScan()) << "at " << y;
        ExpectCellsMatchTheirItems();
        EXPECT_EQ(ActiveClones(), int(held.size()));
        maxInView = std::max(maxInView, held.size());
        // The callback ran once for each item that entered the view, and only for those.
        size_t entered = 0;
        for (int i : held) entered += !std::binary_search(heldBefore.begin(), heldBefore.end(), i);
        EXPECT_EQ(calls.size() - before, entered) << "at " << y;
        if (!held.empty()) {
            EXPECT_EQ(list->m_MinIndex, held.front());
        }
    }
    // Jumping back, the items entering the view are filled before those leaving it give their
    // objects back (item order), so the pool may hold up to one more view's worth.
    EXPECT_LE(list->cellNum, 2 * int(maxInView));
}

TEST_F(GridTest, ShowListRefreshesOnTheSameCountAndReturnsTheRemovedItemsObjectsFirst) {
    Grid(e_Direction::Vertical, 2, {100, 40}, {0, 0}, {0, 0}, {200, 200});
    list->ShowList(30);
    ASSERT_EQ(Held().size(), 12u);  // 6 rows of 2: the sixth starts on the view's bottom edge, which counts
    std::vector<SceneObject*> before;
    for (int i : Held()) before.push_back(list->m_CellInfos()[size_t(i)].obj.get());
    calls.clear();
    list->ShowList(30);
    EXPECT_EQ(calls.size(), 12u) << "the same count only refreshes the cells in view";
    EXPECT_EQ(list->cellNum, 12);

    // Shrinking to 4: the objects of items 5.. go back to the pool before the new layout, and the
    // kept items keep their own objects.
    calls.clear();
    const int pooled = list->pooledCount();
    list->ShowList(4);
    EXPECT_EQ(Held(), (std::vector<int>{0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list->m_CellInfos()[size_t(i)].obj.get(), before[size_t(i)]);
    EXPECT_EQ(list->pooledCount(), pooled + 8);
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(ActiveClones(), 4);

    // Growing again reuses the pooled objects; no new clone is made.
    list->ShowList(30);
    EXPECT_EQ(Held().size(), 12u);
    EXPECT_EQ(list->cellNum, 12);
    ExpectCellsMatchTheirItems();

    // With m_IsClearList every object goes back first and the items take them again.
    list->m_IsClearList = true;
    calls.clear();
    list->ShowList(20);
    EXPECT_EQ(Held().size(), 12u);
    EXPECT_EQ(calls.size(), 12u);
    EXPECT_EQ(list->cellNum, 12);
    ExpectCellsMatchTheirItems();
}

TEST_F(GridTest, MoveToIndexPutsTheItemsRowAtTheTopWithinTheScrollableRange) {
    Grid(e_Direction::Vertical, 3, {100, 50}, {10, 5}, {20, 30}, {340, 200});
    list->ShowList(60);  // 20 rows: content (55 x 20) + 30 - 5 = 1125, range 925
    struct Case {
        int index;
        float y;
    };
    for (Case c : {Case{1, 0}, Case{3, 0}, Case{4, 55}, Case{31, 550}, Case{60, 925}, Case{52, 925}, Case{49, 880}}) {
        list->MoveToIndex(c.index);
        EXPECT_FLOAT_EQ(parts.content->anchoredPosition().y, c.y) << c.index;
        EXPECT_EQ(Held(), InRangeByScan()) << c.index;
        player.Frame();
        EXPECT_FLOAT_EQ(parts.content->anchoredPosition().y, c.y) << c.index;
    }
    for (int bad : {0, -1, 61}) EXPECT_THROW(list->MoveToIndex(bad), std::out_of_range) << bad;
    EXPECT_THROW(list->MoveToIndex(61, 0.5f), std::out_of_range);
    EXPECT_THROW(list->MoveToIndex(5, NAN), std::invalid_argument);
    EXPECT_THROW(list->UpdateCell(61), std::out_of_range);

    // With a time the content travels there on the tween step and stops; the items in view follow.
    list->MoveToIndex(1);
    player.Frame();
    list->MoveToIndex(31, 0.5f);
    EXPECT_FLOAT_EQ(parts.content->anchoredPosition().y, 0) << "not moved before the tween runs";
    player.Frames(10);
    const float halfway = parts.content->anchoredPosition().y;
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 550);
    EXPECT_EQ(Held(), InRangeByScan());
    player.Seconds(0.5);
    EXPECT_FLOAT_EQ(parts.content->anchoredPosition().y, 550);
    EXPECT_EQ(Held(), InRangeByScan());
    EXPECT_EQ(parts.scroll->velocity(), (Vector2{}));

    // A list shorter than its view does not move.
    Object::DestroyImmediate(parts.view);
    Grid(e_Direction::Horizontal, 1, {100, 50}, {0, 0}, {0, 0}, {340, 200});
    list->ShowList(3);
    list->MoveToIndex(3);
    EXPECT_EQ(parts.content->anchoredPosition(), (Vector2{}));
}

// The chat link listener and the crossed-scroll router mark the cell being dragged: it keeps its
// object while it scrolls out of view, and goes back to the pool on the first check after.
TEST_F(GridTest, ADraggedCellStaysAliveOutOfViewAndIsRecycledOnceReleased) {
    Grid(e_Direction::Vertical, 1, {300, 50}, {0, 0}, {0, 0}, {300, 200});
    list->ShowList(100);
    SceneObject* dragged = list->m_CellInfos()[1].obj.get();
    ASSERT_TRUE(dragged);
    list->draggingCell = engine::Ref<SceneObject>(dragged);
    for (float y = 0; y <= 1500; y += 50) ScrollTo({0, y});
    EXPECT_EQ(list->m_CellInfos()[1].obj.get(), dragged);
    EXPECT_TRUE(dragged->activeSelf());
    EXPECT_EQ(dragged->name(), "2#2");
    std::vector<int> expected = InRangeByScan();
    expected.insert(expected.begin(), 1);
    EXPECT_EQ(Held(), expected);
    list->draggingCell.Reset();
    ScrollTo({0, 1510});
    EXPECT_FALSE(list->m_CellInfos()[1].obj);
    EXPECT_EQ(Held(), InRangeByScan());
    // Moving back brings item 2 a cell again (not necessarily the same one).
    ScrollTo({0, 0});
    EXPECT_EQ(Held(), InRangeByScan());
    ExpectCellsMatchTheirItems();
}

TEST_F(GridTest, BadCountsTemplatesAndCallbacksLeaveAWorkingList) {
    Grid(e_Direction::Vertical, 2, {100, 40}, {0, 0}, {0, 0}, {200, 200});
    list->ShowList(0);
    EXPECT_TRUE(Held().empty());
    EXPECT_FLOAT_EQ(list->m_ContentHeight, 0);
    list->ShowList(20);
    const std::vector<int> shown = Held();
    log.Expect("ShowList(-3) refused");
    log.Expect("ShowList(2147483647) refused");
    list->ShowList(-3);
    list->ShowList(2147483647);
    EXPECT_EQ(list->m_MaxCount, 20);
    EXPECT_EQ(Held(), shown);

    // A callback that asks for a new layout or a move from inside the list's own step: each runs
    // once the step is over.
    bool again = true;
    list->Init([&](SceneObject*, int, int item) {
        if (again && item == 3) {
            again = false;
            list->ShowList(50);
            list->MoveToIndex(9);
        }
    });
    list->ShowList(40);
    EXPECT_EQ(list->m_MaxCount, 50);
    EXPECT_FLOAT_EQ(parts.content->anchoredPosition().y, 160);
    EXPECT_EQ(Held(), InRangeByScan());

    // A cell whose name was changed by someone else cannot say which item it shows.
    log.Expect("is not <number>#<item> (format error)");
    int told = 0;
    SceneObject* renamed = list->m_CellInfos()[size_t(Held().front())].obj.get();
    renamed->SetName("banner");
    list->Func([&](SceneObject*, int, int) { ++told; }, renamed);
    EXPECT_EQ(told, 0);

    // The template destroyed while scrolling: pooled objects still serve, then items go without.
    log.Expect("the cell template is gone");
    Object::DestroyImmediate(tmpl);
    for (float y = 160; y <= 800; y += 40) ScrollTo({0, y});
    const auto& infos = list->m_CellInfos();
    for (int i : InRangeByScan()) EXPECT_TRUE(!infos[size_t(i)].obj || infos[size_t(i)].obj->activeSelf());
    EXPECT_GT(Held().size(), 0u);

    // A callback that destroys the list's object ends the step without touching what is gone.
    Grid(e_Direction::Vertical, 2, {100, 40}, {0, 0}, {0, 0}, {200, 200});
    engine::Ref<SceneObject> view(parts.view);
    list->Init([&](SceneObject*, int, int) { Object::DestroyImmediate(parts.view); });
    list->ShowList(10);
    EXPECT_FALSE(view);
    player.Frames(2);
}

TEST_F(GridTest, InitNeedsAScrollViewAContentAndATemplateThatTakesRoom) {
    log.Expect("Init needs a scroll view");
    log.Expect("ShowList before Init");
    auto* bare = PlaceUi(canvasObject, "Bare", {100, 100})->AddComponent<UICircularScrollView>();
    EXPECT_FALSE(bare->Init({}));
    bare->ShowList(5);  // logged, nothing else
    EXPECT_TRUE(bare->m_CellInfos().empty());

    log.Expect("no cell template");
    ScrollParts empty = MakeScroll({100, 100}, e_Direction::Vertical);
    EXPECT_FALSE(empty.view->AddComponent<UICircularScrollView>()->Init({}));

    log.Expect("take no room along the scrolling axis");
    ScrollParts flat = MakeScroll({100, 100}, e_Direction::Vertical);
    MakeCell(flat.content->sceneObject(), "Flat", {100, 0});
    EXPECT_FALSE(flat.view->AddComponent<UICircularScrollView>()->Init({}));

    // UIUtils.SetActive skips what is not there.
    CircularScrollView::UIUtils::SetActive(nullptr, true);
    CircularScrollView::UIUtils::SetActive(empty.view, false);
    EXPECT_FALSE(empty.view->activeSelf());
}

}  // namespace
}  // namespace kelvo::test

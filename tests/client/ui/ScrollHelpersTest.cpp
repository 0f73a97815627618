// Paging, crossed scrolling and parallax: the page rule's own figures, 1,000 swipes through real
// touches landing where the rule says, an inner list handing sideways swipes to its pager, crossed
// views routing a drag by its first step while the dragged row stays alive, and background layers.
#include <cmath>
#include <random>
#include <stdexcept>

#include "client/ui/ChildScrollRect.h"
#include "client/ui/EventTriggerListener.h"
#include "client/ui/SceneScroll.h"
#include "client/ui/SceneScrollChild.h"
#include "client/ui/ScrollNesting.h"
#include "client/ui/ScrollPageControl.h"
#include "client/ui/UICircularScrollView.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiUpdate.h"
#include "tests/client/ui/ListsFixture.h"

namespace kelvo::test {
namespace {

using CircularScrollView::e_Direction;
using engine::SceneObject;
using engine::TouchPhase;
using engine::Vector2;

class PagingTest : public ListsTest {
protected:
    // Five 300-wide pages in a 300 x 200 view centred on the screen (x 350..650): 1,200 units hide.
    PagingTest() {
        pages = MakeScroll({300, 200}, e_Direction::Horizontal);
        pages.content->SetSizeDelta({1500, 0});
        pager = pages.view->AddComponent<ScrollPageControl>();
        pager->SetBtnList(5);
        pager->SetScrollUpCall([this](int page) { told.push_back(page); });
        player.Frame();
    }
    float Position() const { return pages.scroll->horizontalNormalizedPosition(); }
    // Frames until the snap is over (bounded).
    void Settle() {
        for (int i = 0; i < 600 && pager->mNeedMove; ++i) player.Frame();
        ASSERT_FALSE(pager->mNeedMove);
    }

    ScrollParts pages;
    ScrollPageControl* pager = nullptr;
    std::vector<int> told;
};

TEST_F(PagingTest, ASwipeMovesAtLeastOnePageBeyondTheSensitivityAndAsManyAsItCovered) {
    EXPECT_EQ(pager->btnList, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    struct Case {
        int fromPage;
        float to;
        int page;  // 0-based page it settles on
    };
    const Case cases[] = {
        {1, 0.3f, 2},    // a little forward: the next page
        {1, 0.255f, 1},  // below the sensitivity: back to where it was
        {1, 0.2f, 0},    // a little back
        {1, 0.76f, 4},   // 0.51 forward: three pages (2.04 rounded up), past the last: the last
        {3, 0.26f, 1},   // 0.49 back: two pages (1.96 rounded up)
        {4, 1.0f, 4},    // not moved: nothing at all (no call either)
        {0, 0.7f, 3},    // 0.7 forward: three pages
    };
    for (const Case& c : cases) {
        pager->OnButtonClick(c.fromPage + 1);
        EXPECT_FLOAT_EQ(Position(), pager->btnList[size_t(c.fromPage)]);
        pager->OnPointerDown();
        pages.scroll->SetHorizontalNormalizedPosition(c.to);
        told.clear();
        pager->OnPointerUp();
        Settle();
        EXPECT_EQ(pager->curNum, c.page) << c.fromPage << " -> " << c.to;
        EXPECT_NEAR(Position(), pager->btnList[size_t(c.page)], 1e-4);
        if (c.to == pager->btnList[size_t(c.fromPage)]) {
            EXPECT_TRUE(told.empty());
        } else {
            EXPECT_EQ(told, std::vector<int>{c.page + 1});
        }
    }
    log.Expect("SetBtnList(1) refused");
    pager->SetBtnList(1);
    EXPECT_EQ(pager->btnList.size(), 5u);
    EXPECT_THROW(pager->OnButtonClick(6), std::out_of_range);
    EXPECT_THROW(pager->OnButtonClick(0), std::out_of_range);
}

// 1,000 swipes through touches injected into the event system (press, a 15-pixel first step that
// passes the drag threshold, then the swipe's travel, release), the pager told by a listener on its
// press and release: below the sensitivity the page stays, less than a page of travel moves one,
// a long swipe as many as it covered, rounded up, within the ends.
TEST_F(PagingTest, ScriptedSwipesLandWhereThePageRuleSays) {
    auto* listener = EventTriggerListener::Get(pages.view);
    listener->onDown.Set([this](SceneObject*, engine::PointerEvent*) { pager->OnPointerDown(); });
    listener->onUp.Set([this](SceneObject*, engine::PointerEvent*) { pager->OnPointerUp(); });
    std::mt19937 random(5);
    enum Kind { Small, UnderAPage, Long };
    int counts[3] = {};
    for (int swipe = 0; swipe < 1000; ++swipe) {
        const Kind kind = Kind(random() % 3);
        const float sign = random() % 2 ? 1.0f : -1.0f;  // + moves the content left: the next page
        float travel = 0;
        if (kind == Small) travel = float(1 + random() % 10);      // at most 10 of the 12 units that 0.01 makes
        if (kind == UnderAPage) travel = float(14 + random() % 284);  // 14..297
        if (kind == Long) {
            do travel = float(303 + random() % 1000);
            while (std::fmod(travel, 300.0f) < 3 || std::fmod(travel, 300.0f) > 297);  // clear of whole pages
        }
        const int from = pager->curNum;
        const float start = pager->btnList[size_t(from)];
        // The content stops at either end, so the travel counted is what fits.
        const float covered = std::clamp(start + sign * travel / 1200, 0.0f, 1.0f) - start;
        int expected = from;
        if (std::fabs(covered) > 0.01f) expected = std::clamp(from + int(std::ceil(std::fabs(covered) / 0.25f)) * (covered > 0 ? 1 : -1), 0, 4);
        const float x0 = 500 + sign * 100;
        Touch({x0, 250}, TouchPhase::Began);
        Touch({x0 - sign * 15, 250}, TouchPhase::Moved);
        const int steps = 1 + int(travel / 60);
        for (int i = 1; i <= steps; ++i) Touch({x0 - sign * (15 + travel * float(i) / float(steps)), 250}, TouchPhase::Moved);
        Touch({x0 - sign * (15 + travel), 250}, TouchPhase::Ended);
        Settle();
        ASSERT_EQ(pager->curNum, expected) << "swipe " << swipe << ": " << sign * travel << " from page " << from;
        ASSERT_NEAR(Position(), pager->btnList[size_t(expected)], 1e-4) << "swipe " << swipe;
        ++counts[kind];
    }
    for (int n : counts) EXPECT_GT(n, 250);
}

class CrossedScrollTest : public ListsTest {};

// A vertical list on a horizontal pager: a mostly vertical drag scrolls the list only; a mostly
// horizontal one pages the parent and leaves the list still.
TEST_F(CrossedScrollTest, AnInnerListHandsSidewaysSwipesToItsPager) {
    ScrollParts pager = MakeScroll({300, 300}, e_Direction::Horizontal);
    pager.content->SetSizeDelta({900, 0});
    auto* pages = pager.view->AddComponent<ScrollPageControl>();
    pages->SetBtnList(3);
    ScrollParts inner = MakeScroll({300, 300}, e_Direction::Vertical, pager.content->sceneObject());
    inner.view->GetComponent<engine::UiRect>()->SetAnchors({0, 0.5f}, {0, 0.5f});
    inner.view->GetComponent<engine::UiRect>()->SetAnchoredPosition({150, 0});
    inner.content->SetSizeDelta({0, 1200});
    auto* child = inner.view->AddComponent<ChildScrollRect>();
    child->SetParentScrollRect(pager.scroll);
    int begins = 0;
    ChildScrollRect::BeginFunc = [&] { ++begins; };
    player.Frame();

    Swipe({500, 200}, {505, 320}, 4);
    EXPECT_NEAR(inner.content->anchoredPosition().y, 120 - 30, 1) << "the list took the vertical drag (after the first step)";
    EXPECT_EQ(pager.content->anchoredPosition().x, 0);
    EXPECT_EQ(begins, 2) << "the press and the drag's start";

    Swipe({600, 250}, {420, 255}, 4);
    for (int i = 0; i < 120 && pages->mNeedMove; ++i) player.Frame();
    EXPECT_EQ(pages->curNum, 1) << "a sideways swipe pages the parent";
    EXPECT_NEAR(pager.content->anchoredPosition().x, -300, 1);
    EXPECT_NEAR(inner.content->anchoredPosition().y, 90, 1) << "the list stayed";
    EXPECT_TRUE(inner.scroll->enabled()) << "switched on again after the drag";
    EXPECT_FALSE(child->shouldSendEvent);
    ChildScrollRect::BeginFunc = nullptr;
}

// Rows that scroll sideways inside a vertical recycling list: the first step routes the drag, and
// the row being dragged stays alive while the outer list moves.
TEST_F(CrossedScrollTest, CrossedViewsRouteADragByItsFirstStepAndHoldTheDraggedRow) {
    ScrollParts outer = MakeScroll({300, 300}, e_Direction::Vertical);
    auto* list = outer.view->AddComponent<CircularScrollView::UICircularScrollView>();
    // The row template: a horizontal scroll view of its own with crossed-drag routing.
    SceneObject* rowTemplate = MakeCell(outer.content->sceneObject(), "Row", {300, 100});
    ScrollParts rowParts = MakeScroll({300, 100}, e_Direction::Horizontal, rowTemplate);
    rowParts.view->GetComponent<engine::UiRect>()->SetAnchors({0, 0}, {1, 1});
    rowParts.view->GetComponent<engine::UiRect>()->SetSizeDelta({0, 0});
    rowParts.content->SetSizeDelta({900, 0});
    auto* nesting = rowParts.view->AddComponent<ScrollNesting>();
    nesting->thisIsUpAndDown = false;
    nesting->SetCell(rowTemplate);  // the copies refer to their own row through the captured path
    ASSERT_TRUE(list->Init({}));
    list->ShowList(40);
    player.Frame();
    SceneObject* row = list->m_CellInfos()[1].obj.get();
    ASSERT_TRUE(row);
    auto* rowNesting = row->GetComponentInChildren<ScrollNesting>();
    ASSERT_TRUE(rowNesting);
    EXPECT_EQ(rowNesting->cell(), row);
    EXPECT_EQ(rowNesting->anotherScrollRect(), outer.scroll) << "the second scroll view walking up";
    EXPECT_EQ(rowNesting->anotherCirScrollRect(), list);
    auto* rowContent = row->GetComponentInChildren<engine::ScrollRect>()->content();

    // Sideways on the second row (screen y 200 - 50 = 150 from the list's top at 400: y 250).
    Touch({560, 250}, TouchPhase::Began);
    Touch({540, 251}, TouchPhase::Moved);
    EXPECT_EQ(list->draggingCell.get(), row);
    Touch({460, 252}, TouchPhase::Moved);
    Touch({460, 252}, TouchPhase::Ended);
    EXPECT_NEAR(rowContent->anchoredPosition().x, -80, 1);
    EXPECT_EQ(outer.content->anchoredPosition().y, 0);
    EXPECT_FALSE(list->draggingCell);

    // Upwards on the same row: the outer list scrolls, far enough to take the row out of view, and
    // the row is kept until the drag ends.
    Touch({500, 250}, TouchPhase::Began);
    Touch({500, 270}, TouchPhase::Moved);
    for (int i = 1; i <= 8; ++i) Touch({500, 270.0f + 40 * float(i)}, TouchPhase::Moved);
    EXPECT_NEAR(outer.content->anchoredPosition().y, 320, 1);
    EXPECT_EQ(list->m_CellInfos()[1].obj.get(), row) << "the dragged row outlives its place in view";
    EXPECT_NEAR(rowContent->anchoredPosition().x, -80, 1) << "the row did not move sideways";
    Touch({500, 590}, TouchPhase::Ended);
    EXPECT_FALSE(list->draggingCell);
    EXPECT_TRUE(outer.scroll->enabled());
    EXPECT_TRUE(row->GetComponentInChildren<engine::ScrollRect>()->enabled());
    list->ScrollRectListener({});
    EXPECT_FALSE(list->m_CellInfos()[1].obj) << "recycled on the first check after the drag";
}

TEST_F(CrossedScrollTest, BackgroundLayersMoveBySpeedTimesTheRangeTheyCover) {
    SceneObject* rootCanvas = PlaceUi(canvasObject, "RootCanvas", {1000, 500});
    (void)rootCanvas;
    struct Case {
        float width, progress;
        float nearX, farX;  // speeds 1 and 0.5, bases 10 and -20
    };
    for (const Case& c : {Case{1600, 0.5f, 10 - 300, -20 - 150}, Case{1600, 1, 10 - 600, -20 - 300}, Case{800, 1, 10, -20}}) {
        SceneObject* background = PlaceUi(canvasObject, "Background", {c.width, 500});
        auto* scroll = background->AddComponent<SceneScroll>();
        SceneObject* nearLayer = PlaceUi(background, "Near", {100, 100}, {10, 5});
        SceneObject* farLayer = PlaceUi(background, "Far", {100, 100}, {-20, 7});
        nearLayer->AddComponent<SceneScrollChild>();
        farLayer->AddComponent<SceneScrollChild>()->speed = 0.5f;
        player.Frame();
        EXPECT_EQ(scroll->range, std::max(c.width - 1000, 0.0f));
        scroll->progress = c.progress;
        player.Frame();  // applied in the late step
        engine::UiUpdate::EnsureLayout();
        EXPECT_FLOAT_EQ(nearLayer->localPosition.x, c.nearX) << c.width;
        EXPECT_FLOAT_EQ(farLayer->localPosition.x, c.farX) << c.width;
        EXPECT_FLOAT_EQ(nearLayer->localPosition.y, 5);
        scroll->UpdateProgress(40);
        engine::UiUpdate::EnsureLayout();
        EXPECT_FLOAT_EQ(farLayer->localPosition.x, -40);
        engine::Object::DestroyImmediate(background);
    }
}

}  // namespace
}  // namespace kelvo::test

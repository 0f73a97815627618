// The touch widgets drawn on offscreen GL and compared with expected pictures (tests/data/lists; how
// they were made: its README): a long chat list mid-scroll, a bag grid, the guide mask over a
// button and a paged view between two pages. Each picture also has pixel checks that say what it
// must show whatever the rasteriser.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "client/ui/DynamicCircularScrollView.h"
#include "client/ui/DynamicTextItem.h"
#include "client/ui/GuideMask.h"
#include "client/ui/ScrollPageControl.h"
#include "client/ui/TextEx.h"
#include "client/ui/UICircularScrollView.h"
#include "engine/packs/Font.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "tests/client/ui/WidgetShots.h"

namespace kelvo::test {
namespace {

using engine::Color;
using engine::SceneObject;
using engine::UiRect;
using engine::Vector2;
namespace csv = CircularScrollView;

// The pictures live beside the widgets' own, in their own folder.
const std::string kFolder = "../lists/";

std::shared_ptr<engine::TextFont> Sans(bool bold = false) {
    static std::map<bool, std::shared_ptr<engine::Font>> assets;
    auto& asset = assets[bold];
    if (!asset) {
        std::ifstream in(bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        asset = std::make_shared<engine::Font>(bold ? "DejaVuSans-Bold" : "DejaVuSans", std::make_shared<const std::string>(s.str()));
    }
    return engine::Text::FontFromAsset(asset);
}

SceneObject* Box(SceneObject* parent, const std::string& name, Vector2 size, Vector2 pos, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot) {
    SceneObject* o = PlaceUi(parent, name, size, pos);
    auto* r = o->GetComponent<UiRect>();
    r->SetAnchors(anchorMin, anchorMax);
    r->SetPivot(pivot);
    return o;
}

TextEx* Label(SceneObject* parent, Vector2 size, int fontSize, Color colour, engine::TextAnchor anchor) {
    auto* t = Box(parent, "Label", size, {0, -3}, {0.5f, 1}, {0.5f, 1}, {0.5f, 1})->AddComponent<TextEx>();
    t->SetFont(Sans());
    t->SetFontSize(fontSize);
    t->SetColor(colour);
    t->SetAlignment(anchor);
    t->SetVerticalOverflow(engine::VerticalWrapMode::Overflow);
    return t;
}

struct ScrollView {
    SceneObject* view;
    engine::ScrollRect* scroll;
    UiRect* content;
};

ScrollView MakeView(SceneObject* canvas, Vector2 size, Vector2 pos, bool vertical) {
    ScrollView s;
    s.view = PlaceUi(canvas, "View", size, pos);
    s.view->AddComponent<engine::Image>()->SetColor({0.16f, 0.18f, 0.22f, 1});
    s.view->AddComponent<engine::RectMask>();
    s.scroll = s.view->AddComponent<engine::ScrollRect>();
    s.scroll->horizontal = !vertical;
    s.scroll->vertical = vertical;
    s.scroll->inertia = false;
    s.scroll->movementType = engine::ScrollRect::MovementType::Clamped;
    s.content = vertical ? Box(s.view, "Content", {0, size.y}, {}, {0, 1}, {1, 1}, {0, 1})->GetComponent<UiRect>()
                         : Box(s.view, "Content", {size.x, 0}, {}, {0, 0}, {0, 1}, {0, 1})->GetComponent<UiRect>();
    s.scroll->SetContent(s.content);
    return s;
}

class ListsScreenshot : public WidgetShotTest {};

// 200 chat lines of one to four wrapped lines, scrolled so that cells are cut by the list's top and
// bottom edges; odd and even items in two colours set by the cell callback.
TEST_F(ListsScreenshot, ALongChatListMidScroll) {
    REQUIRE_GL();
    ScrollView s = MakeView(canvasObject, {280, 200}, {0, 0}, true);
    SceneObject* cell = Box(s.content->sceneObject(), "Chat", {270, 30}, {}, {0, 1}, {0, 1}, {0, 1});
    cell->AddComponent<engine::Image>();
    TextEx* text = Label(cell, {256, 24}, 13, {0.08f, 0.08f, 0.1f, 1}, engine::TextAnchor::UpperLeft);
    auto* measure = cell->AddComponent<DynamicTextItem>();
    measure->SetTextEx(text);
    measure->minWidth = 270;
    measure->minHeight = 24;
    measure->addHeight = 8;
    cell->SetActive(false);
    auto* list = s.view->AddComponent<csv::DynamicCircularScrollView>();
    list->m_StartX = 5;
    list->m_StartY = 4;
    list->m_SpacingV = 4;
    list->SetCellTemplates({cell});
    std::vector<std::string> texts;
    const char* sentences[] = {"Raid at nine.", "Who brings the healers?", "The boss drops a sword.", "Meet at the north gate.",
                               "Bring potions.", "Ready!", "Two more minutes, please wait for the last of us."};
    for (int i = 0; i < 200; ++i) {
        std::string t = "#" + std::to_string(i + 1);
        for (int w = 0; w < 1 + i % 4 * 2; ++w) t += std::string(" ") + sentences[(i + w) % 7];
        texts.push_back(t);
    }
    list->Init([&](SceneObject* c, int, int item, int, float, float) {
        c->FindChild("Label")->GetComponent<TextEx>()->SetText(texts[size_t(item - 1)]);
        c->GetComponent<engine::Image>()->SetColor(item % 2 ? Color{0.95f, 0.9f, 0.75f, 1} : Color{0.75f, 0.88f, 0.95f, 1});
    });
    for (const std::string& t : texts) list->AddTextItem(t, 0);
    const auto& infos = list->m_CellInfos();
    // Mid-scroll: item 40's top 30 units above the view's top.
    s.content->SetAnchoredPosition({0, std::fabs(infos[39].pos.y) + 30});
    player.Frame();
    ASSERT_GE(list->m_MinIndex, 38);
    ASSERT_LE(list->m_MinIndex, 39);
    Shot shot = Take();
    ExpectMatches(shot, kFolder + "long-list-mid-scroll.png");
    // Nothing drawn outside the list's view (x 20..300, y 20..220): the page's grey-blue there.
    for (int x : {10, 160, 310}) {
        const auto above = shot.Px(x, 10), below = shot.Px(x, 230);
        EXPECT_LT(std::abs(above[0] - 140), 8) << x;
        EXPECT_LT(std::abs(below[2] - 166), 8) << x;
    }
    // The view's top row of pixels is inside a cell cut by the edge (a cell colour, not the view's).
    const auto top = shot.Px(292, 21);  // right of the text
    EXPECT_GT(top[0] + top[1] + top[2], 600);
}

// A bag of 4 columns: 60 numbered 62 x 44 slots, scrolled so the top row is cut in half.
TEST_F(ListsScreenshot, ABagGridScrolled) {
    REQUIRE_GL();
    ScrollView s = MakeView(canvasObject, {280, 200}, {0, 0}, true);
    SceneObject* slot = Box(s.content->sceneObject(), "Slot", {62, 44}, {}, {0, 1}, {0, 1}, {0, 1});
    slot->AddComponent<engine::Image>()->SetColor({0.55f, 0.4f, 0.25f, 1});
    Label(slot, {60, 30}, 18, {1, 0.95f, 0.8f, 1}, engine::TextAnchor::MiddleCenter);
    slot->SetActive(false);
    auto* grid = s.view->AddComponent<csv::UICircularScrollView>();
    grid->m_Row = 4;
    grid->m_SpacingH = 6;
    grid->m_SpacingV = 6;
    grid->m_StartX = 6;
    grid->m_StartY = 6;
    ASSERT_TRUE(grid->Init([](SceneObject* c, int, int item) {
        c->FindChild("Label")->GetComponent<TextEx>()->SetText(std::to_string(item));
        c->GetComponent<engine::Image>()->SetColor(item % 3 == 0 ? Color{0.3f, 0.45f, 0.7f, 1} : Color{0.55f, 0.4f, 0.25f, 1});
    }));
    grid->ShowList(60);
    s.content->SetAnchoredPosition({0, 6 + 50 * 3 + 22});  // rows 1-3 above the view, the fourth cut in half
    player.Frame();
    EXPECT_EQ(grid->m_MinIndex, 12);
    Shot shot = Take();
    ExpectMatches(shot, kFolder + "bag-grid.png");
    // Four slots across one row: four runs of slot colour along a line through the second visible row.
    int runs = 0;
    bool inSlot = false;
    for (int x = 20; x < 300; ++x) {
        const auto p = shot.Px(x, 20 + 22 + 6 + 10);
        const bool slotColour = p[0] > 90 || p[2] > 140;
        runs += slotColour && !inSlot;
        inSlot = slotColour;
    }
    EXPECT_EQ(runs, 4);
}

// The tutorial mask dims the screen; its highlight (85 % of the button, centred on it) marks the
// one control that may be tapped.
TEST_F(ListsScreenshot, TheGuideMaskOverAButton) {
    REQUIRE_GL();
    for (int i = 0; i < 3; ++i) {
        SceneObject* b = PlaceUi(canvasObject, "Button" + std::to_string(i), {80, 40}, {-100.0f + 100 * float(i), -60});
        b->AddComponent<engine::Image>()->SetColor({0.3f, 0.6f, 0.35f, 1});
        Label(b, {80, 30}, 14, {1, 1, 1, 1}, engine::TextAnchor::MiddleCenter)->SetText(i == 1 ? "Start" : "Later");
    }
    SceneObject* target = canvasObject->FindChild("Button1");
    SceneObject* mask = PlaceUi(canvasObject, "Mask", {0, 0});
    mask->GetComponent<UiRect>()->SetAnchors({0, 0}, {1, 1});
    mask->AddComponent<engine::Image>()->SetColor({0, 0, 0, 0.65f});
    auto* guideImg = PlaceUi(canvasObject, "guideImg", {10, 10})->AddComponent<engine::Image>();
    guideImg->SetColor({1, 0.9f, 0.3f, 0.45f});
    guideImg->SetRaycastTarget(false);
    PlaceUi(canvasObject, "point1", {10, 10});
    PlaceUi(canvasObject, "point2", {10, 10});
    auto* guide = mask->AddComponent<GuideMask>();
    guide->canClick = true;
    guide->Guide(canvas, target, {});
    Shot shot = Take();
    ExpectMatches(shot, kFolder + "guide-mask.png");
    // The highlight (68 x 34 around the button's centre at 160, 180 from the top) is brighter and
    // yellower than the dimmed buttons beside it.
    // Sampled below the labels' text.
    const auto lit = shot.Px(160, 194), dim = shot.Px(60, 194), edge = shot.Px(160 - 37, 194);
    EXPECT_GT(lit[0], dim[0] + 80);
    EXPECT_GT(lit[0] + lit[1], edge[0] + edge[1] + 60) << "the button's rim outside the highlight stays dimmed";
}

// Four coloured pages, the view caught while it glides from page 2 to page 3 after a swipe.
TEST_F(ListsScreenshot, APagedViewBetweenPages) {
    REQUIRE_GL();
    ScrollView s = MakeView(canvasObject, {240, 160}, {0, 0}, false);
    s.content->SetSizeDelta({960, 0});
    const Color colours[] = {{0.85f, 0.35f, 0.3f, 1}, {0.35f, 0.7f, 0.4f, 1}, {0.3f, 0.45f, 0.85f, 1}, {0.85f, 0.75f, 0.3f, 1}};
    for (int i = 0; i < 4; ++i) {
        SceneObject* page = Box(s.content->sceneObject(), "Page" + std::to_string(i + 1), {220, 140}, {10 + 240.0f * float(i), -10},
                                {0, 1}, {0, 1}, {0, 1});
        page->AddComponent<engine::Image>()->SetColor(colours[i]);
        TextEx* title = Label(page, {200, 40}, 22, {1, 1, 1, 1}, engine::TextAnchor::MiddleCenter);
        title->SetText("Page " + std::to_string(i + 1));
        title->rectTransform()->SetAnchoredPosition({0, -50});  // the page's middle
    }
    auto* pager = s.view->AddComponent<ScrollPageControl>();
    pager->SetBtnList(4);
    player.Frame();
    pager->OnButtonClick(2);
    pager->OnPointerDown();
    s.scroll->SetHorizontalNormalizedPosition(1.0f / 3 + 0.05f);  // a short swipe forward
    pager->OnPointerUp();
    EXPECT_EQ(pager->curNum, 2);
    player.Frames(4);  // part way through the glide
    const float p = s.scroll->horizontalNormalizedPosition();
    ASSERT_GT(p, 1.0f / 3 + 0.06f);
    ASSERT_LT(p, 2.0f / 3 - 0.02f);
    Shot shot = Take();
    ExpectMatches(shot, kFolder + "paged-view-between-pages.png");
    // Both the green page 2 and the blue page 3 show in the view (x 40..280, y 40..200).
    bool green = false, blue = false;
    for (int x = 42; x < 278; ++x) {
        const auto c = shot.Px(x, 120);
        green |= c[1] > 150 && c[0] < 120 && c[2] < 130;
        blue |= c[2] > 180 && c[0] < 100;
    }
    EXPECT_TRUE(green);
    EXPECT_TRUE(blue);
}

}  // namespace
}  // namespace kelvo::test

// What canvases hand to the renderer: batches merged by state in draw order, clip rectangles and
// stencil levels of masks, group alpha, and nothing rebuilt when nothing changed.
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectMask.h"
#include "tests/engine/ui/UiFixture.h"

namespace {

using namespace uitest;

class CanvasBatchTest : public UiFixture {
protected:
    Image* MakeImage(SceneObject* parent, const std::string& name, Vector2 size, Vector2 pos,
                     std::shared_ptr<Sprite> sprite = nullptr) {
        auto* img = Place(parent, name, size, pos)->AddComponent<Image>();
        img->SetSprite(std::move(sprite));
        return img;
    }
};

TEST_F(CanvasBatchTest, ConsecutiveGraphicsSharingStateMergeIntoOneBatch) {
    auto atlas = SolidTexture(16, 16);
    auto a = Sprite::Create("a", atlas, {0, 0, 8, 8});
    auto b = Sprite::Create("b", atlas, {8, 8, 8, 8});
    auto other = Sprite::FromTexture(SolidTexture(4, 4));
    MakeImage(canvasObject, "1", {10, 10}, {0, 0}, a);
    MakeImage(canvasObject, "2", {10, 10}, {20, 0}, b);
    Image* third = MakeImage(canvasObject, "3", {10, 10}, {40, 0}, a);
    player.Frame();
    ASSERT_EQ(canvas->batches().size(), 1u);
    EXPECT_EQ(canvas->batches()[0].vertices.size(), 12u);
    EXPECT_EQ(canvas->batches()[0].indices.size(), 18u);
    EXPECT_EQ(canvas->batches()[0].texture.texture, atlas);
    // Canvas space: the canvas's centre is the origin; the second image sits 20 units right.
    EXPECT_FLOAT_EQ(canvas->batches()[0].vertices[4].position.x, 15);

    // Another texture in the middle splits the run: draw order is kept, never reordered.
    auto* middle = canvasObject->FindChild("2")->GetComponent<Image>();
    middle->SetSprite(other);
    player.Frame();
    ASSERT_EQ(canvas->batches().size(), 3u);
    EXPECT_EQ(canvas->batches()[1].texture.texture, other->texture());
    // So does a material.
    middle->SetSprite(b);
    third->SetMaterial(std::make_shared<Material>("special", "UI/Default"));
    player.Frame();
    ASSERT_EQ(canvas->batches().size(), 2u);
    EXPECT_EQ(canvas->batches()[1].material, third->material());
    EXPECT_EQ(UiUpdate::lastStats().drawCalls, 2);
}

TEST_F(CanvasBatchTest, AnUnchangedScreenKeepsItsBatchesAndTintsNeedNoMeshRebuild) {
    Image* img = MakeImage(canvasObject, "img", {10, 10}, {});
    player.Frame();
    player.Frame();
    EXPECT_EQ(UiUpdate::lastStats().meshRebuilds, 0);
    EXPECT_EQ(UiUpdate::lastStats().batchRebuilds, 0);
    ASSERT_EQ(canvas->batches().size(), 1u);

    img->CrossFadeColor({1, 0, 0, 1}, 0, true, true);
    player.Frame();
    EXPECT_EQ(UiUpdate::lastStats().meshRebuilds, 0);
    EXPECT_EQ(UiUpdate::lastStats().batchRebuilds, 1);
    EXPECT_EQ(canvas->batches()[0].vertices[0].color, (Color{1, 0, 0, 1}));

    // A fade over 0.5 s of unscaled time, driven by the manual clock: half way after 0.25 s.
    img->CrossFadeColor({1, 1, 1, 1}, 0.5f, true, true);
    player.Seconds(0.25);
    EXPECT_NEAR(img->tint().g, 0.5f, 0.05f);
    player.Seconds(0.5);
    EXPECT_EQ(img->tint(), (Color{1, 1, 1, 1}));

    // Moving the object re-places its vertices without rebuilding its mesh.
    img->rectTransform()->SetAnchoredPosition({100, 0});
    player.Frame();
    EXPECT_EQ(UiUpdate::lastStats().meshRebuilds, 0);
    EXPECT_FLOAT_EQ(canvas->batches()[0].vertices[0].position.x, 95);

    // A group's alpha multiplies the vertex colours; an inactive object draws nothing.
    auto* group = canvasObject->AddComponent<CanvasGroup>();
    group->alpha = 0.5f;
    player.Frame();
    EXPECT_FLOAT_EQ(canvas->batches()[0].vertices[0].color.a, 0.5f);
    img->sceneObject()->SetActive(false);
    player.Frame();
    EXPECT_TRUE(canvas->batches().empty());
}

TEST_F(CanvasBatchTest, RectMaskClipsAndCullsStencilMaskNests) {
    SceneObject* view = Place(canvasObject, "View", {100, 100});
    view->AddComponent<RectMask>();
    MakeImage(view, "inside", {20, 20}, {});
    MakeImage(view, "outside", {20, 20}, {300, 0});
    player.Frame();
    ASSERT_EQ(canvas->batches().size(), 1u);  // the one outside is culled
    EXPECT_TRUE(canvas->batches()[0].clip);
    EXPECT_EQ(canvas->batches()[0].clipRect, (engine::Rect{-50, -50, 100, 100}));
    EXPECT_EQ(canvas->batches()[0].vertices.size(), 4u);

    // A stencil mask: its graphic writes (increment), the child tests level 1, then the mask's
    // graphic takes the stencil back (decrement, no colour).
    SceneObject* maskObject = Place(canvasObject, "Mask", {60, 60}, {200, 0});
    maskObject->AddComponent<Image>();
    auto* mask = maskObject->AddComponent<Mask>();
    mask->showMaskGraphic = false;
    MakeImage(maskObject, "masked", {80, 80}, {});
    player.Frame();
    const auto& bs = canvas->batches();
    ASSERT_EQ(bs.size(), 4u);
    EXPECT_FALSE(bs[0].stencil.test);
    EXPECT_EQ(bs[1].stencil, (UiStencil{true, 0, UiStencilOp::Increment, false}));
    EXPECT_EQ(bs[2].stencil, (UiStencil{true, 1, UiStencilOp::Keep, true}));
    EXPECT_EQ(bs[3].stencil, (UiStencil{true, 1, UiStencilOp::Decrement, false}));
    // A mask without a graphic does nothing.
    maskObject->GetComponent<Image>()->SetEnabled(false);
    player.Frame();
    ASSERT_EQ(canvas->batches().size(), 2u);
    EXPECT_FALSE(canvas->batches()[1].stencil.test);
}

TEST_F(CanvasBatchTest, NestedCanvasesDrawSeparatelyWithTheirSortOrder) {
    MakeImage(canvasObject, "back", {10, 10}, {});
    SceneObject* popup = Place(canvasObject, "Popup", {50, 50});
    auto* nested = popup->AddComponent<Canvas>();
    MakeImage(popup, "front", {10, 10}, {});
    std::vector<Canvas*> submitted;
    UiUpdate::SetSubmitter([&](const std::vector<Canvas*>& roots) { submitted = roots; });
    player.Frame();
    EXPECT_EQ(canvas->batches().size(), 1u);
    EXPECT_EQ(nested->batches().size(), 1u);
    EXPECT_FALSE(nested->isRootCanvas());
    EXPECT_EQ(nested->renderOrder(), canvas->sortingOrder());
    nested->SetOverrideSorting(true);
    nested->SetSortingOrder(7);
    player.Frame();
    EXPECT_EQ(nested->batches()[0].sortingOrder, 7);
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0], canvas);
    ASSERT_EQ(canvas->nestedCanvases().size(), 1u);
    UiUpdate::SetSubmitter(nullptr);
}

}  // namespace

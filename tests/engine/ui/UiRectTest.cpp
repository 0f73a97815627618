// Rectangle maths on an overlay canvas of 1000 x 500 pixels (world space = screen pixels, origin
// bottom-left), the once-per-frame layout pass, and the scaler on two phone shapes.
#include <cmath>

#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "tests/engine/ui/UiFixture.h"

namespace {

using namespace uitest;

struct CornerCase {
    const char* name;
    Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    Vector2 bottomLeft, topRight;  // expected world corners
};

class UiRectTest : public UiFixture {};

TEST_F(UiRectTest, AnchorsPivotSizeAndPositionGiveTheseCorners) {
    const CornerCase cases[] = {
        {"centred", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {100, 50}, {0, 0}, {450, 225}, {550, 275}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {100, 50}, {10, 20}, {10, 20}, {110, 70}},
        {"stretched with margins", {0, 0}, {1, 1}, {.5f, .5f}, {-20, -10}, {0, 0}, {10, 5}, {990, 495}},
        {"top-right, inset", {1, 1}, {1, 1}, {1, 1}, {200, 100}, {-5, -5}, {795, 395}, {995, 495}},
        {"top strip", {0, 1}, {1, 1}, {.5f, 1}, {0, 40}, {0, 0}, {0, 460}, {1000, 500}},
        {"off-centre pivot", {.5f, .5f}, {.5f, .5f}, {.25f, .75f}, {100, 100}, {0, 0}, {475, 175}, {575, 275}},
        {"anchors span half, moved", {.5f, 0}, {1, .5f}, {.5f, .5f}, {0, 0}, {-50, 25}, {450, 25}, {950, 275}},
    };
    for (const auto& c : cases) {
        SceneObject* o = Place(canvasObject, c.name, c.sizeDelta, c.anchoredPosition, c.anchorMin, c.anchorMax, c.pivot);
        auto corners = o->GetComponent<UiRect>()->GetWorldCorners();
        EXPECT_NEAR(corners[0].x, c.bottomLeft.x, 1e-3) << c.name;
        EXPECT_NEAR(corners[0].y, c.bottomLeft.y, 1e-3) << c.name;
        EXPECT_NEAR(corners[1].x, c.bottomLeft.x, 1e-3) << c.name << " (top-left)";
        EXPECT_NEAR(corners[1].y, c.topRight.y, 1e-3) << c.name << " (top-left)";
        EXPECT_NEAR(corners[2].x, c.topRight.x, 1e-3) << c.name;
        EXPECT_NEAR(corners[2].y, c.topRight.y, 1e-3) << c.name;
        EXPECT_NEAR(corners[3].x, c.topRight.x, 1e-3) << c.name << " (bottom-right)";
        EXPECT_NEAR(corners[3].y, c.bottomLeft.y, 1e-3) << c.name << " (bottom-right)";
    }
}

TEST_F(UiRectTest, ChildrenFollowTheirParentsRectangleScaleAndRotation) {
    SceneObject* parent = Place(canvasObject, "Parent", {200, 100});
    parent->localScale = {2, 2, 1};
    SceneObject* child = Place(parent, "Child", {0, 0}, {}, {0, 0}, {1, 1});
    auto c = child->GetComponent<UiRect>()->GetWorldCorners();
    EXPECT_NEAR(c[0].x, 300, 1e-3);
    EXPECT_NEAR(c[0].y, 150, 1e-3);
    EXPECT_NEAR(c[2].x, 700, 1e-3);
    EXPECT_NEAR(c[2].y, 350, 1e-3);

    // A quarter turn about z: the child's bottom-left corner goes to the top-left.
    parent->localScale = {1, 1, 1};
    parent->localRotation = Quaternion::Euler(0, 0, 90);
    c = child->GetComponent<UiRect>()->GetWorldCorners();
    EXPECT_NEAR(c[0].x, 550, 1e-3);
    EXPECT_NEAR(c[0].y, 150, 1e-3);

    // Resizing the parent resizes a stretched child.
    parent->GetComponent<UiRect>()->SetSizeDelta({300, 60});
    EXPECT_EQ(child->GetComponent<UiRect>()->size(), (Vector2{300, 60}));
}

TEST_F(UiRectTest, LayoutIsRebuiltOncePerFrameAndMeshesOnlyWhenTheirSizeChanged) {
    SceneObject* panel = Place(canvasObject, "Panel", {200, 100});
    SceneObject* fill = Place(panel, "Fill", {0, 0}, {}, {0, 0}, {1, 1});
    auto* image = fill->AddComponent<Image>();
    player.Frame();
    auto* rect = panel->GetComponent<UiRect>();
    for (float w : {210.0f, 220.0f, 230.0f}) rect->SetSizeDelta({w, 100});
    EXPECT_TRUE(rect->layoutDirty());  // nothing rebuilt by the setters themselves
    player.Frame();
    EXPECT_EQ(UiUpdate::lastStats().layoutRebuilds, 1);
    EXPECT_EQ(UiUpdate::lastStats().meshRebuilds, 1);  // the stretched image, once
    EXPECT_FLOAT_EQ(image->mesh().vertices[2].position.x, 115);

    // Moving without resizing rebuilds the layout but no mesh.
    rect->SetAnchoredPosition({30, 0});
    player.Frame();
    EXPECT_EQ(UiUpdate::lastStats().meshRebuilds, 0);
    player.Frame();
    EXPECT_EQ(UiUpdate::lastStats().layoutRebuilds, 0);

    // A reader between frames sees the new layout at once.
    rect->SetSizeDelta({50, 50});
    EXPECT_EQ(fill->GetComponent<UiRect>()->size(), (Vector2{50, 50}));

    // Values that would poison the layout are refused.
    rect->SetSizeDelta({NAN, 10});
    rect->SetAnchoredPosition({INFINITY, 0});
    EXPECT_EQ(rect->sizeDelta(), (Vector2{50, 50}));
    EXPECT_EQ(rect->anchoredPosition(), (Vector2{30, 0}));
}

// A reference layout of 1920 x 1080 on a 19.5:9 phone (2340 x 1080) and a 4:3 tablet (1440 x 1080).
TEST_F(UiRectTest, ScalerFitsTheReferenceResolutionOnTwoAspectRatios) {
    auto* scaler = canvasObject->AddComponent<CanvasScaler>();
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {1920, 1080};
    SceneObject* corner = Place(canvasObject, "Corner", {100, 100}, {0, 0}, {1, 1}, {1, 1}, {1, 1});
    struct Case {
        int w, h;
        float match;
        float scale;       // expected scale factor
        Vector2 rootSize;  // the canvas's size in reference units
    };
    const Case cases[] = {
        {2340, 1080, 1.0f, 1.0f, {2340, 1080}},                       // match height: full height, wider canvas
        {1440, 1080, 0.0f, 0.75f, {1920, 1440}},                      // match width: full width, taller canvas
        {2340, 1080, 0.5f, std::sqrt(2340.0f / 1920.0f), {0, 0}},     // halfway in log space
    };
    for (const auto& c : cases) {
        Screen::SetSize(c.w, c.h);
        scaler->matchWidthOrHeight = c.match;
        player.Frame();
        EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-4) << c.w << "x" << c.h << " match " << c.match;
        Vector2 root = canvasObject->GetComponent<UiRect>()->size();
        if (c.rootSize.x > 0) {
            EXPECT_NEAR(root.x, c.rootSize.x, 1e-2);
            EXPECT_NEAR(root.y, c.rootSize.y, 1e-2);
        }
        // Anchored to the top-right corner, the element stays in the screen's corner, scaled.
        auto wc = corner->GetComponent<UiRect>()->GetWorldCorners();
        EXPECT_NEAR(wc[2].x, float(c.w), 1e-2);
        EXPECT_NEAR(wc[2].y, float(c.h), 1e-2);
        EXPECT_NEAR(wc[2].x - wc[0].x, 100 * c.scale, 1e-2);
    }
    // A reference resolution of zero keeps a sane scale instead of dividing by zero.
    scaler->referenceResolution = {0, 1080};
    player.Frame();
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 1.0f);
}

TEST_F(UiRectTest, FieldsRoundTripAndCopiesReferToTheirOwnParts) {
    SceneObject* panel = Place(canvasObject, "Panel", {120, 80}, {5, 6}, {0, 0}, {1, 0}, {0.2f, 0.3f});
    Place(panel, "Label", {10, 10});
    FieldMap f;
    panel->GetComponent<UiRect>()->WriteFields(f);
    SceneObject* other = SceneObject::Create("Other", canvasObject);
    auto* r = other->AddComponent<UiRect>();
    r->ApplyFields(f);
    EXPECT_EQ(r->anchorMax(), (Vector2{1, 0}));
    EXPECT_EQ(r->pivot(), (Vector2{0.2f, 0.3f}));
    EXPECT_EQ(r->sizeDelta(), (Vector2{120, 80}));
    EXPECT_EQ(r->anchoredPosition(), (Vector2{5, 6}));

    EXPECT_EQ(uifields::RelativePath(panel, panel->FindChild("Label")), "Label");
    EXPECT_EQ(uifields::RelativePath(panel->FindChild("Label"), other), "../../Other");
    EXPECT_EQ(uifields::FindRelative(panel->FindChild("Label"), "../../Other"), other);
    EXPECT_EQ(uifields::FindRelative(panel, "Nope/Label"), nullptr);

    SceneObject* copy = CloneObject(panel, canvasObject);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, panel);
    EXPECT_EQ(copy->GetComponent<UiRect>()->sizeDelta(), (Vector2{120, 80}));
    EXPECT_TRUE(copy->FindChild("Label"));
}

}  // namespace

namespace {

using namespace uitest;

class UiRectReparentTest : public UiFixture {};

TEST_F(UiRectReparentTest, AReparentedRectangleIsLaidOutInItsNewParent) {
    SceneObject* left = Place(canvasObject, "Left", {100, 100}, {-200, 0});
    SceneObject* right = Place(canvasObject, "Right", {200, 200}, {200, 0});
    SceneObject* child = Place(left, "Child", {0, 0}, {}, {0, 0}, {1, 1});
    child->AddComponent<Image>();
    player.Frame();
    child->SetParent(right);
    player.Frame();
    EXPECT_EQ(child->GetComponent<UiRect>()->size(), (Vector2{200, 200}));
    EXPECT_FLOAT_EQ(child->GetComponent<Image>()->mesh().vertices[2].position.x, 100);
    auto c = child->GetComponent<UiRect>()->GetWorldCorners();
    EXPECT_NEAR(c[0].x, 600, 1e-3);
}

}  // namespace

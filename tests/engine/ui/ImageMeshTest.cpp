// Image meshes as vertex tables: sliced by a 16-pixel border on a 64 x 64 texture (one pixel per
// local unit, as sprite and canvas both use 100 pixels per unit), radial and linear fills on a
// 100 x 100 image centred on its pivot, and mesh modifiers in component order.
#include <vector>

#include "engine/ui/Image.h"
#include "engine/ui/TextureImage.h"
#include "tests/engine/ui/UiFixture.h"

namespace {

using namespace uitest;

struct Quad {
    float x0, y0, x1, y1, u0, v0, u1, v1;
};

// The mesh's quads, read as 4 vertices each (bottom-left, top-left, top-right, bottom-right).
std::vector<Quad> Quads(const UiMesh& m) {
    std::vector<Quad> out;
    for (size_t i = 0; i + 3 < m.vertices.size(); i += 4) {
        const auto& a = m.vertices[i];
        const auto& c = m.vertices[i + 2];
        out.push_back({a.position.x, a.position.y, c.position.x, c.position.y, a.uv0.x, a.uv0.y, c.uv0.x, c.uv0.y});
    }
    return out;
}

void ExpectQuads(const UiMesh& m, const std::vector<Quad>& expected, const char* what) {
    auto got = Quads(m);
    ASSERT_EQ(got.size(), expected.size()) << what;
    ASSERT_EQ(m.indices.size(), expected.size() * 6) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        const Quad &g = got[i], &e = expected[i];
        EXPECT_NEAR(g.x0, e.x0, 1e-4) << what << " quad " << i;
        EXPECT_NEAR(g.y0, e.y0, 1e-4) << what << " quad " << i;
        EXPECT_NEAR(g.x1, e.x1, 1e-4) << what << " quad " << i;
        EXPECT_NEAR(g.y1, e.y1, 1e-4) << what << " quad " << i;
        EXPECT_NEAR(g.u0, e.u0, 1e-4) << what << " quad " << i;
        EXPECT_NEAR(g.v0, e.v0, 1e-4) << what << " quad " << i;
        EXPECT_NEAR(g.u1, e.u1, 1e-4) << what << " quad " << i;
        EXPECT_NEAR(g.v1, e.v1, 1e-4) << what << " quad " << i;
    }
}

void ExpectVerts(const UiMesh& m, const std::vector<std::array<float, 4>>& xyuv, const char* what) {
    ASSERT_EQ(m.vertices.size(), xyuv.size()) << what;
    for (size_t i = 0; i < xyuv.size(); ++i) {
        EXPECT_NEAR(m.vertices[i].position.x, xyuv[i][0], 1e-3) << what << " vertex " << i;
        EXPECT_NEAR(m.vertices[i].position.y, xyuv[i][1], 1e-3) << what << " vertex " << i;
        EXPECT_NEAR(m.vertices[i].uv0.x, xyuv[i][2], 1e-4) << what << " vertex " << i;
        EXPECT_NEAR(m.vertices[i].uv0.y, xyuv[i][3], 1e-4) << what << " vertex " << i;
    }
}

class ImageMeshTest : public UiFixture {
protected:
    Image* MakeImage(Vector2 size) {
        SceneObject* o = Place(canvasObject, "Image", size);
        return o->AddComponent<Image>();
    }
    std::shared_ptr<Sprite> BorderSprite() {
        return Sprite::Create("frame", SolidTexture(64, 64), {0, 0, 64, 64}, {0.5f, 0.5f}, 100, {16, 16, 16, 16});
    }
};

TEST_F(ImageMeshTest, SlicedKeepsTheBorderAndStretchesTheMiddle) {
    Image* image = MakeImage({200, 100});
    image->SetSprite(BorderSprite());
    image->SetType(Image::Type::Sliced);
    player.Frame();
    // Columns at x -100, -84, 84, 100 and u 0, .25, .75, 1; rows at y -50, -34, 34, 50 and v likewise.
    ExpectQuads(image->mesh(),
                {{-100, -50, -84, -34, 0, 0, .25f, .25f},
                 {-100, -34, -84, 34, 0, .25f, .25f, .75f},
                 {-100, 34, -84, 50, 0, .75f, .25f, 1},
                 {-84, -50, 84, -34, .25f, 0, .75f, .25f},
                 {-84, -34, 84, 34, .25f, .25f, .75f, .75f},
                 {-84, 34, 84, 50, .25f, .75f, .75f, 1},
                 {84, -50, 100, -34, .75f, 0, 1, .25f},
                 {84, -34, 100, 34, .75f, .25f, 1, .75f},
                 {84, 34, 100, 50, .75f, .75f, 1, 1}},
                "200 x 100");

    // Without the centre: the eight border pieces only.
    image->SetFillCenter(false);
    player.Frame();
    EXPECT_EQ(Quads(image->mesh()).size(), 8u);

    // Smaller than both borders: they shrink in proportion (20 x 10 gives 10 and 5), the empty middle
    // row and column draw nothing.
    image->SetFillCenter(true);
    image->rectTransform()->SetSizeDelta({20, 10});
    player.Frame();
    ExpectQuads(image->mesh(),
                {{-10, -5, 0, 0, 0, 0, .25f, .25f},
                 {-10, 0, 0, 5, 0, .75f, .25f, 1},
                 {0, -5, 10, 0, .75f, 0, 1, .25f},
                 {0, 0, 10, 5, .75f, .75f, 1, 1}},
                "20 x 10");

    // A zero or negative size draws nothing.
    image->rectTransform()->SetSizeDelta({0, 10});
    player.Frame();
    EXPECT_TRUE(image->mesh().vertices.empty());
    image->rectTransform()->SetSizeDelta({-5, 10});
    player.Frame();
    EXPECT_TRUE(image->mesh().vertices.empty());
}

TEST_F(ImageMeshTest, RadialFillsAreFansThroughTheSweptCorners) {
    Image* image = MakeImage({100, 100});
    image->SetType(Image::Type::Filled);
    struct Case {
        const char* name;
        Image::FillMethod method;
        int origin;
        bool clockwise;
        float amount;
        std::vector<std::array<float, 4>> verts;  // x, y, u, v: the fan's centre first
        size_t triangles;
    };
    const std::vector<Case> cases = {
        // From the bottom, clockwise a quarter: through the bottom-left corner to the left edge.
        {"360 bottom cw 0.25", Image::FillMethod::Radial360, 0, true, 0.25f,
         {{0, 0, .5f, .5f}, {0, -50, .5f, 0}, {-50, -50, 0, 0}, {-50, 0, 0, .5f}}, 2},
        // An eighth ends exactly on the corner: no extra rim point.
        {"360 bottom cw 0.125", Image::FillMethod::Radial360, 0, true, 0.125f,
         {{0, 0, .5f, .5f}, {0, -50, .5f, 0}, {-50, -50, 0, 0}}, 1},
        // Counter-clockwise goes the other way round.
        {"360 bottom ccw 0.25", Image::FillMethod::Radial360, 0, false, 0.25f,
         {{0, 0, .5f, .5f}, {0, -50, .5f, 0}, {50, -50, 1, 0}, {50, 0, 1, .5f}}, 2},
        // From the top, clockwise, three quarters: right side, bottom, to the left edge's middle.
        {"360 top cw 0.75", Image::FillMethod::Radial360, 2, true, 0.75f,
         {{0, 0, .5f, .5f}, {0, 50, .5f, 1}, {50, 50, 1, 1}, {50, -50, 1, 0}, {-50, -50, 0, 0}, {-50, 0, 0, .5f}}, 4},
        // Around the bottom-left corner, half of the quarter turn: from the top edge to the far corner.
        {"90 bottom-left cw 0.5", Image::FillMethod::Radial90, 0, true, 0.5f,
         {{-50, -50, 0, 0}, {-50, 50, 0, 1}, {50, 50, 1, 1}}, 1},
        // Around the bottom edge's middle, all of it: the whole rectangle.
        {"180 bottom cw 1", Image::FillMethod::Radial180, 0, true, 1.0f,
         {{0, -50, .5f, 0}, {-50, -50, 0, 0}, {-50, 50, 0, 1}, {50, 50, 1, 1}, {50, -50, 1, 0}}, 3},
    };
    for (const auto& c : cases) {
        image->SetFillMethod(c.method);
        image->SetFillOrigin(c.origin);
        image->SetFillClockwise(c.clockwise);
        image->SetFillAmount(c.amount);
        player.Frame();
        ExpectVerts(image->mesh(), c.verts, c.name);
        EXPECT_EQ(image->mesh().indices.size(), c.triangles * 3) << c.name;
    }
    image->SetFillAmount(0);
    player.Frame();
    EXPECT_TRUE(image->mesh().vertices.empty());
    image->SetFillAmount(NAN);  // refused
    EXPECT_EQ(image->fillAmount(), 0.0f);
}

TEST_F(ImageMeshTest, LinearFillsPreserveAspectAndNativeSize) {
    Image* image = MakeImage({100, 100});
    image->SetType(Image::Type::Filled);
    image->SetFillMethod(Image::FillMethod::Horizontal);
    image->SetFillOrigin(1);  // from the right
    image->SetFillAmount(0.3f);
    player.Frame();
    ExpectQuads(image->mesh(), {{20, -50, 50, 50, .7f, 0, 1, 1}}, "horizontal from the right");
    image->SetFillMethod(Image::FillMethod::Vertical);
    image->SetFillOrigin(0);
    player.Frame();
    ExpectQuads(image->mesh(), {{-50, -50, 50, -20, 0, 0, 1, .3f}}, "vertical from the bottom");

    // A 64 x 32 sprite kept at its aspect in a square: 100 x 50, centred on the pivot.
    auto wide = Sprite::Create("wide", SolidTexture(64, 32), {0, 0, 64, 32});
    image->SetType(Image::Type::Simple);
    image->SetSprite(wide);
    image->SetPreserveAspect(true);
    player.Frame();
    ExpectQuads(image->mesh(), {{-50, -25, 50, 25, 0, 0, 1, 1}}, "preserve aspect");

    image->SetNativeSize();
    EXPECT_EQ(image->rectTransform()->size(), (Vector2{64, 32}));
    auto dense = Sprite::Create("dense", SolidTexture(64, 32), {0, 0, 64, 32}, {0.5f, 0.5f}, 200);
    image->SetSprite(dense);
    image->SetNativeSize();
    EXPECT_EQ(image->rectTransform()->size(), (Vector2{32, 16}));
}

// Two modifiers: the first moves every vertex right by 1, the second doubles x. Run in component
// order they give 2x + 2; the other way round 2x + 1.
class ShiftX : public MeshEffect {
public:
    void ModifyMesh(VertexHelper& vh) override {
        UiVertex v;
        for (int i = 0; i < vh.currentVertCount(); ++i) {
            vh.PopulateUIVertex(v, i);
            v.position.x += 1;
            vh.SetUIVertex(v, i);
        }
    }
};
class DoubleX : public MeshEffect {
public:
    void ModifyMesh(VertexHelper& vh) override {
        std::vector<UiVertex> stream;
        vh.GetUIVertexStream(stream);
        for (auto& v : stream) v.position.x *= 2;
        vh.Clear();
        vh.AddUIVertexTriangleStream(stream);
    }
};

TEST_F(ImageMeshTest, MeshModifiersRunInComponentOrderAndOnlyWhenEnabled) {
    Image* image = MakeImage({10, 10});
    auto* shift = image->sceneObject()->AddComponent<ShiftX>();
    image->sceneObject()->AddComponent<DoubleX>();
    player.Frame();
    // The triangle stream of the quad: 6 vertices, the first one the bottom-left corner at x = -5.
    ASSERT_EQ(image->mesh().vertices.size(), 6u);
    EXPECT_FLOAT_EQ(image->mesh().vertices[0].position.x, (-5 + 1) * 2.0f);
    shift->SetEnabled(false);  // disabling a modifier rebuilds without it
    player.Frame();
    EXPECT_FLOAT_EQ(image->mesh().vertices[0].position.x, -10.0f);
}

TEST_F(ImageMeshTest, MissingAssetsDrawNothingAndWarnOnceNamingThem) {
    SceneObject* o = Place(canvasObject, "Broken", {50, 50});
    auto* image = o->AddComponent<Image>();
    FieldMap f;
    f.values["sprite"] = std::string("Assets/UI/missing.png");
    image->ApplyFields(f);
    auto* raw = Place(canvasObject, "BrokenRaw", {50, 50})->AddComponent<TextureImage>();
    FieldMap g;
    g.values["texture"] = std::string("Assets/UI/gone.png");
    g.values["material"] = std::string("Assets/UI/Material/none.mat");
    raw->ApplyFields(g);
    player.Frames(3);
    EXPECT_TRUE(image->mesh().vertices.empty());
    EXPECT_FALSE(image->drawable());
    EXPECT_TRUE(raw->mesh().vertices.empty());
    EXPECT_EQ(log.Count("Assets/UI/missing.png", LogType::Warning), 1);
    EXPECT_EQ(log.Count("Assets/UI/Material/none.mat", LogType::Warning), 1);
    image->SetVerticesDirty();
    player.Frame();
    EXPECT_EQ(log.Count("Assets/UI/missing.png", LogType::Warning), 1);
    EXPECT_TRUE(canvas->batches().empty());

    // Setting a real sprite in code makes it draw again.
    image->SetSprite(Sprite::FromTexture(SolidTexture(8, 8)));
    player.Frame();
    EXPECT_EQ(image->mesh().vertices.size(), 4u);
}

}  // namespace

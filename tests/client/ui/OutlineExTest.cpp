// The shader outline: the grown quads and their channels, the one shared material (its request,
// its stand-in when the asset is missing, its clear), the canvas channels it asks for, bad widths,
// and the four-argument graying that turns outlines off and on.
#include <cmath>
#include <fstream>
#include <sstream>

#include "client/ui/OutlineEx.h"
#include "client/ui/TextEx.h"
#include "client/util/Utility.h"
#include "engine/packs/Font.h"
#include "engine/packs/Material.h"
#include "engine/packs/Shader.h"
#include "engine/tween/TweenAnimation.h"
#include "engine/ui/Outline.h"
#include "tests/client/ui/WidgetsFixture.h"

namespace kelvo::test {
namespace {

using engine::AssetType;
using engine::UiVertex;
using engine::Vector2;

// The static asset is loaded once and serves every test here.
std::shared_ptr<engine::TextFont> Sans() {
    static std::shared_ptr<engine::Font> asset = [] {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return std::make_shared<engine::Font>("DejaVuSans", std::make_shared<const std::string>(s.str()));
    }();
    return engine::Text::FontFromAsset(asset);
}

// One glyph quad as the text control makes it: corners top-left, top-right, bottom-right,
// bottom-left over (0, 0)-(10, 10), texture rectangle (0.1, 0.5)-(0.2, 0.6).
engine::VertexHelper GlyphQuad() {
    engine::VertexHelper vh;
    const Vector2 pos[4] = {{0, 10}, {10, 10}, {10, 0}, {0, 0}};
    const Vector2 uv[4] = {{0.1f, 0.6f}, {0.2f, 0.6f}, {0.2f, 0.5f}, {0.1f, 0.5f}};
    std::array<UiVertex, 4> quad;
    // The texture rectangle spans 0.1 over 10 units each way, which gives the 0.01 per unit that
    // the mesh test counts with. The alpha of 0.5 differs from the outline colour's 1, so a change
    // to the vertex colour would show.
    for (int i = 0; i < 4; ++i) {
        quad[size_t(i)].position = {pos[i].x, pos[i].y, 0};
        quad[size_t(i)].uv0 = uv[i];
        quad[size_t(i)].color = {1, 1, 1, 0.5f};
    }
    vh.AddUIVertexQuad(quad);
    return vh;
}

class OutlineExTest : public WidgetsTest {
protected:
    // The pack has to be added before the first frame in which an outline starts, because that is
    // when the material is requested.
    void AddMaterial() {
        AddPack("assets/ui/material.qpak", {{OutlineEx::kMaterialPath, AssetType::Material, R"({"shader": "Custom/OutlineEx"})"}});
    }
    // The kind of text matters to the graying test: only a TextEx gets its outline back, not a
    // plain Text.
    engine::Text* NewText(const std::string& name, bool extended = true, engine::SceneObject* parent = nullptr) {
        engine::SceneObject* o = PlaceUi(parent ? parent : canvasObject, name, {200, 40});
        engine::Text* t = extended ? o->AddComponent<TextEx>() : o->AddComponent<engine::Text>();
        t->SetFont(Sans());
        t->SetText("Ab");
        return t;
    }
    // Writes the width and colour straight to the fields, so the bounds check and warning of
    // SetWidth are not involved.
    OutlineEx* Outline(engine::Text* t, int width) {
        auto* effect = t->sceneObject()->AddComponent<OutlineEx>();
        effect->OutlineWidth = width;
        effect->OutlineColor = {0.25f, 0.5f, 0.75f, 1};
        return effect;
    }
};

// Calls ModifyMesh directly on a hand-made quad without running a frame, so the result does not
// depend on the material having loaded. Width 0 is included because the channels must be filled
// even when nothing grows.
TEST_F(OutlineExTest, EveryGlyphQuadGrowsByTheWidthWithItsImageKeptInPlace) {
    for (int width : {0, 1, 3}) {
        engine::VertexHelper vh = GlyphQuad();
        auto* effect = Outline(NewText("t" + std::to_string(width)), width);
        effect->ModifyMesh(vh);
        std::vector<UiVertex> out;
        vh.GetUIVertexStream(out);
        // The stream lists triangles, so one quad comes back as six vertices; more would mean that
        // the outline had added geometry.
        ASSERT_EQ(out.size(), 6u);
        const float w = float(width);
        for (const UiVertex& v : out) {
            // Each corner moves outwards by the width, and its texture coordinate by the same
            // distance in texture units (0.01 per unit both ways here).
            const bool right = v.position.x > 5, top = v.position.y > 5;
            // At width 3 the top right corner goes from (10, 10) to (13, 13) and its texture
            // coordinate from (0.2, 0.6) to (0.23, 0.63). Position and texture grow at the same
            // rate, which is what keeps the glyph's image in place.
            EXPECT_FLOAT_EQ(v.position.x, right ? 10 + w : -w) << width;
            EXPECT_FLOAT_EQ(v.position.y, top ? 10 + w : -w) << width;
            EXPECT_NEAR(v.uv0.x, right ? 0.2f + 0.01f * w : 0.1f - 0.01f * w, 1e-6) << width;
            EXPECT_NEAR(v.uv0.y, top ? 0.6f + 0.01f * w : 0.5f - 0.01f * w, 1e-6) << width;
            // The channels are written at every width.
            EXPECT_EQ(v.uv1, (Vector2{0.1f, 0.5f}));
            // uv1 and uv2 hold the lower and upper corners of the texture rectangle before it
            // grew, the same on all vertices.
            EXPECT_EQ(v.uv2, (Vector2{0.2f, 0.6f}));
            // The outline's red, green and blue travel in the normal, and its width twice in the
            // tangent.
            EXPECT_EQ(v.normal, (engine::Vector3{0.25f, 0.5f, 0.75f}));
            EXPECT_EQ(v.tangent, (std::array<float, 4>{w, w, 0, 0}));
            EXPECT_EQ(v.color.a, 0.5f) << "the vertex colour is left as generated";
        }
    }
}

// Follows the static material and request through their whole life: two texts wait on one request,
// a third finds the material ready, and the clear empties both.
TEST_F(OutlineExTest, TextsStartedBeforeTheMaterialArrivesShareItThroughOneRequest) {
    AddMaterial();
    engine::Text* a = NewText("a");
    engine::Text* b = NewText("b");
    Outline(a, 2);
    Outline(b, 1);
    player.Frame();  // both start
    ASSERT_TRUE(OutlineEx::outlineMatRequest);
    EXPECT_EQ(OutlineEx::outlineMatRequest->refCount, 1) << "the second text waits on the same request";
    ASSERT_TRUE(RunUntilDone(OutlineEx::outlineMatRequest));
    // A finished request is not yet an assigned material; these frames let the waiting outlines
    // pick it up.
    player.Frames(2);
    ASSERT_TRUE(OutlineEx::outlineMat);
    EXPECT_EQ(a->material(), OutlineEx::outlineMat);
    EXPECT_EQ(b->material(), OutlineEx::outlineMat);
    ASSERT_TRUE(OutlineEx::outlineMat->shader());
    EXPECT_EQ(OutlineEx::outlineMat->shader()->name(), "Custom/OutlineEx");
    const uint32_t channels = engine::kChannelTexCoord1 | engine::kChannelTexCoord2 | engine::kChannelTexCoord3 |
                              engine::kChannelNormal | engine::kChannelTangent;
    // Masked, so that the canvas may have other channels on as well.
    EXPECT_EQ(canvas->additionalShaderChannels() & channels, channels);

    // A text started later takes the material at once.
    engine::Text* c = NewText("c");
    Outline(c, 1);
    player.Frame();
    EXPECT_EQ(c->material(), OutlineEx::outlineMat);

    // The asset manager's full clear: the material goes, the request is released.
    std::shared_ptr<engine::Material> material = OutlineEx::outlineMat;
    // The clear empties the static pointers, so the test keeps its own copies to look at the
    // material and the request afterwards.
    std::shared_ptr<AssetRequest> request = OutlineEx::outlineMatRequest;
    OutlineEx::ClearOutlineMat(true);
    EXPECT_TRUE(material->IsDestroyed());
    EXPECT_FALSE(OutlineEx::outlineMat);
    EXPECT_FALSE(OutlineEx::outlineMatRequest);
    EXPECT_EQ(request->refCount, 0);
    EXPECT_EQ(request->loadState(), LoadState::Unload) << "unloaded at once with the unused assets";
}

// Giving a text its outline material makes a colour tween with option2 set start over on a new
// tween, while one without it keeps the tween it had.
TEST_F(OutlineExTest, ColourTweensThatFollowTheTextAreMadeAgainWhenTheMaterialArrives) {
    AddMaterial();
    engine::Text* t = NewText("t");
    // The two tweens differ only in option2, so any difference in the outcome comes from that
    // flag.
    auto tween = [&](bool follows) {
        auto* c = t->sceneObject()->AddComponent<engine::TweenAnimation>();
        c->kind = engine::TweenAnimation::Kind::Color;
        c->endColor = {1, 0, 0, 1};
        c->duration = 2;
        c->option2 = follows;
        return c;
    };
    engine::TweenAnimation* follows = tween(true);
    engine::TweenAnimation* plain = tween(false);
    Outline(t, 2);
    player.Frame();  // tweens and outline start; the material is on its way
    // Both handles must be taken after the components have started and before the request is done,
    // or there would be no earlier tween to compare with.
    const engine::Tween before = follows->tween(), plainBefore = plain->tween();
    ASSERT_TRUE(RunUntilDone(OutlineEx::outlineMatRequest));
    player.Frames(2);
    ASSERT_EQ(t->material(), OutlineEx::outlineMat);
    EXPECT_NE(follows->tween(), before);
    EXPECT_TRUE(follows->tween().IsPlaying());
    EXPECT_EQ(plain->tween(), plainBefore);
}

// AddMaterial is deliberately not called, so the request fails and the outline has to make its
// material from the built-in shader.
TEST_F(OutlineExTest, WithoutTheMaterialAssetTheBuiltInShaderServes) {
    engine::Text* t = NewText("t");
    Outline(t, 2);
    // The failed request logs an error, which is announced before any frame runs.
    log.Expect("asset request error");
    // Waits for the material itself, because here it does not come from the request.
    ASSERT_TRUE(player.Until([&] { return OutlineEx::outlineMat != nullptr; }, 5));
    EXPECT_EQ(t->material(), OutlineEx::outlineMat);
    ASSERT_TRUE(OutlineEx::outlineMat->shader());
    EXPECT_EQ(OutlineEx::outlineMat->shader()->name(), "Custom/OutlineEx");
    EXPECT_EQ(log.Count("OutlineEx: no material", engine::LogType::Warning), 1);
}

// A negative width becomes 0 and one that is too large becomes kMaxWidth, each with a warning. The
// 4 is within range and passes silently, hence two warnings for three calls.
TEST_F(OutlineExTest, WidthsOutOfRangeAreBounded) {
    auto* effect = Outline(NewText("t"), 0);
    effect->SetWidth(-3);
    EXPECT_EQ(effect->width(), 0);
    effect->SetWidth(1000);
    EXPECT_EQ(effect->width(), OutlineEx::kMaxWidth);
    effect->SetWidth(4);
    EXPECT_EQ(effect->width(), 4);
    EXPECT_EQ(log.Count("OutlineEx: width", engine::LogType::Warning), 2);
}

// Four texts cover the cases: "shader" is a TextEx with an OutlineEx, "stock" a TextEx with the
// engine's Outline, "plain" a base Text with an OutlineEx, and "custom" a TextEx that is given its
// own material while gray. Graying treats their outlines alike; ungraying restores only the first
// two.
TEST_F(OutlineExTest, GrayingTurnsOutlinesOffAndUngrayingRestoresThemOnExtendedTextsWithTheDefaultMaterial) {
    engine::SceneObject* panel = PlaceUi(canvasObject, "panel", {300, 300});
    engine::Text* shader = NewText("shader", true, panel);
    OutlineEx* shaderOutline = Outline(shader, 2);
    engine::Text* stock = NewText("stock", true, panel);
    auto* stockOutline = stock->sceneObject()->AddComponent<engine::Outline>();
    engine::Text* plain = NewText("plain", false, panel);
    OutlineEx* plainOutline = Outline(plain, 1);
    engine::Text* custom = NewText("custom", true, panel);
    OutlineEx* customOutline = Outline(custom, 1);
    // Adding the pack after the texts is still in time, since no frame has run and no outline has
    // started.
    AddMaterial();
    player.Frame();
    ASSERT_TRUE(RunUntilDone(OutlineEx::outlineMatRequest));
    player.Frames(2);
    auto own = std::make_shared<engine::Material>("Mine", "UI/Default");

    const engine::Color white{1, 1, 1, 1};
    // Graying removes the outline material and sets the colour to 0.5, although the colour passed
    // in is white.
    Utility::SetGraying(panel, true, white, true);
    for (engine::Text* t : {shader, plain, custom}) {
        EXPECT_FALSE(t->material()) << t->sceneObject()->name();
        EXPECT_EQ(t->color().r, 0.5f);
    }
    EXPECT_FALSE(shaderOutline->enabled());
    EXPECT_FALSE(plainOutline->enabled());
    EXPECT_FALSE(stockOutline->enabled());
    // Set between the two calls, so that ungraying finds a material other than the default on this
    // text and leaves it alone.
    custom->SetMaterial(own);

    const engine::Color gold{1, 0.8f, 0.2f, 1};
    // Gold has a red of 1 and a green of 0.8, so a restored text can be told from one still at the
    // gray 0.5.
    Utility::SetGraying(panel, false, gold, true);
    EXPECT_TRUE(shaderOutline->enabled());
    ASSERT_TRUE(shader->material());
    EXPECT_EQ(shader->material()->shader()->name(), "Custom/OutlineEx") << "a new outline material";
    EXPECT_EQ(shader->color().g, 0.8f);
    EXPECT_TRUE(stockOutline->enabled());
    EXPECT_FALSE(plainOutline->enabled()) << "only extended texts are restored";
    EXPECT_EQ(plain->color().r, 0.5f);
    EXPECT_FALSE(customOutline->enabled()) << "a text with a material of its own keeps its outline off";
    EXPECT_EQ(custom->material(), own);

    // Without children the texts are left alone.
    Utility::SetGraying(panel, true, white, false);
    EXPECT_TRUE(shaderOutline->enabled());
}

}  // namespace
}  // namespace kelvo::test

// Canvases drawn through the renderer: on the null device (what reaches the device, and nothing
// re-uploaded when nothing changed) and on offscreen GL, where a small screen (sliced panel, a
// paragraph with a Latin and a Chinese line, a button, a masked scroll list) is compared with the
// expected picture tests/data/ui/screen.png (how it was made: tests/data/ui/README.md).
#include <cstdlib>
#include <filesystem>

#include "engine/render/Camera.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderWindow.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRenderer.h"
#include "tests/engine/ui/UiFixture.h"
#include "tests/engine/ui/UiWindow.h"

namespace {

using namespace uitest;

std::shared_ptr<TextFont> Cjk() {
    static auto asset = std::make_shared<Font>("wqy-microhei", ReadFile("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"));
    return Text::FontFromAsset(asset);
}

// A 32 x 32 frame: a 6-pixel dark blue border around a light grey middle.
std::shared_ptr<Sprite> FrameSprite() {
    auto px = std::make_shared<std::vector<uint8_t>>(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            bool border = x < 6 || y < 6 || x >= 26 || y >= 26;
            uint8_t* p = px->data() + (y * 32 + x) * 4;
            p[0] = border ? 30 : 200;
            p[1] = border ? 40 : 200;
            p[2] = border ? 120 : 200;
            p[3] = 255;
        }
    return Sprite::Create("frame", std::make_shared<Texture2D>("frame", 32, 32, px), {0, 0, 32, 32}, {0.5f, 0.5f}, 100,
                          {6, 6, 6, 6});
}

// Builds the screen on `canvasObject` (320 x 240).
void BuildScreen(SceneObject* canvasObject) {
    SceneObject* panel = Place(canvasObject, "Panel", {300, 220});
    auto* bg = panel->AddComponent<Image>();
    bg->SetSprite(FrameSprite());
    bg->SetType(Image::Type::Sliced);

    auto* text = Place(panel, "Paragraph", {260, 60}, {0, 65})->AddComponent<Text>();
    text->SetFont(Cjk());
    text->SetFontSize(18);
    text->SetColor({0.1f, 0.1f, 0.1f, 1});
    text->SetText("Hello, Kelvo!\n你好，世界");

    SceneObject* buttonObject = Place(panel, "Button", {100, 30}, {-70, -70});
    buttonObject->AddComponent<Image>()->SetColor({0.2f, 0.6f, 0.2f, 1});
    buttonObject->AddComponent<Button>();
    auto* label = Place(buttonObject, "Label", {0, 0}, {}, {0, 0}, {1, 1})->AddComponent<Text>();
    label->SetFont(Cjk());
    label->SetFontSize(16);
    label->SetAlignment(TextAnchor::MiddleCenter);
    label->SetText("OK");

    // A 110 x 100 list clipped by its viewport; its content scrolled so the first row is cut.
    SceneObject* view = Place(panel, "List", {110, 100}, {80, -40});
    view->AddComponent<Image>()->SetColor({1, 1, 1, 1});
    view->AddComponent<Mask>()->showMaskGraphic = false;
    auto* scroll = view->AddComponent<ScrollRect>();
    SceneObject* content = Place(view, "Content", {0, 200}, {0, 15}, {0, 1}, {1, 1}, {0.5f, 1});
    scroll->SetContent(content->GetComponent<UiRect>());
    const Color colors[] = {{0.9f, 0.2f, 0.2f, 1}, {0.9f, 0.7f, 0.1f, 1}, {0.2f, 0.5f, 0.9f, 1}, {0.6f, 0.2f, 0.8f, 1},
                            {0.1f, 0.7f, 0.6f, 1}};
    for (int i = 0; i < 5; ++i)
        Place(content, "Row" + std::to_string(i), {140, 36}, {0, -20.0f - 40.0f * float(i)}, {0.5f, 1}, {0.5f, 1})
            ->AddComponent<Image>()
            ->SetColor(colors[i]);
}

class UiRenderTest : public UiFixture {};

TEST_F(UiRenderTest, NullDeviceDrawsEveryBatchAndUploadsNothingOnAnUnchangedFrame) {
    auto device = std::make_unique<NullDevice>(320, 240);
    NullDevice* null = device.get();
    RenderSystem render(std::move(device));
    render.Attach(player.player());
    UiRenderer ui(render);
    BuildScreen(canvasObject);
    player.Frame();
    EXPECT_EQ(Screen::width(), 320);  // the UI follows the back buffer
    int batches = 0;
    for (Canvas* c : UiUpdate::Canvases()) batches += int(c->batches().size());
    ASSERT_GT(batches, 4);
    EXPECT_EQ(render.lastFrameStats().drawItems, batches);
    EXPECT_EQ(ui.meshesRebuilt(), batches);
    player.Frame();
    EXPECT_EQ(ui.meshesRebuilt(), 0);
    EXPECT_EQ(render.lastFrameStats().drawItems, batches);
    EXPECT_GT(null->frameStats().drawCalls, 0);
}

// The renderer's pre-render step runs the UI pass once and prepares every canvas's items; collects
// only copy them: another screen size passed to a collect resizes nothing, and a second collect
// hands out the same meshes and "_ClipRect" blocks instead of freeing the first one's.
TEST_F(UiRenderTest, CollectsOnlyReadWhatThePreRenderStepPrepared) {
    RenderSystem render(std::make_unique<NullDevice>(320, 240));
    render.Attach(player.player());
    UiRenderer ui(render);
    for (float x : {-60.0f, 60.0f}) {
        SceneObject* clip = Place(canvasObject, "Clip", {100, 100}, {x, 0});
        clip->AddComponent<RectMask>();
        Place(clip, "Cell", {80, 80})->AddComponent<Image>()->SetColor({1, 0, 0, 1});
    }
    int passes = 0;
    UiUpdate::SetSubmitter([&](const std::vector<Canvas*>&) { ++passes; });
    player.Frame();
    EXPECT_EQ(passes, 1) << "one UI pass in a frame that also resized the screen to the back buffer";
    EXPECT_EQ(Screen::width(), 320);
    const int rebuilt = ui.meshesRebuilt();

    std::vector<DrawItem> first, second;
    ui.CollectOverlayDraws(100, 50, first);
    ui.CollectOverlayDraws(320, 240, second);
    EXPECT_EQ(passes, 1) << "a collect runs no UI pass";
    EXPECT_EQ(Screen::width(), 320) << "nor resizes the screen";
    EXPECT_EQ(ui.meshesRebuilt(), rebuilt);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].mesh, second[i].mesh);
        ASSERT_NE(first[i].properties, nullptr);
        EXPECT_EQ(first[i].properties, second[i].properties) << "the first collect's block is still the one in use";
        const Vector4* rect = first[i].properties->FindVector("_ClipRect");
        ASSERT_NE(rect, nullptr);
        EXPECT_FLOAT_EQ(rect->z - rect->x, 100) << "clip rectangle of batch " << i;
    }
    player.Frame();
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(ui.meshesRebuilt(), 0);
    UiUpdate::SetSubmitter(nullptr);
}

// A camera-mode canvas faces its camera at the plane distance: an orthographic camera 240 units
// tall on a 240-pixel screen makes one canvas unit one world unit. The camera draws it (no overlay
// draw), and ray casts go through the camera.
TEST_F(UiRenderTest, CameraModeCanvasFacesItsCameraAndIsHitThroughIt) {
    RenderSystem render(std::make_unique<NullDevice>(320, 240));
    render.Attach(player.player());
    UiRenderer ui(render);
    SceneObject* camObject = SceneObject::Create("Camera");
    camObject->localPosition = {0, 0, -10};
    auto* camera = camObject->AddComponent<Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 120;
    canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(camera);
    canvas->SetPlaneDistance(5);
    SceneObject* box = Place(canvasObject, "Box", {100, 100});
    box->AddComponent<Image>();
    player.Frame();
    EXPECT_NEAR(canvasObject->localPosition.z, -5, 1e-4);
    EXPECT_NEAR(canvasObject->localScale.x, 1, 1e-4);
    EXPECT_EQ(canvasObject->GetComponent<UiRect>()->size(), (Vector2{320, 240}));
    EXPECT_EQ(render.lastFrameStats().drawItems, 1);
    player.Frame();
    EXPECT_EQ(ui.meshesRebuilt(), 0);

    PointerEvent d;
    std::vector<RayHit> hits;
    d.position = {160 + 40, 120 - 40};
    events->RaycastAll(d, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].target.get(), box);
    d.position = {160 + 60, 120};
    events->RaycastAll(d, hits);
    EXPECT_TRUE(hits.empty());

    // Without a camera the canvas falls back to an overlay in screen pixels.
    canvas->SetWorldCamera(nullptr);
    player.Frame();
    EXPECT_FALSE(canvas->drawnByCamera());
    EXPECT_EQ(render.lastFrameStats().drawItems, 1);
}

TEST_F(UiRenderTest, OffscreenScreenshotMatchesTheExpectedPicture) {
    std::string openError;
    RenderWindow* window = SharedWindow(&openError);
    if (!window) GTEST_SKIP() << "no GL 3.3 context can be created here: " << openError;
    std::string error;
    {
        RenderSystem render(window->CreateDevice());
        render.Attach(player.player());
        UiRenderer ui(render);
        BuildScreen(canvasObject);
        player.Frame();
        std::vector<uint8_t> shot;
        int w = 0, h = 0;
        render.CaptureFrame(player.player().timeState().frameCount + 1, [&](const std::vector<uint8_t>& rgba, int cw, int ch) {
            shot = rgba;
            w = cw;
            h = ch;
        });
        player.Frame();
        ASSERT_EQ(w, 320);
        ASSERT_EQ(h, 240);
        const char* source = std::getenv("KELVO_SOURCE_DIR");
        std::string expectedPath = std::string(source ? source : ".") + "/tests/data/ui/screen.png";
        if (std::getenv("KELVO_WRITE_EXPECTED")) {
            ASSERT_TRUE(WritePng(expectedPath, w, h, shot, &error)) << error;
            GTEST_SKIP() << "wrote " << expectedPath;
        }
        auto bytes = ReadFile(expectedPath);
        auto expected = Texture2D::Decode(*bytes, "expected", &error);
        ASSERT_TRUE(expected) << expectedPath << ": " << error;
        ASSERT_EQ(expected->width(), w);
        ASSERT_EQ(expected->height(), h);
        // Rasterisers differ a little at glyph and triangle edges: every channel within 40 of the
        // expected value on at least 99.5 % of the pixels, and never a grossly wrong region.
        int off = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto e = expected->GetPixel(x, y);
                const uint8_t* a = shot.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(a[c]) - int(e[size_t(c)])) > 40) {
                        ++off;
                        break;
                    }
            }
        EXPECT_LE(off, w * h / 200) << off << " pixels differ from " << expectedPath;
        // Spot checks that say what the picture must show, independent of the stored file
        // (rows counted from the top): the panel's border, its grey middle, the clipped list.
        auto px = [&](int x, int y) {
            const uint8_t* a = shot.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            return std::array<int, 3>{a[0], a[1], a[2]};
        };
        EXPECT_EQ(px(12, 120), (std::array<int, 3>{30, 40, 120}));   // left border of the sliced panel
        EXPECT_EQ(px(40, 140), (std::array<int, 3>{200, 200, 200}));  // its middle, stretched
        // The list spans x 185..295 and y 70..170 from the top; rows wider than it are cut at x 185.
        EXPECT_EQ(px(183, 150), (std::array<int, 3>{200, 200, 200}));
        EXPECT_NE(px(190, 150), (std::array<int, 3>{200, 200, 200}));
    }
}

}  // namespace

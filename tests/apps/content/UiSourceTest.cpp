// UI templates in their readable source form: converted by the converter itself, and by the built
// tool into a pack whose template the client instantiates with every UI component and field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "apps/content/UiSource.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/AssetEncoding.h"
#include "engine/packs/Pack.h"
#include "engine/packs/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

namespace fs = std::filesystem;

namespace {

// Both tests use this screen. The first reaches the children by index (bg 0, progressText 1, okBtn
// 2), so reordering them breaks it, while the second finds them by name. Named values such as
// "sliced", "middle-center" and "clamped" are there to be turned into numbers or enums by the
// converter.
constexpr const char* kWindow = R"({
  "name": "Updatewindow",
  "rect": { "anchors": "stretch", "size": [0, 0] },
  "children": [
    { "name": "bg", "rect": { "anchors": "center", "size": [1266, 720] },
      "Image": { "sprite": "Assets/UI/Atlas/bg.png", "type": "sliced", "color": "#ffffff80", "fillCenter": false } },
    { "name": "progressText", "rect": { "anchors": [0, 0, 1, 0], "pivot": [0.5, 0], "size": [0, 30], "pos": [0, 40] },
      "Text": { "text": "更新中", "fontSize": 22, "alignment": "middle-center", "font": "Assets/UI/Font/main.ttf" } },
    { "name": "okBtn", "active": false, "rect": { "size": [160, 50] },
      "Image": {}, "Button": { "transition": "color-tint", "pressedColor": "#c8c8c8" } },
    { "name": "list", "rect": { "size": [300, 200] }, "ScrollRect": { "content": "Content", "movementType": "clamped" },
      "children": [ { "name": "Content", "rect": { "anchors": "stretch-top", "pivot": [0.5, 1], "size": [0, 600] } } ] }
  ]
})";

// Runs the converter in process and decodes its JSON with the engine's own decoder, so the checks
// are made on what a client would read and not on the exact text of the JSON.
TEST(UiSource, ConvertsNodesRectsComponentsAndNamedValues) {
    std::string error;
    std::string json = content::UiSourceToTemplate(kWindow, &error);
    // An empty result is how the converter reports failure, with the reason left in error. The
    // refusals further down rely on the same convention.
    ASSERT_FALSE(json.empty()) << error;
    engine::TemplateNode root;
    ASSERT_TRUE(engine::AssetEncoding::DecodeTemplate(json, &root, &error)) << error;
    ASSERT_EQ(root.children.size(), 4u);
    const auto& bg = root.children[0];
    // The "rect" member becomes a component too and comes first, which makes two here and puts
    // Image, and Text in the next child, at index 1.
    ASSERT_EQ(bg.components.size(), 2u);
    EXPECT_EQ(bg.components[0].type, "UiRect");
    EXPECT_EQ(bg.components[0].fields.GetNumbers("anchorMin"), (std::vector<double>{.5, .5}));
    EXPECT_EQ(bg.components[1].type, "Image");
    // The default of -1 is no valid type, so a missing field cannot pass for a converted one. The
    // alignment check below uses -1 in the same way.
    EXPECT_EQ(bg.components[1].fields.GetInt("type", -1), 1);
    auto color = bg.components[1].fields.GetNumbers("color");
    ASSERT_EQ(color.size(), 4u);
    // The last two digits of #ffffff80 are the alpha: hex 80 is 128, and 128 / 255 is about 0.502.
    // The tolerance allows for rounding on the way through the JSON text.
    EXPECT_NEAR(color[3], 128 / 255.0, 1e-9);
    EXPECT_EQ(root.children[1].components[1].fields.GetInt("alignment", -1), 4);
    EXPECT_FALSE(root.children[2].active);

    struct Bad {
        const char* source;
        const char* fragment;
    };
    // Fragments that begin with a slash also fix how a fault is located: the node path, a colon,
    // then the member, so /A/B:Image.type is the type of the Image on child B of A. Several values
    // sit just past a limit: five colour digits, one number for a size, layer 32 where 31 is the
    // last, and two curve keys that both start at 0.
    const Bad bad[] = {
        {R"({"rect": {}})", "needs a \"name\""},
        {R"({"name": "A", "colour": 1})", "/A:colour: unknown member"},
        {R"({"name": "A", "children": [{"name": "B", "Image": {"type": "tiled"}}]})", "/A/B:Image.type: \"tiled\" is not one of"},
        {R"({"name": "A", "Image": {"color": "#12345"}})", "a colour is"},
        {R"({"name": "A", "rect": {"anchors": "middle"}})", "unknown anchor preset"},
        {R"({"name": "A", "rect": {"size": [1]}})", "expected 2 numbers"},
        {R"({"name": "A", "Text": {"x": {"y": 1}}})", "nested objects"},
        {R"({"name": "A", "Marker": {"fade": {"keys": [[0, 1, 0, 0], [0, 2, 0, 0]]}}})", "/A:Marker.fade: a curve has two keys"},
        {R"({"name": "A", "layer": "Clouds"})", "/A:layer: no layer is named \"Clouds\""},
        {R"({"name": "A", "layer": 32})", "expected a layer number from 0 to 31"},
        {"{not json", "not JSON"},
    };
    for (const auto& b : bad) {
        // Without this, a message left by the case before could satisfy the search for the
        // fragment.
        error.clear();
        EXPECT_TRUE(content::UiSourceToTemplate(b.source, &error).empty()) << b.source;
        EXPECT_NE(error.find(b.fragment), std::string::npos) << b.source << " gave: " << error;
    }

    // A curve field keeps its keys and wrap modes; a layer name becomes its number.
    json = content::UiSourceToTemplate(
        R"({"name": "A", "layer": "UI", "Marker": {"fade": {"keys": [[1, 0, 0, 0], [0, 1, -1, -1]], "postWrap": "loop"}}})", &error);
    ASSERT_FALSE(json.empty()) << error;
    ASSERT_TRUE(engine::AssetEncoding::DecodeTemplate(json, &root, &error)) << error;
    EXPECT_EQ(root.layer, 5);
    // This node has no rect, so Marker is its first component. The pointer is checked before use
    // because it is null when there is no such curve.
    const engine::CurveField* fade = root.components.at(0).fields.GetCurve("fade");
    ASSERT_TRUE(fade);
    ASSERT_EQ(fade->keys.size(), 2u);
    // The source lists the key at 1 before the key at 0, and they come out ordered by that first
    // number, so the second key written is now at index 0.
    EXPECT_EQ(fade->keys[0], (engine::CurveKey{0, 1, -1, -1}));
    EXPECT_EQ(fade->postWrap, engine::CurveWrap::Loop);
}

// Takes the same screen the whole way: the built tool packs it, the pack is loaded, and the
// instantiated objects are read through their component classes. It then breaks the source tree
// and runs the same command again.
TEST(UiSource, TheToolPacksScreensTheClientInstantiates) {
    kelvo::test::LogCapture log;
    kelvo::test::TempDir d;
    d.Write("src/Assets/UI/Kasto/Update/Updatewindow.kasto", kWindow);
    d.Write("layout.json", R"({ "packs": [ { "name": "ui.qpak", "sources": ["Assets/UI"] } ], "version": { "res": 1 } })");
    // When the variable is unset the path is relative, so the test must then be started from the
    // directory that contains build/bin.
    const char* bin = std::getenv("KELVO_BIN_DIR");
    std::string tool = (fs::path(bin ? bin : "build/bin") / "kelvo-content").string();
    // The single quotes keep a path with spaces in one piece for the shell. Standard error goes to
    // err.txt, which the shell empties on each run, so the second read below sees the messages of
    // the second build alone.
    std::string cmd = "'" + tool + "' build --source '" + (d / "src").string() + "' --layout '" + (d / "layout.json").string() +
                      "' --out '" + (d / "out").string() + "' >/dev/null 2>'" + (d / "err.txt").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << kelvo::test::TempDir::Read(d / "err.txt");

    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    // Done before the template is loaded and instantiated, since the checks below look for these
    // component types on its objects.
    engine::RegisterUiComponents();
    std::string error;
    auto pack = engine::Pack::LoadFromFile((d / "out" / "ui.qpak").string(), &error);
    ASSERT_TRUE(pack) << error;
    auto tmpl = pack->LoadAsset<engine::Template>("Assets/UI/Kasto/Update/Updatewindow.kasto", &error);
    ASSERT_TRUE(tmpl) << error;
    engine::SceneObject* window = tmpl->Instantiate();
    ASSERT_TRUE(window);
    auto* bg = window->FindChild("bg")->GetComponent<engine::Image>();
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->type(), engine::Image::Type::Sliced);
    EXPECT_FALSE(bg->fillCenter());
    EXPECT_EQ(window->FindChild("bg")->GetComponent<engine::UiRect>()->sizeDelta(), (engine::Vector2{1266, 720}));
    auto* text = window->FindChild("progressText")->GetComponent<engine::Text>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "更新中");
    EXPECT_EQ(text->alignment(), engine::TextAnchor::MiddleCenter);
    EXPECT_EQ(text->fontPath(), "Assets/UI/Font/main.ttf");
    EXPECT_FALSE(window->FindChild("okBtn")->activeSelf());
    EXPECT_TRUE(window->FindChild("okBtn")->GetComponent<engine::Button>());
    auto* scroll = window->FindChild("list")->GetComponent<engine::ScrollRect>();
    ASSERT_TRUE(scroll);
    // The source gives the content as a child's name, "Content". In the instance it has to be a
    // pointer to that child's own UiRect, so the comparison is one of identity.
    EXPECT_EQ(scroll->content(), window->FindChild("list/Content")->GetComponent<engine::UiRect>());
    EXPECT_EQ(scroll->movementType, engine::ScrollRect::MovementType::Clamped);

    // A broken screen fails the build and says where.
    d.Write("src/Assets/UI/Kasto/Broken.kasto", R"({"name": "X", "Image": {"type": "tiled"}})");
    // Updatewindow.kasto is unchanged and built without error before, so the new file is what
    // makes this run fail.
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_NE(kelvo::test::TempDir::Read(d / "err.txt").find("Broken.kasto"), std::string::npos);
    pack->Unload(true);
}

}  // namespace

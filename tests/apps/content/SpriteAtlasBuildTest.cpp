// kelvo-content building UI sprite atlases from a folder of pictures, as users run it: the built
// binary on a small source tree, its pack read back through the client's loader (one page, every
// sprite finding its own picture, borders and scale as written), and the sources it must refuse.
#include <gtest/gtest.h>


#include <array>
#include <filesystem>

#include "apps/content/AtlasBuilder.h"
#include "engine/packs/Pack.h"
#include "engine/packs/SpriteAtlas.h"
#include "tests/support/LogCapture.h"
#include "tests/apps/content/ContentBuildRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

namespace fs = std::filesystem;
using kelvo::test::RunContentBuild;
using kelvo::test::SolidPng;
using kelvo::test::TempDir;
using kelvo::test::ToolRun;

namespace {

// Only two of the three pictures get a sprites entry. Tree also writes icon.png, which is left out
// here so that a sprite built on defaults can be checked. The border holds four different numbers,
// so two sides swapped on the way through the pack would show up.
const char* kAtlas = R"({ "images": "images", "maxPageSize": 256, "pixelsPerUnit": 50,
                          "sprites": { "btn": { "border": [4, 3, 2, 1] }, "sub/star": { "pivot": [0, 1] } } })";

// Writes the layout, the atlas source and three pictures that differ in both size and colour, so a
// sprite whose rectangle lands on a neighbour's picture fails the checks. The atlas text is a
// parameter because the refusal test reuses the same tree with broken sources. Paths under src
// lose that prefix in the layout and in the built asset names.
void Tree(const TempDir& dir, const std::string& atlas) {
    dir.Write("layout.json", R"({ "packs": [ { "name": "ui/atlas_common.qpak", "sources": ["Assets/UI/Atlas/common"] } ] })");
    dir.Write("src/Assets/UI/Atlas/common/common.spriteatlas", atlas);
    dir.Write("src/Assets/UI/Atlas/common/images/btn.png", SolidPng(16, 12, 200, 0, 0));
    dir.Write("src/Assets/UI/Atlas/common/images/icon.png", SolidPng(8, 8, 0, 200, 0));
    dir.Write("src/Assets/UI/Atlas/common/images/sub/star.png", SolidPng(4, 6, 0, 0, 200));
}

TEST(SpriteAtlasBuild, PacksTheFolderIntoOnePageWhoseSpritesFindTheirPictures) {
    TempDir dir;
    Tree(dir, kAtlas);
    ToolRun run = RunContentBuild(dir);
    ASSERT_EQ(run.code, 0) << run.err;

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    std::string error;
    auto pack = engine::Pack::LoadFromFile((dir / "out" / "ui" / "atlas_common.qpak").string(), &error);
    ASSERT_TRUE(pack) << error;
    // The vectors are compared in order, so the atlas has to be listed ahead of its page. A
    // picture packed as an asset of its own would add a third name and fail.
    EXPECT_EQ(pack->GetAllAssetNames(), (std::vector<std::string>{"Assets/UI/Atlas/common/common.spriteatlas",
                                                                  "Assets/UI/Atlas/common/common.png"}))
        << "the pictures live only in the page";
    auto atlas = pack->LoadAsset<engine::SpriteAtlas>("Assets/UI/Atlas/common/common.spriteatlas", &error);
    ASSERT_TRUE(atlas) << error;
    ASSERT_EQ(atlas->textures().size(), 1u);
    struct Want {
        const char* name;
        float w, h;
        std::array<uint8_t, 3> colour;
    };
    for (const Want& want : {Want{"btn", 16, 12, {200, 0, 0}}, Want{"icon", 8, 8, {0, 200, 0}}, Want{"sub/star", 4, 6, {0, 0, 200}}}) {
        // A sprite is named by its path below the images folder without the extension:
        // images/sub/star.png is found as "sub/star".
        auto sprite = atlas->GetSprite(want.name);
        ASSERT_TRUE(sprite) << want.name;
        EXPECT_EQ(sprite->texture(), atlas->textures()[0]) << "one page: one batch";
        EXPECT_EQ(sprite->rect().width, want.w) << want.name;
        EXPECT_EQ(sprite->rect().height, want.h) << want.name;
        EXPECT_EQ(sprite->pixelsPerUnit(), 50) << want.name;
        // Every corner of the rectangle (rows counted from the bottom) is the picture's colour.
        const auto& page = *sprite->texture();
        // The rectangle counts y upwards from the bottom of the page while GetPixel counts rows
        // from the top, hence the flip in the loop. On a page 64 high, y = 0 reads row 63 and y =
        // 10 reads row 53.
        const engine::Rect r = sprite->rect();
        // The minus one keeps the far corner inside the picture: a 16 wide sprite at x = 3 covers
        // columns 3 to 18, and column 19 already belongs to something else.
        for (auto [x, y] : {std::pair{r.x, r.y}, std::pair{r.x + r.width - 1, r.y + r.height - 1}}) {
            const auto p = page.GetPixel(int(x), page.height() - 1 - int(y));
            EXPECT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), want.colour) << want.name;
        }
    }
    EXPECT_EQ(atlas->GetSprite("btn")->border(), (engine::SpriteBorder{4, 3, 2, 1}));
    EXPECT_EQ(atlas->GetSprite("sub/star")->pivot().y, 1);
    // icon has no entry in the source, so this is the default pivot, in the middle.
    EXPECT_EQ(atlas->GetSprite("icon")->pivot().x, 0.5f);
    pack->Unload(true);
}

TEST(SpriteAtlasBuild, RefusesBadSourcesNamingTheFileAndTheReason) {
    struct Case {
        const char* atlas;
        const char* extra;  // a file to add under the atlas's folder, "" for none
        const char* reason;
    };
    // Each source breaks one rule and is otherwise usable. The border case gives the 8 x 8 icon 5
    // pixels on each side, and 5 + 5 is more than 8. In the page size case btn.png is as wide as
    // the 16 pixel page, so there is no room left for padding or extrusion.
    const Case cases[] = {
        {R"({ "images": "nothing" })", "", "the images folder"},
        {R"({ "images": "../elsewhere" })", "", "must be a relative path inside the source's folder"},
        {R"({ "images": "images", "sprites": { "ghost": {} } })", "", "\"sprites\" names \"ghost\", which is no picture"},
        {R"({ "images": "images", "padding": 99 })", "", "\"padding\" must be a whole number from 0 to 64"},
        {R"({ "images": "images", "sprites": { "icon": { "border": [5, 5, 5, 5] } } })", "", "border"},
        {R"({ "images": "images" })", "images/readme.txt", "is not a PNG or JPEG picture"},
        {R"({ "images": "images", "maxPageSize": 16 })", "", "btn.png is 16 x 12 pixels: with padding 2 and extrusion 1 it does not fit"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps output or extra files of one build from affecting the
        // next.
        TempDir dir;
        Tree(dir, c.atlas);
        // Tests the first character: an empty string begins with its terminator, so nothing is
        // written for it.
        if (*c.extra) dir.Write(std::string("src/Assets/UI/Atlas/common/") + c.extra, "words");
        ToolRun run = RunContentBuild(dir);
        EXPECT_EQ(run.code, 1) << c.atlas;
        // The message has to lead with the pack and then the source inside it. The match stops at
        // the opening bracket, leaving what follows it free.
        EXPECT_NE(run.err.find("pack ui/atlas_common.qpak: Assets/UI/Atlas/common/common.spriteatlas ("), std::string::npos)
            << c.atlas << ": " << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.atlas << ": " << run.err;
    }
}

}  // namespace

// The atlas builder on its own (placement, padding, extrusion, pages, refusals), then kelvo-content
// building skeleton sources as users run it: the built binary on a small source tree, its pack
// read back through the client's loader, and the sources it must refuse naming file and entry.
#include <gtest/gtest.h>


#include <algorithm>
#include <array>
#include <tuple>
#include <filesystem>
#include <fstream>

#include "apps/content/AtlasBuilder.h"
#include "engine/packs/Pack.h"
#include "engine/skeleton/SkeletonComponents.h"
#include "engine/skeleton/SkeletonData.h"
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

// Makes an opaque picture of one colour, apart from the red value of its first pixel. The file
// name is the name plus .png, which is what the refusal messages below quote.
content::AtlasPicture Solid(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    content::AtlasPicture p;
    p.name = name;
    p.file = name + ".png";
    p.width = w;
    p.height = h;
    p.rgba.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        p.rgba[i] = r;
        p.rgba[i + 1] = g;
        p.rgba[i + 2] = b;
        p.rgba[i + 3] = 255;
    }
    // A distinct top-left pixel, so a flipped or shifted copy shows.
    p.rgba[0] = 1;
    return p;
}

// Reads one RGBA pixel from rows stored one after another, four bytes to a pixel. The caller must
// keep x and y inside the page, as no range is checked.
std::array<uint8_t, 4> At(const content::AtlasPage& page, int x, int y) {
    const uint8_t* p = page.rgba.data() + (size_t(y) * size_t(page.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(AtlasBuilder, KeepsPicturesApartByPaddingAndExtrudesTheirEdges) {
    // The shapes differ on purpose: wide, tall, square and a single pixel. For the 1 x 1 picture
    // the marked first pixel is also the last one and the source of its whole extrusion.
    const std::vector<content::AtlasPicture> pictures = {Solid("a", 20, 10, 200, 0, 0), Solid("b", 7, 30, 0, 200, 0),
                                                         Solid("c", 16, 16, 0, 0, 200), Solid("d", 1, 1, 90, 90, 90)};
    // The values are the page limit, the padding and the extrusion, so the reach computed below is
    // 3 + 2 = 5.
    const content::AtlasOptions options{256, 3, 2};
    content::BuiltAtlas atlas;
    std::string error;
    ASSERT_TRUE(content::BuildAtlas(pictures, options, &atlas, &error)) << error;
    ASSERT_EQ(atlas.pages.size(), 1u);
    const content::AtlasPage& page = atlas.pages[0];
    // Pages are as small as the pictures allow, in powers of two.
    EXPECT_LE(page.width, 64);
    // A power of two has a single bit set, so 64 & 63 is 0, whereas 48 & 47 would leave 32.
    EXPECT_EQ(page.width & (page.width - 1), 0);
    EXPECT_EQ(page.height & (page.height - 1), 0);
    const int reach = options.padding + options.extrude;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto& p = pictures[i];
        const auto& at = atlas.placements[i];
        // Its pixels, unflipped, and its extrusion repeating its edge.
        EXPECT_EQ(At(page, at.x, at.y)[0], 1) << p.name;
        // The byte offset of the bottom-right pixel. For the 20 x 10 picture this is (200 - 1) * 4
        // = 796.
        const size_t last = (size_t(p.width) * size_t(p.height) - 1) * 4;
        EXPECT_EQ(At(page, at.x + p.width - 1, at.y + p.height - 1), (std::array<uint8_t, 4>{p.rgba[last], p.rgba[last + 1], p.rgba[last + 2], 255}))
            << p.name;
        // With an extrusion of 2 this is the outermost corner of the extruded border, which must
        // repeat the marked top-left pixel.
        EXPECT_EQ(At(page, at.x - 2, at.y - 2)[0], 1) << p.name << ": the corner pixel extruded";
        // The second column right of the picture is the last extruded one. Full alpha at half
        // height shows that it was painted.
        EXPECT_EQ(At(page, at.x + p.width + 1, at.y + p.height / 2)[3], 255) << p.name;
        // At least padding + extrusion from the page's edges.
        EXPECT_GE(at.x, reach);
        EXPECT_GE(at.y, reach);
        EXPECT_LE(at.x + p.width + reach, page.width);
        EXPECT_LE(at.y + p.height + reach, page.height);
        // And from every other picture: their extruded boxes keep `padding` between them.
        for (size_t j = 0; j < i; ++j) {
            const auto& q = pictures[j];
            const auto& bt = atlas.placements[j];
            // One free axis is enough. On it the gap must hold both extrusions and one padding, 2
            // + 3 + 2 = 7 pixels: with the 20-pixel-wide picture at x 5, a neighbour to its right
            // may start at x 32 or later.
            const bool apart = at.x + p.width + options.extrude + options.padding <= bt.x - options.extrude ||
                               bt.x + q.width + options.extrude + options.padding <= at.x - options.extrude ||
                               at.y + p.height + options.extrude + options.padding <= bt.y - options.extrude ||
                               bt.y + q.height + options.extrude + options.padding <= at.y - options.extrude;
            EXPECT_TRUE(apart) << p.name << " and " << q.name;
        }
    }
}

TEST(AtlasBuilder, SpillsOntoMorePagesWithinTheSizeLimit) {
    std::vector<content::AtlasPicture> pictures;
    // Each picture has its own red value, from 0 to 180 in steps of 20, so a sampled pixel tells
    // which picture it belongs to.
    for (int i = 0; i < 10; ++i) pictures.push_back(Solid("p" + std::to_string(i), 50, 50, uint8_t(20 * i), 0, 0));
    content::BuiltAtlas atlas;
    std::string error;
    ASSERT_TRUE(content::BuildAtlas(pictures, {128, 2, 1}, &atlas, &error)) << error;
    // Two pictures side by side need 110 pixels with their borders and the page edges, three would
    // need 164. A page of 128 thus holds at most two by two, and ten pictures take three pages or
    // more.
    EXPECT_GE(atlas.pages.size(), 3u);  // four 54-pixel cells at most on a 128-pixel page
    for (const auto& page : atlas.pages) {
        EXPECT_LE(page.width, 128);
        EXPECT_LE(page.height, 128);
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto& at = atlas.placements[i];
        // The page index is checked before it is used on the next line.
        ASSERT_LT(size_t(at.page), atlas.pages.size());
        // The centre of the picture is sampled, away from the marked corner pixel and the extruded
        // border.
        EXPECT_EQ(At(atlas.pages[size_t(at.page)], at.x + 25, at.y + 25)[0], uint8_t(20 * i));
    }
}

TEST(AtlasBuilder, RefusesUnusablePicturesNamingTheFile) {
    TempDir dir;
    content::AtlasPicture out;
    std::string error;
    // A file that can be read but not decoded gets a different message from one that is missing,
    // so users know whether to fix the picture or the path.
    EXPECT_FALSE(content::LoadAtlasPicture(dir.Write("notes.png", "not a picture at all"), "notes", &out, &error));
    EXPECT_NE(error.find("notes.png is not a usable PNG or JPEG picture"), std::string::npos) << error;
    EXPECT_FALSE(content::LoadAtlasPicture(dir / "missing.png", "missing", &out, &error));
    EXPECT_NE(error.find("missing.png cannot be read"), std::string::npos) << error;

    content::BuiltAtlas atlas;
    // The width needs 125 + 2 * (2 + 1) = 131 pixels. On this page 122 would be the widest that
    // fits.
    EXPECT_FALSE(content::BuildAtlas({Solid("wide", 125, 10, 1, 1, 1)}, {128, 2, 1}, &atlas, &error));
    EXPECT_EQ(error, "picture wide.png is 125 x 10 pixels: with padding 2 and extrusion 1 it does not fit a page of 128 pixels");
    // The names clash although the files differ in folder and type. Replacements are matched by
    // name, so two pictures with one name could not be told apart.
    auto twin = Solid("a", 4, 4, 1, 1, 1);
    twin.file = "other/a.jpg";
    EXPECT_FALSE(content::BuildAtlas({Solid("a", 4, 4, 1, 1, 1), twin}, {}, &atlas, &error));
    EXPECT_EQ(error, "pictures a.png and other/a.jpg are both named 'a'");

    const std::vector<content::AtlasPicture> pictures = {Solid("a", 4, 4, 1, 1, 1)};
    ASSERT_TRUE(content::BuildAtlas(pictures, {}, &atlas, &error)) << error;
    std::vector<content::AtlasPage> copies;
    // A replacement is drawn into the place the original already has, so its size must be equal;
    // here 5 x 4 does not match 4 x 4.
    EXPECT_FALSE(content::DrawReplacements(atlas, pictures, {Solid("a", 5, 4, 1, 1, 1)}, {}, &copies, &error));
    EXPECT_EQ(error, "picture a.png is 5 x 4 pixels but replaces a.png of 4 x 4");
    EXPECT_FALSE(content::DrawReplacements(atlas, pictures, {Solid("z", 4, 4, 1, 1, 1)}, {}, &copies, &error));
    EXPECT_EQ(error, "picture z.png replaces no picture of the atlas (there is no 'z')");
    ASSERT_TRUE(content::DrawReplacements(atlas, pictures, {Solid("a", 4, 4, 9, 9, 9)}, {}, &copies, &error)) << error;
    // Position 1, 1 avoids the marked corner pixel. The copy shows the new colour, while the atlas
    // passed in must keep its own.
    EXPECT_EQ(At(copies[0], atlas.placements[0].x + 1, atlas.placements[0].y + 1)[0], 9);
    EXPECT_EQ(At(atlas.pages[0], atlas.placements[0].x + 1, atlas.placements[0].y + 1)[0], 1);
}

// ---- the tool ----

const char* kHero = R"({
  "atlas": { "images": "pictures", "maxPageSize": 128, "languagePages": "Assets/Role/i18N" },
  "bones": [ { "name": "root" }, { "name": "arm", "parent": "root", "x": 4 } ],
  "parts": [ { "name": "body", "bone": "root", "image": "body" }, { "name": "arm", "bone": "arm", "image": "arm" } ],
  "imageSets": { "default": { "body": { "body": {} }, "arm": { "arm": { "x": 6 } } } },
  "animations": { "wave": { "bones": { "arm": { "rotate": [ { "time": 0, "value": 0 }, { "time": 1, "value": 45 } ] } } } }
})";

// Writes the tree that kHero expects: the skeleton with its pictures folder beside it. Only the
// skeleton text varies between the tests, so a refusal comes from that text.
void Tree(const TempDir& dir, const std::string& skeleton) {
    dir.Write("layout.json", R"({ "packs": [ { "name": "role.qpak", "sources": ["Assets/Role"] } ] })");
    dir.Write("src/Assets/Role/hero.skeleton", skeleton);
    dir.Write("src/Assets/Role/pictures/body.png", SolidPng(10, 20, 200, 0, 0));
    dir.Write("src/Assets/Role/pictures/arm.png", SolidPng(12, 4, 0, 200, 0));
    // A translated arm of the same size in another colour. Its folder name reappears in the path
    // of the language page, and body has no translation.
    dir.Write("src/Assets/Role/pictures/lang_3/arm.png", SolidPng(12, 4, 0, 0, 200));
}

TEST(SkeletonBuild, WritesTheSkeletonWithItsPagesAndLanguagePagesIntoItsPack) {
    TempDir dir;
    Tree(dir, kHero);
    ToolRun run = RunContentBuild(dir);
    ASSERT_EQ(run.code, 0) << run.err;

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    engine::RegisterSkeletonComponents();
    std::string error;
    auto pack = engine::Pack::LoadFromFile((dir / "out" / "role.qpak").string(), &error);
    ASSERT_TRUE(pack) << error;
    // The pictures live only in the pages.
    EXPECT_EQ(pack->GetAllAssetNames(), (std::vector<std::string>{"Assets/Role/hero.skeleton", "Assets/Role/hero.png",
                                                                  "Assets/Role/i18N/lang_3/hero.png"}));
    // The short name finds Assets/Role/hero.skeleton, though hero.png has the same stem, because
    // the requested type is SkeletonData.
    auto data = pack->LoadAsset<engine::SkeletonData>("hero", &error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(data->name(), "hero");
    EXPECT_EQ(data->atlas()->materials()[0]->name(), "hero");
    // Each region's texture coordinates find its own picture's colour on the page, and the
    // language page has the replaced picture in the same place.
    auto language = pack->LoadAsset<engine::Texture2D>("Assets/Role/i18N/lang_3/hero.png", &error);
    ASSERT_TRUE(language) << error;
    const auto& page = *data->atlas()->pages()[0].texture;
    // The expected colours are those of the default page and of the language page. Body is red on
    // both, since untranslated pictures must be carried over to the language page.
    for (const auto& [name, colour, translated] :
         {std::tuple{"body", std::array<uint8_t, 3>{200, 0, 0}, std::array<uint8_t, 3>{200, 0, 0}},
          std::tuple{"arm", std::array<uint8_t, 3>{0, 200, 0}, std::array<uint8_t, 3>{0, 0, 200}}}) {
        const auto& regions = data->desc().regions;
        // The position found in the description is used as the index into the atlas regions, so
        // both lists must keep the same order.
        const auto it = std::find_if(regions.begin(), regions.end(), [&](const auto& r) { return r.name == name; });
        ASSERT_NE(it, regions.end()) << name;
        const auto& reg = data->atlas()->regions()[size_t(it - regions.begin())];
        // Takes the middle of the region, away from its edges. The v coordinate is turned round
        // before scaling, because it runs opposite to the pixel rows: a middle v of 0.75 on a page
        // 64 high gives row 16.
        const int x = int((reg.u0 + reg.u1) / 2 * float(page.width())), y = int((1 - (reg.v0 + reg.v1) / 2) * float(page.height()));
        const auto p = page.GetPixel(x, y), q = language->GetPixel(x, y);
        EXPECT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), colour) << name;
        EXPECT_EQ((std::array<uint8_t, 3>{q[0], q[1], q[2]}), translated) << name;
    }
    pack->Unload(true);
}

// Changes the first occurrence only. A text that is not found fails the test, so an edit to kHero
// cannot leave a case building the unaltered skeleton.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

TEST(SkeletonBuild, RefusesBadSourcesNamingTheFileAndTheEntry) {
    // Swaps the packed pictures for a ready-made page of 10 x 20 pixels. The arm region starts at
    // 4, 18 and measures 12 x 4, so it ends at 16, 22, beyond the page on both axes.
    const std::string pagesForm = Replace(kHero, R"("images": "pictures", "maxPageSize": 128, "languagePages": "Assets/Role/i18N")",
                                          R"("pages": [ { "picture": "pictures/body.png", "regions": { "body": [0, 0, 10, 20], "arm": [4, 18, 12, 4] } } ])");
    struct Case {
        const char* name;
        std::string source;
        const char* error;
    };
    // Each source differs from the valid skeleton in one place, so the expected message can be put
    // down to that change. In the cycle case root gets arm as its parent while arm still has root.
    const Case cases[] = {
        {"missing parent", Replace(kHero, R"("parent": "root")", R"("parent": "torso")"), "bone 'arm': parent 'torso' is not a bone of this skeleton"},
        {"cycle", Replace(kHero, R"({ "name": "root" })", R"({ "name": "root", "parent": "arm" })"),
         "bone 'root': its parents form a cycle: 'root' -> 'arm' -> 'root'"},
        {"missing image", Replace(kHero, R"("image": "arm" })", R"("image": "claw" })"),
         "part 'arm': image 'claw' does not exist for it in the default image set"},
        {"missing bone", Replace(kHero, R"("bones": { "arm")", R"("bones": { "leg")"), "animation 'wave': bone 'leg' is not a bone of this skeleton"},
        {"non-finite key", Replace(kHero, R"("value": 45)", R"("value": -Infinity)"),
         "animation 'wave', bone 'arm' rotate: the key at 1.000000 s has a value that is not finite"},
        {"region outside its page", pagesForm,
         "atlas region 'arm' (4, 18, 12 x 4) lies outside its page 'Assets/Role/body.png' (10 x 20)"},
        {"images outside the source folder", Replace(kHero, R"("images": "pictures")", R"("images": "../pictures")"),
         "images folder '../pictures' must be a relative path inside the source's folder"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps earlier sources and output from affecting the check
        // that no pack was written.
        TempDir dir;
        Tree(dir, c.source);
        ToolRun run = RunContentBuild(dir);
        EXPECT_EQ(run.code, 1) << c.name;
        const fs::path file = dir / "src" / "Assets/Role/hero.skeleton";
        // The message gives the path inside the pack and, in brackets, the path on disk, so the
        // user can open the file directly.
        EXPECT_NE(run.err.find("kelvo-content build: pack role.qpak: Assets/Role/hero.skeleton (" + file.string() + ") is not a valid skeleton: "),
                  std::string::npos)
            << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(fs::exists(dir / "out" / "role.qpak")) << c.name;
    }
    // Pictures that cannot be used are named by their file.
    TempDir dir;
    Tree(dir, kHero);
    // The skeleton does not refer to this picture. The build must refuse it all the same, so
    // everything in the images folder counts, not just the images in use.
    dir.Write("src/Assets/Role/pictures/broken.png", "PNG? no");
    ToolRun run = RunContentBuild(dir);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("picture " + (dir / "src/Assets/Role/pictures/broken.png").string() + " is not a usable PNG or JPEG picture"),
              std::string::npos)
        << run.err;
    // The broken picture has to go first, or its error could stop the build before the text file
    // is reported.
    fs::remove(dir / "src/Assets/Role/pictures/broken.png");
    dir.Write("src/Assets/Role/pictures/readme.txt", "notes");
    run = RunContentBuild(dir);
    // A file of a foreign type is refused by name rather than skipped, so a stray file in the
    // images folder is noticed.
    EXPECT_NE(run.err.find("readme.txt in the images folder is not a PNG or JPEG picture"), std::string::npos) << run.err;
}

}  // namespace

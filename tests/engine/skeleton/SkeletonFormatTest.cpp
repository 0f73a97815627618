// The skeleton's two stored forms: the readable source refuses what cannot be drawn or animated,
// naming the entry; the binary form survives a round trip, refuses damaged bytes without
// crashing, and loads from a pack with its page textures.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cstring>

#include "engine/packs/Pack.h"
#include "engine/packs/PackWriter.h"
#include "engine/skeleton/SkeletonBinary.h"
#include "engine/skeleton/SkeletonComponents.h"
#include "tests/engine/skeleton/SkeletonFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace engine;
using skeltest::kSource;

// Edits only the first match in its own copy of the text, so one case never leaks into the next.
// When the fragment is gone, the check fails without stopping the test and the text comes back
// unchanged, so a stale pattern is reported here by its own words.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << "the fixture no longer holds " << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// One broken variant of the fixture. The name only labels failure messages, since the sources are
// too long to print.
struct BadSource {
    const char* name;
    std::string source;
    const char* error;  // a fragment of the refusal, naming the entry
};

TEST(SkeletonSource, RefusesWhatCannotBeBuiltNamingTheEntry) {
    // Each edited source differs from the fixture in one spot, so the expected refusal can come
    // only from that change. Giving 'root' the parent 'hand', for example, closes the chain of
    // four bones into a ring. NaN and Infinity are expected to get through the JSON parser and be
    // caught by the checks on keys and curves, and triangle index 3 is the smallest one out of
    // range for 3 vertices.
    const BadSource cases[] = {
        {"missing parent", Replace(kSource, R"("parent": "arm", "x": 10)", R"("parent": "shoulder", "x": 10)"),
         "bone 'hand': parent 'shoulder' is not a bone of this skeleton"},
        {"cycle", Replace(kSource, R"({ "name": "root" })", R"({ "name": "root", "parent": "hand" })"),
         "its parents form a cycle: 'hand' -> 'arm' -> 'body' -> 'root' -> 'hand'"},
        {"part names a missing image", Replace(kSource, R"("image": "torso")", R"("image": "chest")"),
         "part 'body': image 'chest' does not exist for it in the default image set"},
        {"animation names a missing bone", Replace(kSource, R"("idle": { "bones": { "body")", R"("idle": { "bones": { "tail")"),
         "animation 'idle': bone 'tail' is not a bone of this skeleton"},
        {"image key names a missing image", Replace(kSource, R"("name": "axe")", R"("name": "mace")"),
         "animation 'attack', part 'weapon' image: image 'mace' is defined in no image set"},
        {"NaN key value", Replace(kSource, R"({ "time": 1, "value": 10 })", R"({ "time": 1, "value": NaN })"),
         "animation 'idle', bone 'body' rotate: the key at 1.000000 s has a value that is not finite"},
        {"infinite key time", Replace(kSource, R"({ "time": 1, "value": 10 })", R"({ "time": Infinity, "value": 10 })"),
         "animation 'idle', bone 'body' rotate: a key time is not a finite time"},
        {"NaN curve", Replace(kSource, "[0.42, 0, 0.58, 1]", "[0.42, NaN, 0.58, 1]"),
         "animation 'attack', bone 'arm' rotate: a bezier control point is not finite"},
        {"curve going back in time", Replace(kSource, "[0.42, 0, 0.58, 1]", "[1.5, 0, 0.58, 1]"), "bezier control times must lie in 0..1"},
        {"keys going back", Replace(kSource, R"({ "time": 2, "value": 0 })", R"({ "time": 0.5, "value": 0 })"),
         "animation 'idle', bone 'body' rotate: key times must not go back"},
        {"weight names a missing bone", Replace(kSource, R"(["arm", 0, 10, 1])", R"(["leg", 0, 10, 1])"),
         "image set 'default', part 'cape', image 'cape': a weight names 'leg', which is not a bone of this skeleton"},
        {"triangle past the vertices", Replace(kSource, R"("triangles": [0, 1, 2])", R"("triangles": [0, 1, 3])"),
         "part 'cape', image 'cape': triangle index 3 is past its 3 vertices"},
        {"image names a missing region", Replace(kSource, R"("region": "axe", "width": 6)", R"("region": "mace", "width": 6)"),
         "image set 'heavy', part 'weapon', image 'sword': atlas region 'mace' does not exist"},
        {"undeclared event", Replace(kSource, R"("name": "hit" })", R"("name": "miss" })"), "animation 'attack', events: event 'miss' is not declared"},
        {"mix names a missing animation", Replace(kSource, R"("to": "attack")", R"("to": "kick")"),
         "mix 'idle' -> 'kick': animation 'kick' does not exist"},
        {"not JSON", "{ \"bones\": [", "not valid JSON"},
    };
    for (const BadSource& c : cases) {
        SkeletonDesc desc;
        std::string error;
        EXPECT_FALSE(ReadSkeletonSource(c.source, "tester", skeltest::Pages(), skeltest::Regions(), &desc, &error)) << c.name;
        // Matching a fragment leaves the rest of the message free to change, but proves the
        // refusal came from the intended check and not from another one that tripped first.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

TEST(SkeletonSource, RefusesARegionOutsideItsPage) {
    auto regions = skeltest::Regions();
    // 40 + 32 = 72 passes the right edge at 64, while 32 + 8 = 40 still fits the height, so x
    // alone causes the refusal. The list is a local copy, so other tests keep the good region.
    regions[3].x = 40;  // "sword", 32 wide, on a 64-pixel page
    SkeletonDesc desc;
    std::string error;
    EXPECT_FALSE(ReadSkeletonSource(kSource, "tester", skeltest::Pages(), regions, &desc, &error));
    EXPECT_NE(error.find("atlas region 'sword' (40, 32, 32 x 8) lies outside its page 'Assets/Test/page1.png' (64 x 64)"),
              std::string::npos)
        << error;
}

TEST(SkeletonBinary, RoundTripsEverythingTheSourceSaid) {
    const SkeletonDesc desc = skeltest::Desc();
    const std::string bytes = SkeletonBinary::Encode(desc);
    SkeletonDesc back;
    std::string error;
    ASSERT_TRUE(SkeletonBinary::Decode(bytes, &back, &error)) << error;
    // Equal bytes compare every field that Encode writes without a field-by-field comparison. A
    // field left out by both directions would go unnoticed here, which is why single values are
    // checked below.
    EXPECT_EQ(SkeletonBinary::Encode(back), bytes);
    // Spot checks that the encoding carries what matters, not just itself.
    ASSERT_EQ(back.bones.size(), 4u);
    EXPECT_EQ(back.bones[0].name, "root");  // parents first, whatever the source's order
    EXPECT_EQ(back.bones[3].name, "hand");
    // The parent is stored as an index into the sorted bones. The chain root, body, arm, hand
    // allows just one parents-first order, so 'arm' is 2.
    EXPECT_EQ(back.bones[3].parent, 2);
    ASSERT_EQ(back.imageSets.size(), 2u);
    EXPECT_EQ(back.imageSets[0].name, "default");
    const auto& attack = back.animations[1];
    EXPECT_EQ(attack.name, "attack");
    EXPECT_FLOAT_EQ(attack.duration, 0.5f);
    EXPECT_EQ(attack.channels[0].keys[0].curve.type, CurveType::Bezier);
    // The third number of the source's [0.42, 0, 0.58, 1], which is the time of the second control
    // point.
    EXPECT_FLOAT_EQ(attack.channels[0].keys[0].curve.cx2, 0.58f);
    EXPECT_EQ(back.events[0].stringValue, "thud");
}

TEST(SkeletonBinary, DamagedBytesAreRefusedWithoutCrashing) {
    const std::string bytes = SkeletonBinary::Encode(skeltest::Desc());
    SkeletonDesc out;
    std::string error;
    // Every truncation.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Without this, the message from the previous length could satisfy the check below even if
        // this call reported nothing.
        error.clear();
        // Runs from zero bytes up to one short of the whole. The view cuts the prefix without
        // copying the data for each length.
        EXPECT_FALSE(SkeletonBinary::Decode(std::string_view(bytes).substr(0, n), &out, &error)) << n;
        EXPECT_NE(error.find("not a valid skeleton"), std::string::npos) << error;
    }
    // Every byte inverted: refused, or (where the byte is a value that may take any other value)
    // accepted as a skeleton that still validates. The header never passes.
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string bad = bytes;
        // Inverting flips all eight bits, so the byte is sure to differ from the original. The
        // complement is computed as an int and has to be narrowed back to a char.
        bad[i] = char(~bad[i]);
        const bool accepted = SkeletonBinary::Decode(bad, &out, &error);
        if (i < 8) {
            EXPECT_FALSE(accepted) << i;
        } else if (accepted) {
            EXPECT_EQ(ValidateSkeleton(out), "") << i;
        }
    }
    // A forged count asks for no memory it cannot back with bytes.
    std::string forged = bytes;
    const uint32_t huge = 0x7fffffff;
    // The page count follows the 8-byte header, the 4-byte length of the name and its 6
    // characters, so it starts at byte 18. A change to the header or to what precedes the pages
    // must be mirrored here.
    const size_t pagesAt = 8 + 4 + std::strlen("tester");
    // Byte 18 is not aligned for a 32-bit integer, so the value is copied in rather than written
    // through a cast pointer.
    std::memcpy(&forged[pagesAt], &huge, 4);
    EXPECT_FALSE(SkeletonBinary::Decode(forged, &out, &error));
    EXPECT_NE(error.find("impossible count of pages"), std::string::npos) << error;
    // Trailing bytes.
    EXPECT_FALSE(SkeletonBinary::Decode(bytes + "x", &out, &error));
    EXPECT_NE(error.find("1 bytes after the end"), std::string::npos) << error;
}

// Encodes a plain opaque picture in memory. Every channel starts at 255 and only red is replaced,
// so the two pages differ in colour as well as in size.
std::string Png(int w, int h, uint8_t r) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 255);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r;
    std::string out;
    // stb takes a plain function pointer, so the lambda can capture nothing and gets the output
    // string through the context argument. Appending keeps the result right even if the data
    // arrives in several pieces.
    stbi_write_png_to_func([](void* to, void* data, int size) { static_cast<std::string*>(to)->append(static_cast<char*>(data), size_t(size)); },
                           &out, w, h, 4, px.data(), w * 4);
    return out;
}

// Builds a pack in memory around the given skeleton bytes. Adding an entry does not decode it, so
// damaged bytes go in without complaint and the refusal comes from LoadAsset. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::shared_ptr<Pack> PackWith(const std::string& skeletonBytes, bool withSecondPage = true) {
    PackWriter w;
    std::string error;
    EXPECT_TRUE(w.Add("Assets/Test/tester.skel", AssetType::SkeletonData, skeletonBytes, &error)) << error;
    EXPECT_TRUE(w.Add("Assets/Test/page1.png", AssetType::Texture2D, Png(64, 64, 10), &error)) << error;
    // Leaving this page out gives a sound skeleton whose second texture cannot be found.
    if (withSecondPage) {
        EXPECT_TRUE(w.Add("Assets/Test/page2.png", AssetType::Texture2D, Png(32, 32, 20), &error)) << error;
    }
    auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(w.Build()), {}, &error);
    EXPECT_TRUE(pack) << error;
    return pack;
}

TEST(SkeletonPack, LoadsWithItsPageTexturesAndRefusesDamagedEntries) {
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player(AsyncMode::Inline);
    RegisterSkeletonComponents();
    const std::string bytes = SkeletonBinary::Encode(skeltest::Desc());
    {
        auto pack = PackWith(bytes);
        std::string error;
        // The short name finds the entry stored as 'Assets/Test/tester.skel'; the page texture
        // below is asked for by its full path.
        auto data = pack->LoadAsset<SkeletonData>("tester", &error);
        ASSERT_TRUE(data) << error;
        EXPECT_EQ(data->name(), "tester");
        ASSERT_EQ(data->atlas()->pages().size(), 2u);
        // The page material shows the pack's own texture object, named after it.
        EXPECT_EQ(data->atlas()->pages()[1].texture, pack->LoadAsset<Texture2D>("Assets/Test/page2.png"));
        EXPECT_EQ(data->atlas()->materials()[0]->name(), "page1");
        EXPECT_EQ(data->atlas()->PageTexture(0), data->atlas()->pages()[0].texture);
        // Loaded once per pack.
        EXPECT_EQ(pack->LoadAsset<SkeletonData>("tester"), data);
        pack->Unload(true);
    }
    struct Case {
        const char* name;
        std::string bytes;
        bool secondPage;
        const char* error;
    };
    // The version sits in bytes 4 and 5, low byte first, so 09 00 reads as 9. That string needs
    // its explicit length of 2, because the zero byte would otherwise end it after one character.
    const Case bad[] = {
        {"truncated", bytes.substr(0, bytes.size() / 2), true, "not a valid skeleton"},
        {"wrong version", bytes.substr(0, 4) + std::string("\x09\x00", 2) + bytes.substr(6), true, "version 9 is not 1"},
        {"page texture missing", bytes, false, "texture 'Assets/Test/page2.png' is not in the pack"},
    };
    for (const Case& c : bad) {
        // A fresh pack for each case keeps a refusal remembered by one from answering for the
        // next.
        auto pack = PackWith(c.bytes, c.secondPage);
        std::string error;
        EXPECT_FALSE(pack->LoadAsset<SkeletonData>("tester", &error)) << c.name;
        // The outer part of the message names the entry, and the next check looks for the
        // underlying reason in the same text.
        EXPECT_NE(error.find("entry 'Assets/Test/tester.skel' can't be decoded"), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        // Asked again, the same refusal without decoding again.
        std::string again;
        EXPECT_FALSE(pack->LoadAsset<SkeletonData>("tester", &again));
        EXPECT_EQ(again, error);
        pack->Unload(true);
    }
    // A page whose picture is not the size the atlas was made for.
    {
        SkeletonDesc desc = skeltest::Desc();
        // Only the description shrinks; PackWith still stores a 32 x 32 picture, and that
        // disagreement is what the load must report.
        desc.pages[1].width = 16;
        desc.pages[1].height = 16;
        // The region on this page shrinks along with it. Left at its old size it could reach past
        // the 16 x 16 page and be refused for that before the picture's size is compared.
        desc.regions[4].width = desc.regions[4].height = 8;
        auto pack = PackWith(SkeletonBinary::Encode(desc));
        std::string error;
        EXPECT_FALSE(pack->LoadAsset<SkeletonData>("tester", &error));
        EXPECT_NE(error.find("atlas page 'Assets/Test/page2.png' is 32 x 32 pixels, the atlas was made for 16 x 16"), std::string::npos)
            << error;
        pack->Unload(true);
    }
}

}  // namespace

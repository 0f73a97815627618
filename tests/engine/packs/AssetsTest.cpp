/*
 * Builds packs in memory, opens them through Pack and compares what LoadAsset returns with content
 * the fixtures define. The first tests load well-formed entries and check decoded values, shared
 * objects and encoder round trips; the later ones feed in damaged bytes and check the reason
 * given. Pack and entry checksums are kept valid in most damaged cases, so the failure comes from
 * the type's own decoder. Tests that load from a pack finish with Unload(true), which also
 * destroys loaded assets, so checks on those assets must come before it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/packs/AssetEncoding.h"
#include "engine/packs/AudioClip.h"
#include "engine/packs/Font.h"
#include "engine/packs/Material.h"
#include "engine/packs/Pack.h"
#include "engine/packs/PackFormat.h"
#include "engine/packs/SceneAsset.h"
#include "engine/packs/Shader.h"
#include "engine/packs/SpriteAtlas.h"
#include "engine/packs/Template.h"
#include "engine/packs/TextAsset.h"
#include "tests/engine/packs/PackFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using kelvo::test::LogCapture;
using kelvo::test::TestPlayer;

namespace {

// Opens a pack built from the fixture writer. EXPECT is used because a gtest ASSERT cannot stand
// in a function that returns a value, so a failed load is reported with its reason and null still
// reaches the caller.
std::shared_ptr<Pack> OpenEveryType() {
    std::string error;
    auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(kelvo::test::EveryTypeWriter().Build()), {},
                                     &error);
    EXPECT_TRUE(pack) << error;
    return pack;
}

// Counts sign changes in one channel. Samples are interleaved, so sample i of a channel sits at i
// * channels + channel. A sine changes sign twice per period, which gives the expected counts: 440
// Hz for 0.2 s is 88 periods, about 176 crossings. Zero counts as positive, and a clip with fewer
// than two samples gives 0.
int ZeroCrossings(const AudioClip& clip, int channel) {
    const auto& pcm = *clip.pcm();
    int crossings = 0;
    for (int64_t i = 1; i < clip.samples(); ++i) {
        // In a stereo clip, channel 1 at i = 1 compares pcm[1] with pcm[3]; stepping by one float
        // instead would compare left with right.
        float a = pcm[(i - 1) * clip.channels() + channel], b = pcm[i * clip.channels() + channel];
        if ((a < 0) != (b < 0)) ++crossings;
    }
    return crossings;
}

TEST(Assets, EveryTypeRoundTripsThroughAPack) {
    TestPlayer player;
    LogCapture log;
    auto pack = OpenEveryType();
    ASSERT_TRUE(pack);

    auto text = pack->LoadAsset<TextAsset>("Assets/Manifest.bytes");
    ASSERT_TRUE(text);
    // The escapes are two three-byte UTF-8 characters, so this also shows that text outside ASCII
    // comes back byte for byte.
    EXPECT_EQ(text->text(), "manifest \xe4\xb8\xad\xe6\x96\x87");
    EXPECT_EQ(text->name(), "Manifest");

    auto texture = pack->LoadAsset<Texture2D>("Assets/UI/Atlas/common/common.png");
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->width(), 4);
    ASSERT_EQ(texture->height(), 2);
    const auto expected = kelvo::test::FourByTwoPixels();
    EXPECT_EQ(*texture->pixels(), expected);
    // Row 0 is the top row, as in the fixture: x = 2 there is blue, while (3, 1) below is the
    // half-transparent black of the bottom row.
    EXPECT_EQ(texture->GetPixel(2, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(texture->GetPixel(3, 1), (std::array<uint8_t, 4>{0, 0, 0, 128}));

    auto photo = pack->LoadAsset<Texture2D>("photo");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->width(), 16);
    EXPECT_EQ(photo->height(), 8);
    // JPEG is lossy, so colour channels may be off by up to 3 from 200. A channel that reads
    // exactly 255 is compared with 255, which lets the opaque alpha through the same loop.
    for (uint8_t channel : photo->GetPixel(7, 3)) EXPECT_NEAR(channel, channel == 255 ? 255 : 200, 3);

    auto sprite = pack->LoadAsset<Sprite>("middle");
    ASSERT_TRUE(sprite);
    // Pointer equality, not equal pixels: the texture loaded by path above must be the very object
    // the sprite resolves to, otherwise each sprite would carry its own copy of the image.
    EXPECT_EQ(sprite->texture(), texture) << "a sprite shares the pack's texture object";
    EXPECT_EQ(sprite->rect(), (Rect{1, 0, 2, 2}));
    EXPECT_EQ(sprite->pivot(), (Vector2{0, 1}));
    EXPECT_EQ(sprite->border(), (SpriteBorder{0.5f, 0, 0.5f, 0}));
    EXPECT_EQ(sprite->pixelsPerUnit(), 32);

    auto atlas = pack->LoadAsset<SpriteAtlas>("Assets/UI/Atlas/common/common.spriteatlas");
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->spriteCount(), 2);
    // Lookups that are dereferenced on the next lines use ASSERT, since a null sprite would crash
    // the run instead of failing this test.
    ASSERT_TRUE(atlas->GetSprite("btn_left"));
    EXPECT_EQ(atlas->GetSprite("btn_left")->rect(), (Rect{0, 0, 1, 2}));
    EXPECT_EQ(atlas->GetSprite("btn_left")->texture(), texture);
    ASSERT_TRUE(atlas->GetSprite("btn_all"));
    EXPECT_EQ(atlas->GetSprite("btn_all")->rect(), (Rect{0, 0, 4, 2})) << "no rect means the whole texture";
    EXPECT_EQ(atlas->GetSprite("BTN_LEFT"), nullptr) << "sprite names are exact";

    auto mono = pack->LoadAsset<AudioClip>("sine440");
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->channels(), 1);
    EXPECT_EQ(mono->frequency(), 22050);
    // samples() counts per channel: 4410 at 22050 Hz is 0.2 s, the length checked below.
    EXPECT_EQ(mono->samples(), 4410);
    EXPECT_NEAR(mono->length(), 0.2f, 1e-4);
    EXPECT_EQ(mono->pcm()->size(), 4410u);
    // The tolerance of 3 leaves room for the lossy codec and for where the clip's ends cut the
    // wave.
    EXPECT_NEAR(ZeroCrossings(*mono, 0), 176, 3) << "440 Hz for 0.2 s";
    // The clip keeps the original Ogg bytes beside the decoded samples, so both forms must be
    // available after a load.
    EXPECT_EQ(*mono->encoded(), kelvo::test::ReadDataFile("tests/data/audio/sine440_mono.ogg"));

    auto stereo = pack->LoadAsset<AudioClip>("tones.ogg");
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->channels(), 2);
    EXPECT_EQ(stereo->frequency(), 44100);
    EXPECT_EQ(stereo->samples(), 4410);
    // 4410 samples in each of two channels make 8820 floats. At 44100 Hz the clip lasts 0.1 s, so
    // 220 Hz gives 2 * 22 = 44 crossings on the left and 880 Hz gives 176 on the right. Swapped
    // channels would fail both checks.
    EXPECT_EQ(stereo->pcm()->size(), 8820u);
    EXPECT_NEAR(ZeroCrossings(*stereo, 0), 44, 3) << "left: 220 Hz";
    EXPECT_NEAR(ZeroCrossings(*stereo, 1), 176, 3) << "right: 880 Hz";

    auto font = pack->LoadAsset<Font>("DejaVuSans");
    ASSERT_TRUE(font);
    // Compares with the font file installed on the machine, so the test depends on DejaVuSans.ttf
    // being at this path.
    EXPECT_EQ(*font->bytes(), kelvo::test::TempDir::Read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));

    auto material = pack->LoadAsset<Material>("Assets/Materials/gray.mat");
    ASSERT_TRUE(material);
    EXPECT_EQ(material->name(), "gray");
    EXPECT_EQ(material->shaderName(), "UI/Gray");
    EXPECT_EQ(material->GetFloat("_Blur"), 1.5f);
    EXPECT_EQ(material->GetColor("_Color"), (Color{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(material->GetVector("_Offset"), (Material::Vector{1, 2, 3, 4}));
    // The material hands out the texture's path as a string, not a loaded Texture2D.
    EXPECT_EQ(material->GetTexturePath("_MainTex"), "Assets/UI/Atlas/common/common.png");
    EXPECT_FALSE(material->HasProperty("_Missing"));
    EXPECT_TRUE(material->IsKeywordEnabled("CLIP_RECT"));
    EXPECT_EQ(material->renderQueue(), 3100);

    auto shader = pack->LoadAsset<Shader>("gray.shader");
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->name(), "UIGray") << "a shader is named by its own name, not its file";
    EXPECT_EQ(shader->renderQueue(), 3000);
    // The pass count is asserted first because pass(0) and pass(1) are dereferenced below.
    ASSERT_EQ(shader->passCount(), 2);
    EXPECT_EQ(shader->FindPass("Outline"), 1);
    EXPECT_TRUE(shader->HasKeyword("CLIP_RECT"));
    ASSERT_TRUE(shader->FindProperty("_MainTex"));
    EXPECT_EQ(shader->FindProperty("_MainTex")->texture, "black");
    EXPECT_EQ(shader->FindProperty("_Color")->value, (std::array<float, 4>{1, 1, 1, 1})) << "colours default to white";
    EXPECT_EQ(shader->FindProperty("_Stencil")->value[0], 1.0f);
    const PassState& gray = shader->pass(0)->state;
    EXPECT_EQ(shader->pass(0)->tag, "UI");
    EXPECT_TRUE(gray.blend);
    // Pass state settings hold a float value and can name a material property instead. Enum
    // settings are therefore compared as floats, while zTest and the stencil reference below are
    // checked by property name.
    EXPECT_EQ(gray.srcColor.value, static_cast<float>(BlendFactor::SrcAlpha));
    EXPECT_EQ(gray.dstAlpha.value, static_cast<float>(BlendFactor::OneMinusSrcAlpha)) << "two factors serve alpha too";
    EXPECT_EQ(gray.cull.value, static_cast<float>(CullMode::Off));
    EXPECT_EQ(gray.zWrite.value, 0.0f);
    EXPECT_EQ(gray.zTest.property, "_ZTest");
    EXPECT_TRUE(gray.stencil.enabled);
    EXPECT_EQ(gray.stencil.ref.property, "_Stencil");
    EXPECT_EQ(gray.stencil.comp.value, static_cast<float>(CompareFunction::Equal));
    EXPECT_EQ(shader->pass(1)->source, "void main() { }");
    // Find takes no pack, so loading the shader must also have made it known outside the pack,
    // under "UIGray" and not under its file name.
    EXPECT_EQ(Shader::Find("UIGray"), shader) << "a loaded shader is found by its name";
    // The encoder writes what the decoder reads.
    ShaderDesc again;
    std::string why;
    // Encodes the decoded description and decodes it again. The checks after it pick the parts
    // easiest to lose: settings bound to a property, a blend factor and the number of properties.
    ASSERT_TRUE(AssetEncoding::DecodeShader(AssetEncoding::EncodeShader(shader->desc()), &again, &why)) << why;
    EXPECT_EQ(again.passes.size(), 2u);
    EXPECT_EQ(again.passes[0].state.stencil.ref.property, "_Stencil");
    EXPECT_EQ(again.passes[0].state.zTest.property, "_ZTest");
    EXPECT_EQ(again.passes[0].state.dstColor.value, static_cast<float>(BlendFactor::OneMinusSrcAlpha));
    EXPECT_EQ(again.properties.size(), 3u);

    auto prefab = pack->LoadAsset<Template>("Panel");
    ASSERT_TRUE(prefab);
    const TemplateNode& root = prefab->root();
    EXPECT_EQ(root.name, "Panel");
    EXPECT_EQ(root.layer, 5);
    EXPECT_EQ(root.tag, "UI");
    EXPECT_EQ(root.localPosition, (Vector3{1, 2, 3}));
    EXPECT_EQ(root.localScale, (Vector3{2, 2, 2}));
    ASSERT_EQ(root.components.size(), 1u);
    const FieldMap& fields = root.components[0].fields;
    // Seven counts the null field too: speed, count, label, on, path, names and none. A null is
    // stored as std::monostate rather than dropped, so a component can tell it from a field that
    // was not given.
    EXPECT_EQ(fields.values.size(), 7u);
    EXPECT_TRUE(std::holds_alternative<double>(fields.values.at("speed")));
    EXPECT_EQ(fields.GetNumber("speed", 0), 2.5);
    EXPECT_TRUE(std::holds_alternative<int64_t>(fields.values.at("count"))) << "integers stay integers";
    EXPECT_EQ(fields.GetInt("count", 0), 3);
    EXPECT_EQ(fields.GetString("label"), "ok");
    EXPECT_TRUE(fields.GetBool("on", false));
    EXPECT_EQ(fields.GetNumbers("path"), (std::vector<double>{1, 2}));
    EXPECT_EQ(fields.GetStrings("names"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(fields.values.at("none")));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_FALSE(root.children[0].active);
    // at(0) throws when the grandchild is absent, which gtest reports as a failure, where
    // operator[] would be undefined behaviour.
    EXPECT_EQ(root.children[0].children.at(0).name, "Leaf");

    auto scene = pack->LoadAsset<SceneAsset>("Assets/Scenes/Battle.scene");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->sceneName(), "Battle");
    ASSERT_EQ(scene->roots().size(), 1u);
    EXPECT_EQ(scene->roots()[0].name, "BattleRoot");
    pack->Unload(true);
}

// Asking for a texture entry as a Sprite yields a sprite over the full 4x2 image with a centred
// pivot. The conversion goes one way only: the "middle" entry, a real Sprite, is refused as a
// Texture2D.
TEST(Assets, TextureEntryServesAsAWholeTextureSprite) {
    TestPlayer player;
    auto pack = OpenEveryType();
    // The bare name also fits common.spriteatlas in the same folder; the check below expects the
    // texture of common.png.
    auto texture = pack->LoadAsset<Texture2D>("common");
    auto sprite = pack->LoadAsset<Sprite>("Assets/UI/Atlas/common/common.png");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->texture(), texture);
    EXPECT_EQ(sprite->rect(), (Rect{0, 0, 4, 2}));
    EXPECT_EQ(sprite->pivot(), (Vector2{0.5f, 0.5f}));
    EXPECT_EQ(sprite->name(), "common");
    EXPECT_EQ(pack->LoadAsset<Sprite>("common.png"), sprite) << "cached like any asset";
    std::string error;
    EXPECT_EQ(pack->LoadAsset("middle", AssetType::Texture2D, &error), nullptr) << "a Sprite is not a Texture2D";
    EXPECT_NE(error.find("not of type Texture2D"), std::string::npos) << error;
    pack->Unload(true);
}

TEST(Assets, BitmapFontEntryIsAFontWithItsGlyphTableOnATextureOfThePack) {
    TestPlayer player;
    const std::string png = kelvo::test::EncodePng(4, 2, kelvo::test::FourByTwoPixels());
    // Both ways of naming a glyph; a glyph without a rectangle (a space) only advances.
    const std::string source = R"({ "texture": "Assets/UI/BitMapFont/digits.png", "size": 2, "lineHeight": 3,
        "ascender": 2, "glyphs": [ { "char": "1", "rect": [0, 0, 1, 2], "offset": [0, 0.5], "advance": 1.5 },
                                   { "code": 27721, "rect": [1, 1, 3, 1], "advance": 3 },
                                   { "char": " ", "advance": 1 } ] })";
    PackWriter writer;
    ASSERT_TRUE(writer.Add("Assets/UI/BitMapFont/digits.png", AssetType::Texture2D, png));
    // The leading newline and space make sure the JSON is recognised as a bitmap font even when
    // '{' is not the first byte.
    ASSERT_TRUE(writer.Add("Assets/UI/BitMapFont/digits.fontsettings", AssetType::Font, "\n " + source));
    auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(writer.Build()));
    ASSERT_TRUE(pack);

    auto font = pack->LoadAsset<Font>("Assets/UI/BitMapFont/digits.fontsettings");
    ASSERT_TRUE(font);
    ASSERT_TRUE(font->isBitmap());
    EXPECT_EQ(font->name(), "digits");
    // A bitmap font has no font file behind it: bytes() is still a valid pointer, but to an empty
    // string.
    EXPECT_TRUE(font->bytes()->empty());
    EXPECT_EQ(font->texture(), pack->LoadAsset<Texture2D>("Assets/UI/BitMapFont/digits.png")) << "the pack's own texture object";
    const BitmapFontDesc& desc = *font->bitmap();
    EXPECT_EQ(desc.size, 2);
    EXPECT_EQ(desc.lineHeight, 3);
    EXPECT_EQ(desc.ascender, 2);
    ASSERT_EQ(desc.glyphs.size(), 3u);
    EXPECT_EQ(desc.glyphs[0], (BitmapGlyphDesc{U'1', 0, 0, 1, 2, 0, 0.5f, 1.5f}));
    // 27721 is 0x6C49, so the glyph given by code ends up as the same kind of entry as one given
    // by character. Its rect fits the 4x2 texture exactly, 1 + 3 = 4 across and 1 + 1 = 2 down,
    // and the missing offset becomes 0, 0.
    EXPECT_EQ(desc.glyphs[1], (BitmapGlyphDesc{U'\u6c49', 1, 1, 3, 1, 0, 0, 3}));
    EXPECT_EQ(desc.glyphs[2], (BitmapGlyphDesc{U' ', 0, 0, 0, 0, 0, 0, 1}));
    // AssetType::Object accepts an entry of whatever type, and must not create a second object for
    // it.
    EXPECT_EQ(pack->LoadAsset("digits.fontsettings", AssetType::Object), font) << "one object per entry, whatever was asked";

    // The normalised form the content build writes decodes to the same table.
    BitmapFontDesc again;
    std::string error;
    ASSERT_TRUE(AssetEncoding::DecodeBitmapFont(AssetEncoding::EncodeBitmapFont(desc), &again, &error)) << error;
    EXPECT_EQ(again, desc);
    // Font files stay font files: only a JSON object is read as a bitmap font.
    EXPECT_FALSE(AssetEncoding::IsBitmapFontSource(std::string("\0\1\0\0", 4)));
    // "OTTO" is the tag that opens an OpenType font with CFF outlines; the four bytes above open a
    // TrueType one.
    EXPECT_FALSE(AssetEncoding::IsBitmapFontSource("OTTO"));
    pack->Unload(true);
}

TEST(Assets, TemplateInstantiatesThroughTheComponentFactories) {
    TestPlayer player;
    LogCapture log;
    // Must come before Instantiate, which can only build the "PackProbe" component named in the
    // template once its factory is registered.
    kelvo::test::RegisterProbe();
    auto pack = OpenEveryType();
    auto prefab = pack->LoadAsset<Template>("Panel");
    ASSERT_TRUE(prefab);
    auto* parent = SceneObject::Create("Canvas");
    SceneObject* panel = prefab->Instantiate(parent);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parent(), parent);
    EXPECT_EQ(panel->Path(), "Canvas/Panel");
    EXPECT_EQ(panel->layer, 5);
    auto* probe = panel->GetComponent<kelvo::test::PackProbe>();
    ASSERT_NE(probe, nullptr);
    // Exactly one Awake per instantiated component; a count of 2 would mean the tree was woken
    // again while it was being attached.
    EXPECT_EQ(probe->awakeCount, 1);
    EXPECT_EQ(probe->labelAtAwake, "ok") << "fields are in place before Awake";
    EXPECT_EQ(probe->fields.GetNumbers("path"), (std::vector<double>{1, 2}));
    SceneObject* hidden = panel->FindChild("Hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->activeSelf());
    EXPECT_NE(hidden->FindChild("Leaf"), nullptr);
    EXPECT_NE(prefab->Instantiate(parent), panel) << "every instantiation is a new tree";
    EXPECT_EQ(parent->childCount(), 2);

    pack->Unload(true);
    // The shared_ptr still keeps the C++ object alive, so it can be asked after the unload. It
    // only reports itself destroyed and refuses to create further trees.
    EXPECT_TRUE(prefab->IsDestroyed());
    EXPECT_EQ(prefab->Instantiate(parent), nullptr);
    player.Frame();
}

// Entries whose checksums are right but whose content is not what the type needs: the load of that
// entry fails with a reason, and the rest of the pack keeps working.
std::string FontJson(const std::string& texture, const std::string& glyphs) {
    // The size, line height and ascender are valid, so a case built with this can fail only
    // through its texture or glyphs. The arguments are pasted in unescaped: glyphs must be JSON
    // objects separated by commas, and an empty string gives an empty list.
    return R"({"texture":")" + texture + R"(","size":2,"lineHeight":2,"ascender":1,"glyphs":[)" + glyphs + "]}";
}
// A valid glyph that fits the 4x2 test texture, for cases where the fault lies elsewhere.
constexpr const char* kGlyph = R"({"char":"a","rect":[0,0,1,1],"advance":1})";

// The start of a PNG that declares a size: the decoder reads the size before any pixel, so the
// limits are applied to the declared size alone.
std::string PngDeclaring(uint32_t width, uint32_t height) {
    // PNG stores integers with the high byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
    auto be = [](uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    };
    // Eight bits per channel, RGBA, then the compression, filter and interlace bytes. The explicit
    // length of 5 is needed because the literal contains zero bytes that would otherwise end the
    // string.
    std::string ihdr = "IHDR" + be(width) + be(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // The length field, 13, covers only the data: 4 + 4 + 5 bytes. The CRC covers the chunk type
    // and the data but not the length, which is why "IHDR" is already part of ihdr.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + ihdr + be(PackFormat::Crc32(ihdr));
}

TEST(Assets, PictureRefusalsNameTheLimitThatWasApplied) {
    struct Case {
        uint32_t width, height;
        const char* reason;
    } cases[] = {
        {0, 0, "image is 0x0: it has no pixels"},
        {64, 0, "image is 64x0: it has no pixels"},
        {20000, 8, "image size 20000x8 is over the limit of 16384 pixels per side"},
        // Each side within its limit, the whole over the pixel count: the message says so, not
        // the side limit.
        {16384, 16384, "image size 16384x16384 is 268435456 pixels, over the limit of 67108864 pixels in all"},
    };
    // The whole message is compared, so the order of the checks matters. 20000x8 is only 160000
    // pixels and can fail on the side limit alone, while 16384x16384 passes that limit and fails
    // on the total.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Texture2D::Decode(PngDeclaring(c.width, c.height), "big.png", &error));
        EXPECT_EQ(error, std::string("texture 'big.png': ") + c.reason);
    }
    std::string error;
    const std::string png = kelvo::test::EncodePng(4, 2, kelvo::test::FourByTwoPixels());
    // The closing IEND chunk takes 12 bytes, so dropping 20 also damages the chunk before it. The
    // size is still readable, so this failure comes after the limit checks.
    EXPECT_FALSE(Texture2D::Decode(png.substr(0, png.size() - 20), "cut.png", &error));
    EXPECT_NE(error.find("truncated or damaged"), std::string::npos) << error;
}

TEST(Assets, DamagedEntryContentFailsOnlyThatLoad) {
    TestPlayer player;
    LogCapture log;
    const std::string png = kelvo::test::EncodePng(4, 2, kelvo::test::FourByTwoPixels());
    std::string deep;
    // 130 nested nodes plus the empty one inside make 131 levels, just past the limit of 128 that
    // the error names.
    for (int i = 0; i < 130; ++i) deep += "{\"name\":\"n\",\"children\":[";
    deep += "{}";
    for (int i = 0; i < 130; ++i) deep += "]}";
    struct Case {
        const char* label;
        AssetType type;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"texture not an image", AssetType::Texture2D, "plain text", "not a decodable PNG or JPEG"},
        {"texture cut short", AssetType::Texture2D, png.substr(0, png.size() / 2), "texture 'bad'"},
        {"audio not Ogg", AssetType::AudioClip, png, "not Ogg Vorbis data"},
        {"audio empty", AssetType::AudioClip, "", "audio clip 'bad'"},
        {"material not JSON", AssetType::Material, "{\"shader\": ", "invalid JSON"},
        {"material colour short", AssetType::Material, R"({"colors":{"_Color":[1,1]}})", "list of 4 numbers"},
        {"template top level array", AssetType::Template, "[]", "not an object"},
        {"template object field", AssetType::Template,
         R"({"components":[{"type":"X","fields":{"f":{"a":1}}}]})", "not a curve"},
        {"template mixed list", AssetType::Template, R"({"components":[{"type":"X","fields":{"f":[1,"a"]}}]})",
         "mixes numbers"},
        {"template component without type", AssetType::Template, R"({"components":[{}]})", "has no type"},
        {"template too deep", AssetType::Template, deep, "deeper than 128"},
        {"scene roots not a list", AssetType::Scene, R"({"roots":{}})", "not a list"},
        {"shader without name", AssetType::Shader, R"({"source":"x"})", "shader has no name"},
        {"shader pass without stages", AssetType::Shader, R"({"name":"s","passes":[{"name":"p","vertex":"v"}]})",
         "needs 'source', or both 'vertex' and 'fragment'"},
        {"shader unknown blend", AssetType::Shader,
         R"({"name":"s","passes":[{"source":"x","blend":["SrcAlpha","Nope"]}]})", "unknown value 'Nope'"},
        {"shader unknown property type", AssetType::Shader,
         R"({"name":"s","properties":[{"name":"_A","type":"matrix"}]})", "unknown type 'matrix'"},
        {"shader queue out of range", AssetType::Shader, R"({"name":"s","queue":9000})", "'queue' must lie"},
        {"material queue out of range", AssetType::Material, R"({"shader":"s","queue":-7})", "'queue' must be -1"},
        {"sprite texture missing", AssetType::Sprite, R"({"texture":"Assets/none.png"})", "is not in the pack"},
        {"sprite texture is text", AssetType::Sprite, R"({"texture":"good.txt"})", "not a Texture2D"},
        {"sprite leaves texture", AssetType::Sprite, R"({"texture":"tex.png","rect":[2,0,4,2]})", "leaves the 4x2"},
        {"sprite border too wide", AssetType::Sprite, R"({"texture":"tex.png","border":[3,0,3,0]})",
         "border does not fit"},
        {"atlas texture index", AssetType::SpriteAtlas, R"({"textures":["tex.png"],"sprites":[{"name":"a","texture":1}]})",
         "refers to texture 1"},
        {"atlas duplicate sprite", AssetType::SpriteAtlas,
         R"({"textures":["tex.png"],"sprites":[{"name":"a"},{"name":"a"}]})", "duplicate sprite name"},
        {"atlas sprite outside", AssetType::SpriteAtlas,
         R"({"textures":["tex.png"],"sprites":[{"name":"a","rect":[0,0,9,9]}]})", "atlas 'bad'"},
        {"JSON not UTF-8", AssetType::Shader, "{\"name\":\"\xff\"}", "invalid JSON"},
        {"bitmap font not JSON", AssetType::Font, "{\"texture\": ", "invalid JSON"},
        {"bitmap font without texture", AssetType::Font, R"({"size":2,"lineHeight":2,"ascender":1,"glyphs":[]})",
         "names no texture"},
        {"bitmap font texture missing", AssetType::Font, FontJson("Assets/none.png", kGlyph), "is not in the pack"},
        {"bitmap font texture is text", AssetType::Font, FontJson("good.txt", kGlyph), "not a Texture2D"},
        {"bitmap font texture broken", AssetType::Font, FontJson("broken.png", kGlyph), "entry 'broken.png'"},
        {"bitmap font glyph table missing", AssetType::Font, R"({"texture":"tex.png","size":2,"lineHeight":2,"ascender":1})",
         "'glyphs' is missing"},
        {"bitmap font glyph table empty", AssetType::Font, FontJson("tex.png", ""), "'glyphs' is empty"},
        {"bitmap font size zero", AssetType::Font, R"({"texture":"tex.png","size":0,"lineHeight":2,"ascender":1,"glyphs":[]})",
         "'size' must be"},
        {"bitmap font line height zero", AssetType::Font,
         R"({"texture":"tex.png","size":2,"lineHeight":0,"ascender":1,"glyphs":[]})", "'lineHeight' must be above 0"},
        {"bitmap glyph leaves texture", AssetType::Font,
         FontJson("tex.png", R"({"char":"a","rect":[2,1,3,1],"advance":1})"), "glyph U+0061 rect [2, 1, 3, 1] leaves the 4x2"},
        {"bitmap glyph listed twice", AssetType::Font, FontJson("tex.png", std::string(kGlyph) + "," + kGlyph),
         "glyph U+0061 is listed twice"},
        {"bitmap glyph two characters", AssetType::Font, FontJson("tex.png", R"({"char":"ab","advance":1})"),
         "exactly one character"},
        {"bitmap glyph char and code", AssetType::Font, FontJson("tex.png", R"({"char":"a","code":97,"advance":1})"),
         "exactly one of 'char' and 'code'"},
        {"bitmap glyph surrogate", AssetType::Font, FontJson("tex.png", R"({"code":55296,"advance":1})"),
         "not a character"},
        {"bitmap glyph without advance", AssetType::Font, FontJson("tex.png", R"({"char":"a"})"),
         "glyph U+0061: 'advance' is missing"},
        {"bitmap glyph fractional rect", AssetType::Font,
         FontJson("tex.png", R"({"char":"a","rect":[0,0,1.5,1],"advance":1})"), "whole pixels"},
    };
    // Every case gets a new pack, so neither a cached asset nor a remembered failure can carry
    // over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PackWriter writer;
        ASSERT_TRUE(writer.Add("good.txt", AssetType::TextAsset, "fine"));
        // The sprite, atlas and glyph cases are measured against this 4x2 image: rect [2,0,4,2]
        // ends at 2 + 4 = 6, past the width of 4, and borders of 3 on two opposite sides need 6 as
        // well.
        ASSERT_TRUE(writer.Add("tex.png", AssetType::Texture2D, png));
        // Twenty bytes hold the signature, the chunk length and type, and the width, but not the
        // height. It is there for the font whose texture exists with the right type yet cannot be
        // decoded.
        ASSERT_TRUE(writer.Add("broken.png", AssetType::Texture2D, png.substr(0, 20)));
        // Add takes the bytes without judging their content, and the pack opens normally, so the
        // fault shows only when this entry is loaded.
        ASSERT_TRUE(writer.Add("bad", c.type, c.bytes));
        auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(writer.Build()));
        ASSERT_TRUE(pack);
        std::string error;
        EXPECT_EQ(pack->LoadAsset("bad", c.type, &error), nullptr);
        // Only a fragment of the message is matched, so its wording can grow around the part that
        // states the reason.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find("'bad'"), std::string::npos) << "the error names the entry: " << error;
        // The bytes never change: asking again gives the same answer and logs nothing more.
        const int logged = log.Count("entry 'bad'");
        // One line for this case's first load. The later loads, direct and asynchronous, must
        // leave the count unchanged.
        EXPECT_EQ(logged, 1);
        std::string again;
        EXPECT_EQ(pack->LoadAsset("bad", c.type, &again), nullptr);
        EXPECT_EQ(again, error);
        auto later = pack->LoadAssetAsync("bad", c.type);
        // The asynchronous load must finish as done with an error, not stay pending; it reports
        // the same text as the direct one.
        ASSERT_TRUE(player.Until([&] { return later->isDone(); }));
        EXPECT_EQ(later->asset(), nullptr);
        EXPECT_EQ(later->error(), error);
        EXPECT_EQ(log.Count("entry 'bad'"), logged);
        // The log capture outlives the loop, so without this the next case would count this case's
        // line as well and find 2.
        log.Clear();
        auto good = pack->LoadAsset<TextAsset>("good.txt");
        ASSERT_TRUE(good);
        EXPECT_EQ(good->text(), "fine");
        pack->Unload(true);
    }
}

TEST(Assets, EntryWhoseBytesNoLongerMatchItsChecksumIsRefused) {
    TestPlayer player;
    PackWriter writer;
    ASSERT_TRUE(writer.Add("a.txt", AssetType::TextAsset, "AAAA"));
    ASSERT_TRUE(writer.Add("b.txt", AssetType::TextAsset, "BBBB"));
    std::string bytes = writer.Build();
    // Changes one payload byte in place, leaving sizes and offsets as they were. This relies on
    // the text standing uncompressed in the built pack; the entry name is lower case, so the
    // search cannot hit it.
    bytes[bytes.find("AAAA")] = 'X';
    PackFormat::Reseal(bytes);  // the pack checksums now agree, the entry's own does not
    auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(bytes));
    // The pack still opens, because an entry's own checksum is compared when that entry is loaded.
    // That is why "b" can be loaded after "a.txt" has been refused.
    ASSERT_TRUE(pack);
    std::string error;
    EXPECT_EQ(pack->LoadAsset("a.txt", AssetType::Object, &error), nullptr);
    EXPECT_NE(error.find("entry 'a.txt' is corrupt (CRC mismatch)"), std::string::npos) << error;
    ASSERT_TRUE(pack->LoadAsset<TextAsset>("b"));
    pack->Unload(true);
}

TEST(Assets, AudioDecoderRefusesWhatIsNotOggVorbis) {
    std::string error;
    // The start of a WAV file: real audio data, but in the wrong container.
    EXPECT_EQ(AudioClip::DecodeOgg("RIFF....WAVEfmt ", "clip", &error), nullptr);
    EXPECT_EQ(error, "audio clip 'clip': not Ogg Vorbis data");
    std::string ogg = kelvo::test::ReadDataFile("tests/data/audio/sine440_mono.ogg");
    // These 200 bytes begin as a genuine Ogg stream, so the refusal has to come from reading the
    // headers and not from the first bytes.
    EXPECT_EQ(AudioClip::DecodeOgg(ogg.substr(0, 200), "cut", &error), nullptr) << "headers cut short";
    EXPECT_NE(error.find("audio clip 'cut'"), std::string::npos);
}

}  // namespace

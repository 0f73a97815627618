/*
 * Supplies the inputs that the pack tests compare against: images encoded on the spot, test files
 * read from disk, a zip archive, and a writer filled with every asset type. EveryTypeWriter ties
 * the helpers together and returns the writer unbuilt, so a test can add entries before calling
 * Build. The values set here are repeated as expectations in the tests, so a change on one side
 * needs the same change on the other. Problems are reported as gtest failures from inside the
 * helpers.
 */
#include "tests/engine/packs/PackFixtures.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <zip.h>

#include "engine/core/ComponentRegistry.h"
#include "engine/packs/AssetEncoding.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {
namespace {
// The stb writers may deliver an image in several pieces, so each call has to append, not assign.
// The context pointer must be the std::string that collects the output.
void Append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}
}  // namespace

void RegisterProbe() {
    // The check lets several tests in one process call this without registering the type twice.
    if (!engine::ComponentRegistry::Has(PackProbe::kTypeName)) engine::ComponentRegistry::Register<PackProbe>();
}

// The buffer must hold width * height * 4 bytes without padding between rows, since the stride
// passed on is width * 4. A 4x2 image needs 32 bytes.
std::string EncodePng(int width, int height, const std::vector<uint8_t>& rgba) {
    std::string out;
    EXPECT_TRUE(stbi_write_png_to_func(Append, &out, width, height, 4, rgba.data(), width * 4));
    return out;
}

std::string EncodeJpeg(int width, int height, const std::vector<uint8_t>& rgba) {
    std::string out;
    // Quality 100 keeps the loss small enough for the tests' narrow tolerance. The input has four
    // channels, but JPEG drops the alpha.
    EXPECT_TRUE(stbi_write_jpg_to_func(Append, &out, width, height, 4, rgba.data(), 100));
    return out;
}

std::vector<uint8_t> FourByTwoPixels() {
    // The first sixteen values are the top row. Four different colours there and a uniform dark
    // row below make a mirrored, flipped or channel-swapped decode visible.
    return {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255,
            0,   0, 0, 128, 0, 0,   0, 128, 0, 0, 0,   128, 0,   0,   0,   128};
}

std::string ReadDataFile(const std::string& relative) {
    std::string bytes = TempDir::Read(SourceDir() / relative);
    // A missing file fails the test here with its path, instead of later as a puzzling decode
    // error. The empty string is still returned.
    EXPECT_FALSE(bytes.empty()) << "missing test data " << relative;
    return bytes;
}

engine::PackWriter EveryTypeWriter() {
    using engine::AssetType;
    engine::PackWriter w;
    // EXPECT lets the remaining entries go in after one is refused, so a single run reports every
    // refusal.
    auto add = [&](const std::string& name, AssetType type, std::string bytes) {
        std::string error;
        EXPECT_TRUE(w.Add(name, type, std::move(bytes), &error)) << error;
    };
    add("Assets/Manifest.bytes", AssetType::TextAsset, "manifest \xe4\xb8\xad\xe6\x96\x87");
    add("Assets/UI/Atlas/common/common.png", AssetType::Texture2D, EncodePng(4, 2, FourByTwoPixels()));
    // 16 * 8 pixels with four channels make 512 bytes, all 200, including the alpha that the JPEG
    // will not keep.
    std::vector<uint8_t> grey(16 * 8 * 4, 200);
    add("Assets/UI/TextureDynamic/photo.jpg", AssetType::Texture2D, EncodeJpeg(16, 8, grey));

    engine::SpriteDesc sprite;
    sprite.texture = "Assets/UI/Atlas/common/common.png";
    sprite.rect = engine::Rect{1, 0, 2, 2};
    sprite.pivot = {0, 1};
    sprite.border = {0.5f, 0, 0.5f, 0};
    sprite.pixelsPerUnit = 32;
    add("Assets/UI/Sprites/middle.sprite", AssetType::Sprite, engine::AssetEncoding::EncodeSprite(sprite));

    engine::AtlasDesc atlas;
    atlas.textures = {"Assets/UI/Atlas/common/common.png"};
    engine::SpriteDesc left;
    left.name = "btn_left";
    left.rect = engine::Rect{0, 0, 1, 2};
    engine::SpriteDesc all;
    all.name = "btn_all";
    // Neither sprite names a texture, so both fall to the one texture the atlas lists. btn_all
    // also has no rect, which stands for the whole image.
    atlas.sprites = {left, all};
    add("Assets/UI/Atlas/common/common.spriteatlas", AssetType::SpriteAtlas, engine::AssetEncoding::EncodeAtlas(atlas));

    add("Assets/Audio/sine440.ogg", AssetType::AudioClip, ReadDataFile("tests/data/audio/sine440_mono.ogg"));
    add("Assets/Audio/tones.ogg", AssetType::AudioClip, ReadDataFile("tests/data/audio/tones_stereo.ogg"));
    add("Assets/Fonts/DejaVuSans.ttf", AssetType::Font, TempDir::Read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    engine::BitmapFontDesc digits;
    digits.texture = "Assets/UI/Atlas/common/common.png";
    digits.size = 2;
    digits.lineHeight = 2;
    digits.ascender = 2;
    // The second glyph spans x = 1 to 1 + 3 = 4, the full remaining width of the 4x2 texture.
    digits.glyphs = {{U'1', 0, 0, 1, 2, 0, 0, 1}, {U'2', 1, 0, 3, 2, 0, 0, 3}};
    add("Assets/UI/BitMapFont/digits.fontsettings", AssetType::Font, engine::AssetEncoding::EncodeBitmapFont(digits));

    engine::Material material("unused", "UI/Gray");
    material.SetFloat("_Blur", 1.5f);
    material.SetColor("_Color", {0.25f, 0.5f, 0.75f, 1});
    material.SetVector("_Offset", {1, 2, 3, 4});
    material.SetTexturePath("_MainTex", "Assets/UI/Atlas/common/common.png");
    material.EnableKeyword("CLIP_RECT");
    material.SetRenderQueue(3100);
    add("Assets/Materials/gray.mat", AssetType::Material, engine::AssetEncoding::EncodeMaterial(material));
    // Written by hand instead of through EncodeShader, so the decoder is tested on text the
    // encoder did not produce, including defaults and bracketed property references.
    add("Assets/Shaders/gray.shader", AssetType::Shader,
        R"({"name": "UIGray", "queue": 3000,
            "properties": [{"name": "_MainTex", "type": "texture", "default": "black"},
                           {"name": "_Color", "type": "color"}, {"name": "_Stencil", "type": "float", "default": 1}],
            "keywords": ["CLIP_RECT"],
            "passes": [{"name": "Gray", "tag": "UI", "vertex": "void main() {}", "fragment": "void main() {}",
                        "blend": ["SrcAlpha", "OneMinusSrcAlpha"], "cull": "Off", "zWrite": "Off", "zTest": "[_ZTest]",
                        "stencil": {"ref": "[_Stencil]", "comp": "Equal", "pass": "Keep"}},
                       {"name": "Outline", "source": "void main() { }"}]})");

    engine::TemplateNode root;
    root.name = "Panel";
    root.layer = 5;
    root.tag = "UI";
    root.localPosition = {1, 2, 3};
    root.localScale = {2, 2, 2};
    engine::ComponentData probe;
    probe.type = "PackProbe";
    // The explicit types choose which kind of value is stored. A plain 3 would be an int, which is
    // neither the int64_t nor the double that a field can hold.
    probe.fields.values = {{"speed", 2.5}, {"count", int64_t{3}}, {"label", std::string("ok")}, {"on", true},
                           {"path", std::vector<double>{1, 2}}, {"names", std::vector<std::string>{"a", "b"}},
                           {"none", std::monostate{}}};
    root.components.push_back(probe);
    engine::TemplateNode child;
    child.name = "Hidden";
    child.active = false;
    engine::TemplateNode leaf;
    leaf.name = "Leaf";
    // push_back stores a copy, so the tree is filled from the bottom up: the leaf goes into its
    // parent before that parent goes into the root. A leaf added to child afterwards would be
    // missing from the template.
    child.children.push_back(leaf);
    root.children.push_back(child);
    add("Assets/Templates/Panel.kasto", AssetType::Template, engine::AssetEncoding::EncodeTemplate(root));

    engine::TemplateNode sceneRoot;
    sceneRoot.name = "BattleRoot";
    engine::ComponentData sceneProbe;
    sceneProbe.type = "PackProbe";
    sceneProbe.fields.values = {{"label", std::string("battle")}};
    sceneRoot.components.push_back(sceneProbe);
    add("Assets/Scenes/Battle.scene", AssetType::Scene, engine::AssetEncoding::EncodeScene({sceneRoot}));
    return w;
}

void WriteZip(const std::string& zipPath, const std::string& entryName, const std::string& content) {
    int error = 0;
    // ZIP_TRUNCATE discards an archive already at this path, so the result holds just the one
    // entry.
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // The final 0 tells libzip not to free the buffer. The data is not copied but read in
    // zip_close, so content must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, entryName.c_str(), source, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

}  // namespace kelvo::test

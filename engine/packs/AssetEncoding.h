#pragma once
// The JSON forms of the structured pack entries (sprites, atlases, materials, shaders, templates,
// scenes, bitmap fonts), as documented in docs/formats/qpak.md. Encoders serve the content pipeline and tests;
// decoders serve the pack loader. Any thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Template.h"
#include "engine/packs/Font.h"
#include "engine/packs/Material.h"
#include "engine/packs/Shader.h"
#include "engine/packs/Sprite.h"

namespace engine {

struct SpriteDesc {
    std::string name;          // atlas sprites only
    std::string texture;       // sprite entries: stored name of the texture entry
    int textureIndex = 0;      // atlas sprites: index into the atlas's texture list
    std::optional<Rect> rect;  // absent: the whole texture
    Vector2 pivot{0.5f, 0.5f};
    SpriteBorder border;
    float pixelsPerUnit = Sprite::kDefaultPixelsPerUnit;
};

struct AtlasDesc {
    std::vector<std::string> textures;
    std::vector<SpriteDesc> sprites;
};

class AssetEncoding {
public:
    static constexpr int kMaxTemplateDepth = 128;
    static constexpr size_t kMaxCurveKeys = 1024;

    static std::string EncodeTemplate(const TemplateNode& root);
    static std::string EncodeScene(const std::vector<TemplateNode>& roots);
    static std::string EncodeMaterial(const Material& material);
    static std::string EncodeShader(const ShaderDesc& shader);
    static std::string EncodeSprite(const SpriteDesc& sprite);
    static std::string EncodeAtlas(const AtlasDesc& atlas);
    static std::string EncodeBitmapFont(const BitmapFontDesc& font);
    // A curve field's object form: {"keys": [[time, value, inTangent, outTangent], ...],
    // "preWrap": "clamp" | "loop" | "pingPong", "postWrap": ...}.
    static std::string EncodeCurve(const CurveField& curve);

    // Each returns false with `error` set when the text is not JSON or not of the documented shape.
    static bool DecodeTemplate(std::string_view json, TemplateNode* root, std::string* error);
    static bool DecodeScene(std::string_view json, std::vector<TemplateNode>* roots, std::string* error);
    static std::shared_ptr<Material> DecodeMaterial(std::string_view json, std::string name, std::string* error);
    static bool DecodeShader(std::string_view json, ShaderDesc* shader, std::string* error);
    static bool DecodeSprite(std::string_view json, SpriteDesc* sprite, std::string* error);
    static bool DecodeAtlas(std::string_view json, AtlasDesc* atlas, std::string* error);
    // Checks everything but the texture itself (whether it exists and holds the glyph rectangles is
    // known only with the pack's texture entry: see BitmapFontFitsTexture).
    static bool DecodeBitmapFont(std::string_view json, BitmapFontDesc* font, std::string* error);
    // Keys may come in any order; they are stored sorted by time. Refused: no keys, more than
    // kMaxCurveKeys, two keys at one time, a number that is not finite, an unknown wrap name.
    static bool DecodeCurve(std::string_view json, CurveField* curve, std::string* error);
    static bool BitmapFontFitsTexture(const BitmapFontDesc& font, int textureWidth, int textureHeight, std::string* error);

    // A font entry holding a bitmap font's JSON rather than a font file: its first byte that is not
    // white space is '{' (no font file format starts so).
    static bool IsBitmapFontSource(std::string_view bytes);

    static constexpr int kMaxBitmapFontSize = 1000;
    static constexpr size_t kMaxBitmapGlyphs = 65536;
};

}  // namespace engine

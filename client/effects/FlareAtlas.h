#pragma once
// Flare pictures: one texture (the atlas) and the sub-rectangles the flare elements draw, each as a
// scale-offset in UV units (x, y: the rectangle's size; z, w: its offset).
//
// Authored as a JSON text asset ("*.flareatlas" by convention):
//   { "texture": "Assets/Fx/Flares/flares.png",
//     "subTextures": [[0.5, 0.5, 0, 0], [0.5, 0.5, 0.5, 0], [0.25, 0.25, 0, 0.5]] }
// "texture" is a Texture2D asset path; "subTextures" lists four finite numbers per picture.
// An atlas whose texture is missing still loads (its pictures have no size, and the elements using
// it say so once each). Load caches by path: sources naming one atlas share it.
// Held by std::shared_ptr; main thread.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/packs/Texture.h"
#include "engine/render/RenderMath.h"

namespace kelvo {

class FlareAtlas;

class FlareTexture {
public:
    FlareTexture(const FlareAtlas* atlas, engine::Vector4 scaleOffset) : Atlas(atlas), ScaleOffset(scaleOffset) {}

    // The owning atlas (it owns its sub-textures; null for a free-standing one).
    const FlareAtlas* Atlas = nullptr;
    engine::Vector4 ScaleOffset{};

    engine::Vector2 Scale() const { return {ScaleOffset.x, ScaleOffset.y}; }
    engine::Vector2 Offset() const { return {ScaleOffset.z, ScaleOffset.w}; }
    // Scale times the atlas's pixel size; (0, 0) without an atlas.
    engine::Vector2 PixelSize() const;
};

class FlareAtlas {
public:
    explicit FlareAtlas(std::string name = "FlareAtlas") : name(std::move(name)) {}
    FlareAtlas(const FlareAtlas&) = delete;
    FlareAtlas& operator=(const FlareAtlas&) = delete;

    std::string name;
    std::shared_ptr<engine::Texture> Atlas;
    std::vector<FlareTexture> SubTextures;

    void AddSubTexture(engine::Vector4 scaleOffset) { SubTextures.emplace_back(this, scaleOffset); }
    // The texture's width and height; (0, 0) without a texture.
    engine::Vector2 PixelSize() const;
    // The sub-texture's scale-offset; the zero vector when `index` is not in the list.
    engine::Vector4 GetScaleOffset(int index) const;
    // Null when `index` is not in the list.
    const FlareTexture* SubTexture(int index) const;

    // The authored form; null with `error` when it is not valid. The texture is not looked up.
    static std::shared_ptr<FlareAtlas> Parse(std::string_view json, const std::string& name, std::string* texturePath,
                                             std::string* error);
    // The atlas at `path` (a text asset), its texture found through engine::AssetResolver; null with
    // `error` when the asset is missing or not valid.
    static std::shared_ptr<FlareAtlas> Load(const std::string& path, std::string* error);
};

}  // namespace kelvo

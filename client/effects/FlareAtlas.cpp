/*
 * Turns a flare atlas text asset into a texture plus a list of UV rectangles, and answers size and
 * lookup queries on it. Load tries its path cache, fetches the text, hands it to Parse and then
 * resolves the texture path Parse gave back; Parse itself touches no asset. The sub-textures point
 * back at the atlas that holds them, so their pixel sizes follow whatever texture the atlas has at
 * the time of the call. Failures come back as a null pointer with a message in `error`.
 */
#include "client/effects/FlareAtlas.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>
#include <map>

#include "engine/core/Log.h"
#include "engine/packs/TextAsset.h"
#include "engine/packs/Texture2D.h"
#include "engine/packs/AssetResolver.h"

namespace kelvo {

engine::Vector2 FlareTexture::PixelSize() const {
    if (!Atlas) return {};
    const engine::Vector2 atlas = Atlas->PixelSize();
    // A scale of (0.5, 0.25) on a 256 x 128 texture gives (128, 32).
    return {ScaleOffset.x * atlas.x, ScaleOffset.y * atlas.y};
}

engine::Vector2 FlareAtlas::PixelSize() const {
    // The shared pointer can outlive the texture's engine side, so a destroyed texture counts as
    // none.
    if (!Atlas || Atlas->IsDestroyed()) return {};
    return {static_cast<float>(Atlas->width()), static_cast<float>(Atlas->height())};
}

engine::Vector4 FlareAtlas::GetScaleOffset(int index) const {
    const FlareTexture* t = SubTexture(index);
    return t ? t->ScaleOffset : engine::Vector4{};
}

// The result points into the SubTextures vector, so a later AddSubTexture may leave it dangling.
const FlareTexture* FlareAtlas::SubTexture(int index) const {
    return index >= 0 && static_cast<size_t>(index) < SubTextures.size() ? &SubTextures[static_cast<size_t>(index)] : nullptr;
}

std::shared_ptr<FlareAtlas> FlareAtlas::Parse(std::string_view json, const std::string& name, std::string* texturePath,
                                              std::string* error) {
    // Iterative parsing: how deeply a hostile entry nests never becomes native stack depth.
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(json.data(), json.size());
    if (doc.HasParseError()) {
        *error = std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) + " at byte " +
                 std::to_string(doc.GetErrorOffset());
        return nullptr;
    }
    if (!doc.IsObject()) {
        *error = "not a JSON object";
        return nullptr;
    }
    // A missing "texture" key is allowed: the path stays empty and Load then skips the texture
    // lookup.
    texturePath->clear();
    if (auto it = doc.FindMember("texture"); it != doc.MemberEnd()) {
        if (!it->value.IsString()) {
            *error = "\"texture\" must be an asset path";
            return nullptr;
        }
        *texturePath = it->value.GetString();
    }
    auto atlas = std::make_shared<FlareAtlas>(name);
    if (auto it = doc.FindMember("subTextures"); it != doc.MemberEnd()) {
        if (!it->value.IsArray()) {
            *error = "\"subTextures\" must be a list";
            return nullptr;
        }
        for (rapidjson::SizeType i = 0; i < it->value.Size(); ++i) {
            const auto& entry = it->value[i];
            float v[4];
            // `ok` ends the loop at the first bad number, so v is read further down only when all
            // four values were set.
            bool ok = entry.IsArray() && entry.Size() == 4;
            for (rapidjson::SizeType k = 0; ok && k < 4; ++k) {
                ok = entry[k].IsNumber() && std::isfinite(entry[k].GetDouble());
                if (ok) v[k] = static_cast<float>(entry[k].GetDouble());
            }
            if (!ok) {
                *error = "sub-texture " + std::to_string(i) + " must be four finite numbers (scale x, y, offset x, y)";
                return nullptr;
            }
            atlas->AddSubTexture({v[0], v[1], v[2], v[3]});
        }
    }
    return atlas;
}

std::shared_ptr<FlareAtlas> FlareAtlas::Load(const std::string& path, std::string* error) {
    static std::map<std::string, std::weak_ptr<FlareAtlas>> cache;
    // The cache holds weak pointers and keeps no atlas alive. An expired entry, or one whose
    // texture was destroyed, falls through to a fresh load that overwrites it at the end; a live
    // atlas that never got a texture is shared as it is.
    if (auto it = cache.find(path); it != cache.end())
        if (auto atlas = it->second.lock(); atlas && (!atlas->Atlas || !atlas->Atlas->IsDestroyed())) return atlas;
    auto text = engine::AssetResolver::Load<engine::TextAsset>(path);
    if (!text) {
        *error = "the flare atlas '" + path + "' is in no open pack";
        return nullptr;
    }
    std::string texturePath, why;
    auto atlas = Parse(text->text(), path, &texturePath, &why);
    if (!atlas) {
        *error = "the flare atlas '" + path + "' is not valid: " + why;
        return nullptr;
    }
    if (!texturePath.empty()) {
        atlas->Atlas = engine::AssetResolver::Load<engine::Texture2D>(texturePath);
        if (!atlas->Atlas)
            engine::Log::Warning("FlareAtlas '" + path + "': its texture '" + texturePath + "' is in no open pack; its flares draw nothing");
    }
    cache[path] = atlas;
    return atlas;
}

}  // namespace kelvo

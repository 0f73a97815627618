/*
 * Shader and material bytes are decoded and encoded again in place, so `bytes` holds the source on
 * entry and the encoded form on success.
 */
#include "apps/content/RenderSources.h"

#include "engine/packs/AssetEncoding.h"

bool PrepareRenderSource(engine::AssetType type, const std::string& entryName, std::string* bytes, std::string* error) {
    if (type == engine::AssetType::Shader) {
        engine::ShaderDesc shader;
        // Leaves before the assignment below, which needs a fully decoded shader.
        if (!engine::AssetEncoding::DecodeShader(*bytes, &shader, error)) return false;
        *bytes = engine::AssetEncoding::EncodeShader(shader);
        return true;
    }
    if (type == engine::AssetType::Material) {
        auto material = engine::AssetEncoding::DecodeMaterial(*bytes, entryName, error);
        if (!material) return false;
        *bytes = engine::AssetEncoding::EncodeMaterial(*material);
        return true;
    }
    return true;
}

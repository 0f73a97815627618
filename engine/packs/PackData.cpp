/*
 * Indexes a pack's entry table by name and turns single entries into assets, or into descriptions
 * that still need linking. Build parses the table once and fills four lookup maps; Decode then
 * reads that const data, checks an entry's CRC before parsing it, and reports failure through the
 * result's `error`. Self-contained entries come back as a finished `asset`. Bitmap fonts, sprites,
 * atlases and skeletons come back as a description plus the table indices of their textures, which
 * are not decoded here but left to the caller.
 */
#include "engine/packs/PackData.h"

#include "engine/packs/AssetCodecs.h"
#include "engine/packs/AudioClip.h"
#include "engine/packs/Font.h"
#include "engine/packs/SceneAsset.h"
#include "engine/packs/Shader.h"
#include "engine/packs/TextAsset.h"
#include "engine/packs/Template.h"
#include "engine/packs/Texture2D.h"

namespace engine::detail {
namespace {

// Returns a view into `name`, so the result must not outlive the caller's string.
std::string_view FileName(std::string_view name) {
    size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Length of the name without its extension, or npos when the last component has none.
size_t StemLength(std::string_view name) {
    size_t slash = name.rfind('/');
    size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = name.rfind('.');
    // `dot <= start` rejects a dot in a folder ("a.b/c": dot 1, start 4) and a leading dot
    // (".cfg": both 0). With several dots only the last part is cut: "a.b.c" gives 3.
    if (dot == std::string_view::npos || dot <= start) return std::string_view::npos;
    return dot;
}

// A texture named by full stored name, as sprites and atlases refer to them.
std::optional<uint32_t> TextureEntry(const PackData& data, const std::string& name, std::string* error) {
    // keys[0] is keyed by folded names, so the reference must be folded the same way to match.
    auto it = data.keys[0].find(PackFormat::FoldCase(name));
    if (it == data.keys[0].end()) {
        *error = "texture '" + name + "' is not in the pack";
        return std::nullopt;
    }
    // Build creates a list only when it pushes into it, so front() is valid; if several names fold
    // alike, the earliest in the table is taken.
    uint32_t index = it->second.front();
    if (data.entries[index].type != AssetType::Texture2D) {
        *error = "'" + name + "' is a " + AssetTypeName(data.entries[index].type) + ", not a Texture2D";
        return std::nullopt;
    }
    return index;
}

}  // namespace

// "ui/gear.png" gives "gear"; ".cfg" has no stem and stays whole.
std::string AssetNameOf(std::string_view entryName) {
    std::string_view file = FileName(entryName);
    size_t stem = StemLength(file);
    return std::string(stem == std::string_view::npos ? file : file.substr(0, stem));
}

// Returns null on failure and writes the reason through `error` unchecked, so `error` must not be
// null.
std::shared_ptr<const PackData> PackData::Build(std::shared_ptr<const std::string> bytes, std::string* error) {
    auto data = std::make_shared<PackData>();
    if (!bytes) {
        *error = "no bytes";
        return nullptr;
    }
    if (!PackFormat::Read(*bytes, &data->entries, error)) return nullptr;
    data->bytes = std::move(bytes);
    // Ascending order keeps each key's index list in table order. "ui/gear.png" is filed as
    // "ui/gear.png", "ui/gear", "gear.png" and "gear" in keys[0] to keys[3]; a name without an
    // extension skips keys[1] and keys[3].
    for (uint32_t i = 0; i < data->entries.size(); ++i) {
        const std::string folded = PackFormat::FoldCase(data->entries[i].name);
        const std::string_view name(folded);
        const std::string_view file = FileName(name);
        data->keys[0][folded].push_back(i);
        if (size_t stem = StemLength(name); stem != std::string_view::npos)
            data->keys[1][std::string(name.substr(0, stem))].push_back(i);
        data->keys[2][std::string(file)].push_back(i);
        if (size_t stem = StemLength(file); stem != std::string_view::npos)
            data->keys[3][std::string(file.substr(0, stem))].push_back(i);
    }
    return data;
}

// `index` must be within the table. `produce` matters only for texture entries, which can also
// yield a sprite.
Decoded Decode(const PackData& data, uint32_t index, AssetType produce) {
    Decoded out;
    const PackEntry& entry = data.entries[index];
    out.name = AssetNameOf(entry.name);
    const std::string_view bytes = data.EntryBytes(index);
    if (PackFormat::Crc32(bytes) != entry.crc) {
        out.error = "entry '" + entry.name + "' is corrupt (CRC mismatch)";
        return out;
    }
    std::string error;
    // Copies the entry's bytes, so the asset doesn't depend on the pack's buffer staying alive.
    auto share = [&] { return std::make_shared<const std::string>(bytes); };
    switch (entry.type) {
        case AssetType::TextAsset: out.asset = std::make_shared<TextAsset>(out.name, share()); break;
        case AssetType::Font: {
            if (!AssetEncoding::IsBitmapFontSource(bytes)) {
                out.asset = std::make_shared<Font>(out.name, share());
                break;
            }
            BitmapFontDesc font;
            if (!AssetEncoding::DecodeBitmapFont(bytes, &font, &error)) break;
            auto texture = TextureEntry(data, font.texture, &error);
            if (!texture) break;
            out.textures.push_back(*texture);
            out.bitmapFont = std::move(font);
            return out;
        }
        case AssetType::Texture2D:
            // A whole-texture sprite has a default description and names its own entry as the
            // texture. The image isn't decoded here, so damage inside it isn't noticed at this
            // point.
            if (produce == AssetType::Sprite) {
                out.sprite = SpriteDesc{};
                out.textures.push_back(index);
                return out;
            }
            out.asset = Texture2D::Decode(bytes, out.name, &error);
            break;
        case AssetType::AudioClip: out.asset = AudioClip::DecodeOgg(bytes, out.name, &error); break;
        case AssetType::Material: out.asset = AssetEncoding::DecodeMaterial(bytes, out.name, &error); break;
        case AssetType::Shader: {
            ShaderDesc shader;
            if (AssetEncoding::DecodeShader(bytes, &shader, &error)) {
                auto made = std::make_shared<Shader>(std::move(shader));
                Shader::Register(made);
                out.asset = std::move(made);
            }
            break;
        }
        case AssetType::Template: {
            TemplateNode root;
            if (AssetEncoding::DecodeTemplate(bytes, &root, &error))
                out.asset = std::make_shared<Template>(out.name, std::move(root));
            break;
        }
        case AssetType::Scene: {
            std::vector<TemplateNode> roots;
            if (AssetEncoding::DecodeScene(bytes, &roots, &error))
                out.asset = std::make_shared<SceneAsset>(out.name, std::move(roots));
            break;
        }
        case AssetType::Sprite: {
            SpriteDesc sprite;
            if (!AssetEncoding::DecodeSprite(bytes, &sprite, &error)) break;
            auto texture = TextureEntry(data, sprite.texture, &error);
            if (!texture) break;
            out.textures.push_back(*texture);
            out.sprite = std::move(sprite);
            return out;
        }
        case AssetType::SpriteAtlas: {
            AtlasDesc atlas;
            if (!AssetEncoding::DecodeAtlas(bytes, &atlas, &error)) break;
            for (const auto& name : atlas.textures) {
                auto texture = TextureEntry(data, name, &error);
                // Leaves only the loop; the size comparison below then catches the shortfall. With
                // three names and the second missing, 1 != 3 ends in the error path.
                if (!texture) break;
                out.textures.push_back(*texture);
            }
            if (out.textures.size() != atlas.textures.size()) break;
            out.atlas = std::move(atlas);
            return out;
        }
        case AssetType::SkeletonData: {
            auto codec = AssetCodecs::Find(entry.type);
            if (!codec) {
                error = std::string("no decoder is registered for ") + AssetTypeName(entry.type) + " entries";
                break;
            }
            std::vector<std::string> names;
            // The codec fills `names` with the textures its description needs; they are resolved
            // in that order.
            auto description = codec->decode(bytes, out.name, &names, &error);
            if (!description) break;
            for (const auto& name : names) {
                auto texture = TextureEntry(data, name, &error);
                if (!texture) break;
                out.textures.push_back(*texture);
            }
            if (out.textures.size() != names.size()) break;
            out.external = std::move(description);
            out.externalType = entry.type;
            return out;
        }
        case AssetType::Object:
        case AssetType::RenderTexture: break;
    }
    // Every `break` above lands here, while linked results have already returned because their
    // `asset` is rightly null. Indices gathered before a failure are dropped, and an empty `error`
    // means that no decoder gave a reason, as for Object and RenderTexture.
    if (!out.asset) {
        out.textures.clear();
        out.error = "entry '" + entry.name + "' can't be decoded: " + (error.empty() ? "unknown type" : error);
    }
    return out;
}

}  // namespace engine::detail

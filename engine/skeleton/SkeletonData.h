#pragma once
// Skeleton data: the loaded, shared form of one skeleton — its description, its atlas (pages with
// materials, regions) and the tables the runtime reads every frame (keys by channel, bezier curves
// sampled once, image look-ups, texture coordinates). Immutable once created, except the atlas's
// materials (SkeletonAtlas). Loaded from packs as AssetType::SkeletonData; shared by every
// skeleton made from it. Created on the main thread (it makes materials); read on the main thread.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/packs/Asset.h"
#include "engine/packs/Texture2D.h"
#include "engine/skeleton/SkeletonAtlas.h"
#include "engine/skeleton/SkeletonDesc.h"

namespace engine {

class SkeletonData : public Asset {
public:
    static constexpr AssetType kType = AssetType::SkeletonData;
    // Samples per bezier key: the curve's value at evenly spaced times, interpolated between.
    static constexpr int kCurveSamples = 32;

    // Builds the runtime form of a validated description; `pageTextures` in page order. Null with
    // `error` when the description does not validate, a page's texture is missing, or a texture's
    // size is not the one the atlas was made for.
    static std::shared_ptr<SkeletonData> Create(SkeletonDesc desc, const std::vector<std::shared_ptr<Texture2D>>& pageTextures,
                                                std::string* error);

    AssetType type() const override { return kType; }
    const SkeletonDesc& desc() const { return m_desc; }
    // The atlases the skeleton draws from; the first holds the page materials. Always one today.
    const std::vector<std::shared_ptr<SkeletonAtlas>>& atlases() const { return m_atlases; }
    const std::shared_ptr<SkeletonAtlas>& atlas() const { return m_atlases.front(); }

    // -1 when there is no such name.
    int FindAnimation(std::string_view name) const;
    int FindImageSet(std::string_view name) const;
    int FindBone(std::string_view name) const;
    int FindPart(std::string_view name) const;
    // The cross-fade from `from` to `to` (-1 for no animation): the pair's own, else the default.
    float MixDuration(int from, int to) const;

    struct Channel {
        ChannelKind kind = ChannelKind::Rotate;
        int32_t target = -1;
        std::vector<float> times;
        std::vector<float> values;     // ChannelValueCount(kind) per key
        std::vector<uint8_t> curves;   // CurveType per key
        std::vector<uint32_t> samples; // per key: offset of its bezier samples, for bezier keys
        const ChannelDesc* source = nullptr;  // the keys as described (image, order and event keys)
    };
    struct Animation {
        std::string name;
        float duration = 0;
        std::vector<Channel> channels;  // numeric channels first, then image, draw order and events
        size_t numericChannels = 0;
        std::vector<float> curveSamples;
    };
    const Animation& animation(int index) const { return m_animations[size_t(index)]; }
    int animationCount() const { return int(m_animations.size()); }

    // Writes the channel's value at `time` (values beyond the keys hold the nearest key's).
    static void Evaluate(const Animation& a, const Channel& c, float time, float* out);
    // The index of the last key at or before `time`, -1 before the first.
    static int KeyAt(const Channel& c, float time);

    struct Image {
        const ImageDesc* desc = nullptr;
        ImageKind kind = ImageKind::Quad;
        int page = 0;
        Color color{1, 1, 1, 1};
        // Quad corners in the bone's space, bottom-left, top-left, top-right, bottom-right, and
        // their texture coordinates.
        std::array<Vector2, 4> corners{};
        std::array<Vector2, 4> uvs{};
        // Mesh: page texture coordinates per vertex.
        std::vector<Vector2> meshUvs;
    };
    // The image a part shows for an image name in a set, falling back to the default set; null
    // when neither defines it.
    const Image* FindImage(int set, int part, int name) const;

private:
    SkeletonData(std::string name, SkeletonDesc desc) : Asset(std::move(name)), m_desc(std::move(desc)) {}

    SkeletonDesc m_desc;
    std::vector<std::shared_ptr<SkeletonAtlas>> m_atlases;
    std::vector<Animation> m_animations;
    std::vector<std::vector<Image>> m_images;  // by set, in the set's order
    std::vector<std::unordered_map<uint64_t, uint32_t>> m_imageIndex;  // by set: (part, name) -> image
    std::unordered_map<uint64_t, float> m_mixes;
};

}  // namespace engine

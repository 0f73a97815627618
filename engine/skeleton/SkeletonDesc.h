#pragma once
// The plain description of one skeleton: what the readable source says once names are resolved to
// indices, what the binary asset stores, and what SkeletonData is built from. Nothing here is
// trusted until ValidateSkeleton has passed: the binary reader and the source reader both run it,
// so a skeleton that the content build accepted and one read back from a pack obey the same rules.
//
// Units: skeleton units (one per source pixel), y up, angles in degrees counter-clockwise. Atlas
// rectangles are in page pixels from the page's top-left corner, as pictures are stored.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

// How a key's value moves towards the next key's.
enum class CurveType : uint8_t { Linear = 0, Stepped = 1, Bezier = 2 };

// A bezier curve from (0, 0) to (1, 1) through the control points (cx1, cy1) and (cx2, cy2): x is
// the fraction of the time between two keys, y the fraction of the value. cx1 and cx2 lie in 0..1
// so the curve is a function of time; cy may overshoot.
struct KeyCurve {
    CurveType type = CurveType::Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
};

struct BoneDesc {
    std::string name;
    int32_t parent = -1;  // index of a bone stored before this one; -1 for a root
    float length = 0;     // for tools only; the runtime does not use it
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    // Inheritance rules: without rotation the bone keeps its own orientation in the skeleton's space
    // (only the parent's scale along the skeleton's axes is applied); without scale it keeps its own
    // size (only the parent's orientation is applied). Translation always follows the parent.
    bool inheritRotation = true;
    bool inheritScale = true;
};

// One entry of the draw order: shows at most one image, placed by its bone.
struct PartDesc {
    std::string name;
    int32_t bone = 0;
    Color color{1, 1, 1, 1};
    int32_t image = -1;  // index into SkeletonDesc::imageNames shown in the setup pose; -1 none
};

enum class ImageKind : uint8_t { Quad = 0, Mesh = 1 };

struct WeightDesc {
    int32_t bone = 0;
    float x = 0, y = 0;  // the vertex in that bone's space
    float weight = 0;
};

// An image a part can show, as one image set defines it.
struct ImageDesc {
    int32_t part = 0;
    int32_t name = 0;  // index into SkeletonDesc::imageNames
    ImageKind kind = ImageKind::Quad;
    int32_t region = 0;
    Color color{1, 1, 1, 1};
    // Quad: a rectangle of width x height centred on (x, y) in the part's bone space, turned by
    // `rotation` and scaled.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    // Mesh: `uvs` two per vertex across the region ((0, 0) its bottom-left, (1, 1) its top-right);
    // `triangles` three indices each. Unweighted vertices are `vertices` (two per vertex, in the
    // part's bone space); weighted ones have `weightCounts[v]` consecutive `weights` each.
    std::vector<float> uvs;
    std::vector<uint32_t> triangles;
    std::vector<float> vertices;
    std::vector<uint32_t> weightCounts;
    std::vector<WeightDesc> weights;
    bool weighted() const { return !weightCounts.empty(); }
    size_t vertexCount() const { return uvs.size() / 2; }
};

// A named set of images. Set 0 is the default set: a part looks its image up in the current set,
// then in the default set.
struct ImageSetDesc {
    std::string name;
    std::vector<ImageDesc> images;
};

struct EventDesc {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

enum class ChannelKind : uint8_t {
    Rotate = 0,     // bone; 1 value, degrees added to the setup rotation
    Translate = 1,  // bone; 2 values added to the setup position
    Scale = 2,      // bone; 2 values multiplying the setup scale
    Shear = 3,      // bone; 2 values, degrees added to the setup shear
    Color = 4,      // part; 4 values, the part's colour
    Image = 5,      // part; `ref` the image name index shown from the key on, -1 none (stepped)
    DrawOrder = 6,  // no target; `order` the parts in drawing order, empty for the setup order (stepped)
    Event = 7,      // no target; `ref` the event, with its values (fired, never interpolated)
};

// Values a key of the kind carries in KeyDesc::values.
constexpr int ChannelValueCount(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::Rotate: return 1;
        case ChannelKind::Translate:
        case ChannelKind::Scale:
        case ChannelKind::Shear: return 2;
        case ChannelKind::Color: return 4;
        default: return 0;
    }
}
constexpr bool IsBoneChannel(ChannelKind kind) { return static_cast<uint8_t>(kind) <= 3; }
constexpr bool IsPartChannel(ChannelKind kind) { return kind == ChannelKind::Color || kind == ChannelKind::Image; }

struct KeyDesc {
    float time = 0;
    std::array<float, 4> values{};
    KeyCurve curve;            // towards the next key (numeric channels)
    int32_t ref = -1;          // image name or event index
    int32_t intValue = 0;      // event values
    float floatValue = 0;
    std::string stringValue;
    std::vector<int32_t> order;  // draw order keys
};

struct ChannelDesc {
    ChannelKind kind = ChannelKind::Rotate;
    int32_t target = -1;  // bone or part index; -1 for draw order and events
    std::vector<KeyDesc> keys;  // at least one, times non-decreasing
};

struct AnimationDesc {
    std::string name;
    float duration = 0;  // at least the last key's time
    std::vector<ChannelDesc> channels;
};

// Cross-fade time when `to` replaces `from` on a layer.
struct MixDesc {
    int32_t from = 0, to = 0;
    float duration = 0;
};

struct AtlasPageDesc {
    std::string texture;  // full entry name of the page's Texture2D in the same pack
    int32_t width = 0, height = 0;
    std::string shader;   // shader of the page's material
};

struct RegionDesc {
    std::string name;
    int32_t page = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;  // page pixels, from the top-left corner
};

struct SkeletonDesc {
    std::string name;
    std::vector<AtlasPageDesc> pages;
    std::vector<RegionDesc> regions;
    std::vector<BoneDesc> bones;
    std::vector<PartDesc> parts;
    std::vector<std::string> imageNames;
    std::vector<ImageSetDesc> imageSets;  // at least the default set
    std::vector<EventDesc> events;
    float defaultMix = 0;
    std::vector<MixDesc> mixes;
    std::vector<AnimationDesc> animations;
};

// Limits that keep a hostile asset from asking for absurd memory.
struct SkeletonLimits {
    static constexpr uint32_t kMaxBones = 4096;
    static constexpr uint32_t kMaxParts = 4096;
    static constexpr uint32_t kMaxPages = 64;
    static constexpr int32_t kMaxPageSide = 16384;
    static constexpr uint32_t kMaxWeightsPerVertex = 16;
    static constexpr float kMaxDuration = 86400;
};

// Empty when `desc` can be used as it is; otherwise the first fault, naming the entry (bone, part,
// image, animation and channel) it concerns.
std::string ValidateSkeleton(const SkeletonDesc& desc);

}  // namespace engine

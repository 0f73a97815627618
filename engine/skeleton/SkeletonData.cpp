/*
 * Builds the runtime tables of a skeleton from its description and answers look-ups on them.
 * Create validates first, then makes pages and materials, texture coordinates, image indexes, mix
 * times and flattened animation channels. Images and channels keep pointers into the stored
 * description, so it must stay in place and unchanged after Create. Playback then uses KeyAt and
 * Evaluate for numeric channels and FindImage for pictures.
 */
#include "engine/skeleton/SkeletonData.h"

#include <algorithm>
#include <cmath>

#include "engine/packs/Shader.h"

namespace engine {
namespace {

// Packs two indexes into one map key: (2, 5) gives 0x0000000200000005. The step through uint32_t
// matters for b, since a negative value widened directly would fill the upper half with ones and
// hide a.
uint64_t PairKey(int a, int b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); }

// The value of a bezier curve at time fraction x, by bisection on its x(t) (monotonic since both
// control times lie in 0..1).
float BezierAt(const KeyCurve& c, float x) {
    // One coordinate of a cubic that runs from 0 to 1. The term for the start point is zero and
    // therefore missing.
    auto coord = [](float p1, float p2, float t) {
        const float u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    float lo = 0, hi = 1, t = x;
    // Forty halvings narrow t far below what a float can resolve near 1. With cx1 = 0 and cx2 = 1,
    // x = 0.5 is reached at t = 0.5: 3 * 0.5 * 0.25 + 0.125.
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) * 0.5f;
        if (coord(c.cx1, c.cx2, t) < x) lo = t;
        else hi = t;
    }
    return coord(c.cy1, c.cy2, (lo + hi) * 0.5f);
}

// Takes the file name without folder and last extension: "atlas/hero.png" gives "hero". A name
// whose only dot comes first, such as ".png", is kept whole.
std::string TextureName(const std::string& entry) {
    size_t slash = entry.rfind('/');
    std::string file = slash == std::string::npos ? entry : entry.substr(slash + 1);
    size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

}  // namespace

std::shared_ptr<SkeletonData> SkeletonData::Create(SkeletonDesc desc, const std::vector<std::shared_ptr<Texture2D>>& pageTextures,
                                                   std::string* error) {
    // Everything below indexes pages, regions and image sets without range checks and relies on
    // this call having passed.
    if (std::string why = ValidateSkeleton(desc); !why.empty()) {
        *error = why;
        return nullptr;
    }
    if (pageTextures.size() != desc.pages.size()) {
        *error = "the atlas has " + std::to_string(desc.pages.size()) + " pages but " + std::to_string(pageTextures.size()) +
                 " textures were given";
        return nullptr;
    }
    std::vector<SkeletonAtlas::Page> pages;
    std::vector<std::shared_ptr<Material>> materials;
    for (size_t i = 0; i < desc.pages.size(); ++i) {
        const AtlasPageDesc& p = desc.pages[i];
        const auto& tex = pageTextures[i];
        if (!tex) {
            *error = "atlas page '" + p.texture + "' has no texture";
            return nullptr;
        }
        if (tex->width() != p.width || tex->height() != p.height) {
            *error = "atlas page '" + p.texture + "' is " + std::to_string(tex->width()) + " x " + std::to_string(tex->height()) +
                     " pixels, the atlas was made for " + std::to_string(p.width) + " x " + std::to_string(p.height);
            return nullptr;
        }
        pages.push_back({tex, p.width, p.height});
        // Named after the page's picture, as the pictures of its language copies are.
        auto material = std::make_shared<Material>(TextureName(p.texture), p.shader.empty() ? "Sprites/Default" : p.shader);
        material->SetTexture(SkeletonAtlas::kTextureProperty, tex);
        materials.push_back(std::move(material));
    }
    std::vector<SkeletonAtlas::Region> regions;
    for (const RegionDesc& r : desc.regions) {
        // Converted to float so that the divisions below aren't integer divisions.
        const float w = float(desc.pages[size_t(r.page)].width), h = float(desc.pages[size_t(r.page)].height);
        SkeletonAtlas::Region out;
        out.page = r.page;
        out.width = r.width;
        out.height = r.height;
        out.u0 = float(r.x) / w;
        out.u1 = float(r.x + r.width) / w;
        // Region y counts down from the top of the page while v counts up from the bottom, hence
        // the flip. A region at y = 0 with height 64 on a page 256 high gets v0 = 0.75 and v1 = 1.
        out.v0 = 1.0f - float(r.y + r.height) / h;
        out.v1 = 1.0f - float(r.y) / h;
        regions.push_back(out);
    }
    // Copied out first, because desc is moved away in the next statement.
    std::string name = desc.name;
    // The constructor is private, so std::make_shared can't reach it.
    auto data = std::shared_ptr<SkeletonData>(new SkeletonData(std::move(name), std::move(desc)));
    // From here on, read the description through the object. The argument has been moved from, and
    // the pointers stored below must refer to the copy that lives on.
    const SkeletonDesc& d = data->m_desc;
    // `regions` is passed without a move because the image loop below still reads it.
    data->m_atlases.push_back(std::make_shared<SkeletonAtlas>(std::move(pages), regions, std::move(materials)));

    data->m_images.resize(d.imageSets.size());
    data->m_imageIndex.resize(d.imageSets.size());
    for (size_t s = 0; s < d.imageSets.size(); ++s) {
        for (const ImageDesc& im : d.imageSets[s].images) {
            const SkeletonAtlas::Region& reg = regions[size_t(im.region)];
            Image out;
            out.desc = &im;
            out.kind = im.kind;
            out.page = reg.page;
            out.color = im.color;
            if (im.kind == ImageKind::Quad) {
                // Scale is applied to the half size before rotation: width 100 with scaleX 2 gives
                // hw = 100.
                const float hw = im.width * 0.5f * im.scaleX, hh = im.height * 0.5f * im.scaleY;
                const float rad = im.rotation * 3.14159265358979f / 180.0f, c = std::cos(rad), sn = std::sin(rad);
                const Vector2 local[4] = {{-hw, -hh}, {-hw, hh}, {hw, hh}, {hw, -hh}};
                for (int k = 0; k < 4; ++k)
                    out.corners[size_t(k)] = {im.x + local[k].x * c - local[k].y * sn, im.y + local[k].x * sn + local[k].y * c};
                // Same corner order as `local`, starting at the bottom left; v0 is the lower edge.
                out.uvs = {Vector2{reg.u0, reg.v0}, Vector2{reg.u0, reg.v1}, Vector2{reg.u1, reg.v1}, Vector2{reg.u1, reg.v0}};
            } else {
                // Mesh uvs are fractions of the region and are mapped onto the page here. With u0
                // = 0.25 and u1 = 0.5, a u of 0.5 becomes 0.375.
                for (size_t v = 0; v + 1 < im.uvs.size(); v += 2)
                    out.meshUvs.push_back({reg.u0 + im.uvs[v] * (reg.u1 - reg.u0), reg.v0 + im.uvs[v + 1] * (reg.v1 - reg.v0)});
            }
            // Must run before the push_back, while the size still equals the position the image is
            // about to take.
            data->m_imageIndex[s][PairKey(im.part, im.name)] = uint32_t(data->m_images[s].size());
            data->m_images[s].push_back(std::move(out));
        }
    }

    // If a pair occurs twice, the later entry replaces the earlier one.
    for (const MixDesc& m : d.mixes) data->m_mixes[PairKey(m.from, m.to)] = m.duration;

    for (const AnimationDesc& a : d.animations) {
        Animation out;
        out.name = a.name;
        out.duration = a.duration;
        std::vector<const ChannelDesc*> order;
        // Two passes put the numeric channels in front and keep the described order within both
        // groups, so numericChannels marks the boundary.
        for (const ChannelDesc& c : a.channels)
            if (ChannelValueCount(c.kind) > 0) order.push_back(&c);
        out.numericChannels = order.size();
        for (const ChannelDesc& c : a.channels)
            if (ChannelValueCount(c.kind) == 0) order.push_back(&c);
        for (const ChannelDesc* c : order) {
            Channel ch;
            ch.kind = c->kind;
            ch.target = c->target;
            ch.source = c;
            const int n = ChannelValueCount(c->kind);
            for (const KeyDesc& k : c->keys) {
                ch.times.push_back(k.time);
                for (int i = 0; i < n; ++i) ch.values.push_back(k.values[size_t(i)]);
                ch.curves.push_back(uint8_t(k.curve.type));
                // Recorded for keys without a bezier too, so that the list stays parallel to
                // `times`; Evaluate reads it for bezier keys alone.
                ch.samples.push_back(uint32_t(out.curveSamples.size()));
                // Both ends are included, which makes 33 values per bezier key. If the first two
                // keys are beziers, the second one's offset is 33.
                if (n > 0 && k.curve.type == CurveType::Bezier)
                    for (int s = 0; s <= kCurveSamples; ++s) out.curveSamples.push_back(BezierAt(k.curve, float(s) / kCurveSamples));
            }
            out.channels.push_back(std::move(ch));
        }
        data->m_animations.push_back(std::move(out));
    }
    return data;
}

// A linear search with exact comparison. Validation has made the names unique, so the first match
// is the sole one; the three finders below work the same way.
int SkeletonData::FindAnimation(std::string_view name) const {
    for (size_t i = 0; i < m_animations.size(); ++i)
        if (m_animations[i].name == name) return int(i);
    return -1;
}

int SkeletonData::FindImageSet(std::string_view name) const {
    for (size_t i = 0; i < m_desc.imageSets.size(); ++i)
        if (m_desc.imageSets[i].name == name) return int(i);
    return -1;
}

int SkeletonData::FindBone(std::string_view name) const {
    for (size_t i = 0; i < m_desc.bones.size(); ++i)
        if (m_desc.bones[i].name == name) return int(i);
    return -1;
}

int SkeletonData::FindPart(std::string_view name) const {
    for (size_t i = 0; i < m_desc.parts.size(); ++i)
        if (m_desc.parts[i].name == name) return int(i);
    return -1;
}

// The pair has a direction: a mix stored for 1 to 2 isn't used for 2 to 1.
float SkeletonData::MixDuration(int from, int to) const {
    if (from >= 0 && to >= 0)
        if (auto it = m_mixes.find(PairKey(from, to)); it != m_mixes.end()) return it->second;
    return m_desc.defaultMix;
}

int SkeletonData::KeyAt(const Channel& c, float time) {
    // upper_bound finds the first key after `time`, so the one before it is wanted. For times 0,
    // 0.5, 1 and time 0.5 it points at index 2, and the result is 1. This needs the ascending
    // order that validation enforces.
    auto it = std::upper_bound(c.times.begin(), c.times.end(), time);
    return int(it - c.times.begin()) - 1;
}

// `c` must belong to `a`, since its sample offsets point into a.curveSamples. `out` needs room for
// ChannelValueCount(c.kind) floats, and the channel must have at least one key.
void SkeletonData::Evaluate(const Animation& a, const Channel& c, float time, float* out) {
    const int n = ChannelValueCount(c.kind);
    const int keys = int(c.times.size());
    int i = KeyAt(c, time);
    if (i < 0) i = 0;
    // Values are packed key after key: with n = 2, key 3 starts at index 6.
    const float* v0 = c.values.data() + size_t(i) * size_t(n);
    // The last key has nothing to blend towards, and a stepped key holds its value until the next
    // one.
    if (i + 1 >= keys || CurveType(c.curves[size_t(i)]) == CurveType::Stepped) {
        for (int k = 0; k < n; ++k) out[k] = v0[k];
        return;
    }
    const float t0 = c.times[size_t(i)], t1 = c.times[size_t(i) + 1];
    // Avoids a division by zero when two keys share one time.
    float f = t1 > t0 ? (time - t0) / (t1 - t0) : 1.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    if (CurveType(c.curves[size_t(i)]) == CurveType::Bezier) {
        const float* s = a.curveSamples.data() + c.samples[size_t(i)];
        const float x = f * kCurveSamples;
        // At f = 1, x is 32. Capping j at 31 keeps s[j + 1] on this key's last sample instead of
        // the next key's first.
        const int j = std::min(int(x), kCurveSamples - 1);
        f = s[j] + (s[j + 1] - s[j]) * (x - float(j));
    }
    const float* v1 = v0 + n;
    for (int k = 0; k < n; ++k) out[k] = v0[k] + (v1[k] - v0[k]) * f;
}

const SkeletonData::Image* SkeletonData::FindImage(int set, int part, int name) const {
    // A negative name stands for showing no image.
    if (name < 0) return nullptr;
    const uint64_t key = PairKey(part, name);
    // Set 0, a negative set and one past the end go straight to the default set below.
    if (set > 0 && size_t(set) < m_images.size())
        if (auto it = m_imageIndex[size_t(set)].find(key); it != m_imageIndex[size_t(set)].end()) return &m_images[size_t(set)][it->second];
    // Index 0 exists because validation refuses a skeleton without image sets.
    if (auto it = m_imageIndex[0].find(key); it != m_imageIndex[0].end()) return &m_images[0][it->second];
    return nullptr;
}

}  // namespace engine

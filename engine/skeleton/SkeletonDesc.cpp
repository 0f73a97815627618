/*
 * Checks a skeleton description and reports the first problem as a sentence, or an empty string
 * when there is none. ValidateSkeleton runs through the lists so that an index is range-checked
 * before it is used to fetch an item or a name for a message. CheckNames, CheckImage and CheckKey
 * do the work for one list, image or key and pass their sentence up unchanged.
 * SkeletonData::Create and the binary decoder both depend on these rules, so loosening one here
 * means revisiting the code that indexes without checks.
 */
#include "engine/skeleton/SkeletonDesc.h"

#include <cmath>
#include <set>
#include <unordered_set>

namespace engine {
namespace {

bool Finite(float v) { return std::isfinite(v); }
// A colour passes when its four components are finite; values outside 0..1 aren't refused.
bool Finite(const Color& c) { return Finite(c.r) && Finite(c.g) && Finite(c.b) && Finite(c.a); }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Names that must be unique and not empty within one list.
template <class T>
std::string CheckNames(const std::vector<T>& items, const char* what) {
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& n = items[i].name;
        // Reported by position, since there is no name to quote.
        if (n.empty()) return std::string(what) + " " + std::to_string(i) + " has no name";
        // insert reports false in `second` when the name was already there, so a single set
        // operation both tests and records.
        if (!seen.insert(n).second) return std::string("two ") + what + "s are named " + Quote(n);
    }
    return {};
}

// Gives the word used for a channel in error messages. ValidateSkeleton refuses kinds beyond Event
// before it calls this.
const char* KindName(ChannelKind k) {
    switch (k) {
        case ChannelKind::Rotate: return "rotate";
        case ChannelKind::Translate: return "translate";
        case ChannelKind::Scale: return "scale";
        case ChannelKind::Shear: return "shear";
        case ChannelKind::Color: return "color";
        case ChannelKind::Image: return "image";
        case ChannelKind::DrawOrder: return "drawOrder";
        case ChannelKind::Event: return "events";
    }
    return "?";
}

// Checks one image against the lists it points into. Duplicates within a set are left to the
// caller, which sees the whole set.
std::string CheckImage(const SkeletonDesc& d, const ImageSetDesc& set, const ImageDesc& im) {
    const size_t bones = d.bones.size();
    // Part and name are checked before the rest because the `where` text below indexes both lists
    // with them.
    if (im.part < 0 || size_t(im.part) >= d.parts.size()) return "an image names part index " + std::to_string(im.part);
    if (im.name < 0 || size_t(im.name) >= d.imageNames.size())
        return "an image of part " + Quote(d.parts[size_t(im.part)].name) + " has no valid name";
    const std::string where = "image set " + Quote(set.name) + ", part " + Quote(d.parts[size_t(im.part)].name) + ", image " +
                              Quote(d.imageNames[size_t(im.name)]);
    if (im.region < 0 || size_t(im.region) >= d.regions.size()) return where + ": it names no atlas region";
    if (!Finite(im.color)) return where + ": its colour is not finite";
    if (im.kind == ImageKind::Quad) {
        for (float v : {im.x, im.y, im.rotation, im.scaleX, im.scaleY, im.width, im.height})
            if (!Finite(v)) return where + ": a placement value is not finite";
        // Zero sizes pass. Scales are checked for being finite only, so a negative one, which
        // mirrors the quad, passes as well.
        if (im.width < 0 || im.height < 0) return where + ": its size is negative";
        return {};
    }
    if (im.kind != ImageKind::Mesh) return where + ": unknown image kind";
    const size_t n = im.vertexCount();
    // An odd number of uvs would leave one vertex with half a coordinate.
    if (im.uvs.size() % 2 != 0 || n < 3) return where + ": a mesh needs at least three vertices with two uvs each";
    for (float v : im.uvs)
        if (!Finite(v)) return where + ": a uv is not finite";
    if (im.triangles.empty() || im.triangles.size() % 3 != 0) return where + ": triangles must come in threes";
    // Indexes count from 0, so a mesh of 4 vertices accepts 0 to 3.
    for (uint32_t t : im.triangles)
        if (t >= n) return where + ": triangle index " + std::to_string(t) + " is past its " + std::to_string(n) + " vertices";
    if (!im.weighted()) {
        // Positions and uvs both hold two floats per vertex, so equal lengths mean equal vertex
        // counts.
        if (im.vertices.size() != im.uvs.size()) return where + ": it has " + std::to_string(im.vertices.size() / 2) +
                                                        " vertex positions for " + std::to_string(n) + " uvs";
        for (float v : im.vertices)
            if (!Finite(v)) return where + ": a vertex is not finite";
        return {};
    }
    // A mesh has either plain positions or weights. The binary form writes just one of the two, so
    // having both would lose data.
    if (!im.vertices.empty()) return where + ": a weighted mesh has no plain vertex positions";
    if (im.weightCounts.size() != n) return where + ": weights are given for " + std::to_string(im.weightCounts.size()) +
                                                " of its " + std::to_string(n) + " vertices";
    size_t total = 0;
    for (uint32_t c : im.weightCounts) {
        // Zero is refused as well: a vertex without weights would have no position, since a
        // weighted mesh stores none elsewhere.
        if (c == 0 || c > SkeletonLimits::kMaxWeightsPerVertex)
            return where + ": a vertex has " + std::to_string(c) + " weights (1 to 16 allowed)";
        total += c;
    }
    // Weights lie in one flat list, cut up by the counts. Counts of 1, 2 and 1 need exactly 4
    // entries; a different total would shift or overrun the runs.
    if (total != im.weights.size()) return where + ": the weight counts do not add up to its weights";
    for (const WeightDesc& w : im.weights) {
        if (w.bone < 0 || size_t(w.bone) >= bones) return where + ": a weight names bone index " + std::to_string(w.bone);
        if (!Finite(w.x) || !Finite(w.y) || !Finite(w.weight)) return where + ": a weight is not finite";
    }
    return {};
}

// Checks one key by its channel's kind. The caller has already range-checked the channel's kind
// and target and compares key times itself, since that takes more than one key.
std::string CheckKey(const SkeletonDesc& d, const ChannelDesc& c, const KeyDesc& k, const std::string& where) {
    // The finite test is needed beside the comparison: NaN < 0 is false, so NaN would get past the
    // second half.
    if (!Finite(k.time) || k.time < 0) return where + ": a key time is not a finite time of at least 0";
    const int count = ChannelValueCount(c.kind);
    for (int i = 0; i < count; ++i)
        if (!Finite(k.values[size_t(i)])) return where + ": the key at " + std::to_string(k.time) + " s has a value that is not finite";
    // Kinds without numeric values have no curve in the binary form either, so their curve field
    // isn't looked at.
    if (count > 0) {
        if (k.curve.type != CurveType::Linear && k.curve.type != CurveType::Stepped && k.curve.type != CurveType::Bezier)
            return where + ": unknown curve type";
        if (k.curve.type == CurveType::Bezier) {
            for (float v : {k.curve.cx1, k.curve.cy1, k.curve.cx2, k.curve.cy2})
                if (!Finite(v)) return where + ": a bezier control point is not finite";
            // Control times within 0..1 keep the curve's time from running backwards, which the
            // bisection in BezierAt relies on. The other two coordinates are free, so a curve may
            // overshoot its end values.
            if (k.curve.cx1 < 0 || k.curve.cx1 > 1 || k.curve.cx2 < 0 || k.curve.cx2 > 1)
                return where + ": bezier control times must lie in 0..1";
        }
    }
    if (c.kind == ChannelKind::Image) {
        // -1 is allowed and names no image; with 3 image names the valid range is -1 to 2.
        if (k.ref < -1 || k.ref >= int32_t(d.imageNames.size())) return where + ": a key names image index " + std::to_string(k.ref);
        if (k.ref >= 0) {
            // A definition in any one set is enough here, unlike a part's setup image, which must
            // be in the default set.
            bool defined = false;
            for (const ImageSetDesc& set : d.imageSets)
                for (const ImageDesc& im : set.images) defined |= im.part == c.target && im.name == k.ref;
            if (!defined) return where + ": image " + Quote(d.imageNames[size_t(k.ref)]) + " is defined for this part in no image set";
        }
    }
    // An empty order is valid and skips the tests below.
    if (c.kind == ChannelKind::DrawOrder && !k.order.empty()) {
        // The right length together with no repeats proves that each part is listed once. For 3
        // parts, 2 0 1 passes, while 0 0 1 fails at its second entry.
        if (k.order.size() != d.parts.size()) return where + ": a draw order must list every part once";
        std::vector<bool> seen(d.parts.size());
        for (int32_t p : k.order) {
            if (p < 0 || size_t(p) >= d.parts.size() || seen[size_t(p)]) return where + ": a draw order must list every part once";
            seen[size_t(p)] = true;
        }
    }
    if (c.kind == ChannelKind::Event) {
        // Unlike an image key, an event key can't use -1: it has to point at an event.
        if (k.ref < 0 || size_t(k.ref) >= d.events.size()) return where + ": a key names no event";
        if (!Finite(k.floatValue)) return where + ": an event value is not finite";
    }
    return {};
}

}  // namespace

// Pages are checked before regions and animation names before mixes, because the later checks
// index the earlier lists. Keep that order when adding a rule.
std::string ValidateSkeleton(const SkeletonDesc& d) {
    if (d.bones.size() > SkeletonLimits::kMaxBones) return "too many bones";
    if (d.parts.size() > SkeletonLimits::kMaxParts) return "too many parts";
    if (d.pages.size() > SkeletonLimits::kMaxPages) return "too many atlas pages";
    // Each part must name a bone, which is impossible when there are none.
    if (d.parts.size() > 0 && d.bones.empty()) return "parts need at least one bone";

    for (size_t i = 0; i < d.pages.size(); ++i) {
        const AtlasPageDesc& p = d.pages[i];
        if (p.texture.empty()) return "atlas page " + std::to_string(i) + " names no texture";
        // The lower bound also keeps SkeletonData::Create from dividing by zero when it turns
        // pixels into texture coordinates.
        if (p.width < 1 || p.height < 1 || p.width > SkeletonLimits::kMaxPageSide || p.height > SkeletonLimits::kMaxPageSide)
            return "atlas page " + Quote(p.texture) + " has an impossible size";
    }
    if (auto e = CheckNames(d.regions, "atlas region"); !e.empty()) return e;
    for (const RegionDesc& r : d.regions) {
        if (r.page < 0 || size_t(r.page) >= d.pages.size()) return "atlas region " + Quote(r.name) + " names no page";
        const AtlasPageDesc& p = d.pages[size_t(r.page)];
        // The sums are made in 64 bits because x near the int32 maximum plus a width would
        // overflow. Touching the edge is fine: x = 192 with width 64 fits a page 256 wide.
        if (r.width < 1 || r.height < 1 || r.x < 0 || r.y < 0 || int64_t(r.x) + r.width > p.width ||
            int64_t(r.y) + r.height > p.height)
            return "atlas region " + Quote(r.name) + " (" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " +
                   std::to_string(r.width) + " x " + std::to_string(r.height) + ") lies outside its page " + Quote(p.texture) +
                   " (" + std::to_string(p.width) + " x " + std::to_string(p.height) + ")";
    }

    if (auto e = CheckNames(d.bones, "bone"); !e.empty()) return e;
    for (size_t i = 0; i < d.bones.size(); ++i) {
        const BoneDesc& b = d.bones[i];
        // Requiring the parent to come first rules out cycles and lets bones be worked through in
        // one forward pass. Bone 0 can therefore only have -1, and several bones may have no
        // parent.
        if (b.parent < -1 || b.parent >= int32_t(i))
            return "bone " + Quote(b.name) + ": its parent must be a bone stored before it";
        for (float v : {b.length, b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.shearX, b.shearY})
            if (!Finite(v)) return "bone " + Quote(b.name) + ": a setup value is not finite";
    }

    if (auto e = CheckNames(d.parts, "part"); !e.empty()) return e;
    {
        // Image names are plain strings without a `name` member, so CheckNames doesn't fit and its
        // test is repeated here.
        std::unordered_set<std::string> seen;
        for (const std::string& n : d.imageNames)
            if (n.empty() || !seen.insert(n).second) return "image names must be unique and not empty";
    }
    // Set 0 is the default one; the part check below and SkeletonData::FindImage index it
    // directly.
    if (d.imageSets.empty()) return "a skeleton needs its default image set";
    if (auto e = CheckNames(d.imageSets, "image set"); !e.empty()) return e;
    for (const ImageSetDesc& set : d.imageSets) {
        // Part and name together identify an image within one set. The same pair may appear in
        // another set, which is how that set replaces the default picture.
        std::set<std::pair<int32_t, int32_t>> seen;
        for (const ImageDesc& im : set.images) {
            // Has to come before the duplicate test, whose message uses both indexes to fetch
            // names.
            if (auto e = CheckImage(d, set, im); !e.empty()) return e;
            if (!seen.insert({im.part, im.name}).second)
                return "image set " + Quote(set.name) + " defines image " + Quote(d.imageNames[size_t(im.name)]) +
                       " twice for part " + Quote(d.parts[size_t(im.part)].name);
        }
    }
    for (size_t i = 0; i < d.parts.size(); ++i) {
        const PartDesc& p = d.parts[i];
        if (p.bone < 0 || size_t(p.bone) >= d.bones.size()) return "part " + Quote(p.name) + ": it names no bone";
        if (!Finite(p.color)) return "part " + Quote(p.name) + ": its colour is not finite";
        if (p.image < -1 || p.image >= int32_t(d.imageNames.size())) return "part " + Quote(p.name) + ": it names no image";
        if (p.image >= 0) {
            bool defined = false;
            // Image i of the loop must match both this part and its setup image; looking just at
            // set 0 guarantees that FindImage's fallback has something to return.
            for (const ImageDesc& im : d.imageSets[0].images) defined |= im.part == int32_t(i) && im.name == p.image;
            if (!defined)
                return "part " + Quote(p.name) + ": image " + Quote(d.imageNames[size_t(p.image)]) +
                       " is not defined for it in the default image set";
        }
    }

    // Event names are unique too, though keys refer to events by index.
    if (auto e = CheckNames(d.events, "event"); !e.empty()) return e;
    for (const EventDesc& e : d.events)
        if (!Finite(e.floatValue)) return "event " + Quote(e.name) + ": its value is not finite";

    if (!Finite(d.defaultMix) || d.defaultMix < 0) return "the default mix must be a finite time of at least 0";
    if (auto e = CheckNames(d.animations, "animation"); !e.empty()) return e;
    for (const MixDesc& m : d.mixes) {
        // Both ends must be real animations. A change from or to no animation can't have its own
        // mix and gets the default in MixDuration.
        if (m.from < 0 || m.to < 0 || size_t(m.from) >= d.animations.size() || size_t(m.to) >= d.animations.size())
            return "a mix names no animation";
        if (!Finite(m.duration) || m.duration < 0)
            return "mix " + Quote(d.animations[size_t(m.from)].name) + " -> " + Quote(d.animations[size_t(m.to)].name) +
                   ": its duration must be a finite time of at least 0";
    }
    for (const AnimationDesc& a : d.animations) {
        const std::string anim = "animation " + Quote(a.name);
        // Keys first: a duration taken from a broken key is reported as that key.
        for (int pass = 0; pass < 2; ++pass) {
        // The second pass checks the duration and then compares keys with it. Channel checks run
        // in both passes, but a fault there has already ended the first one.
        if (pass == 1 && (!Finite(a.duration) || a.duration < 0 || a.duration > SkeletonLimits::kMaxDuration))
            return anim + ": its duration is not a finite time of at least 0";
        for (const ChannelDesc& c : a.channels) {
            // Has to come before KindName and the target checks, which depend on a known kind.
            if (static_cast<uint8_t>(c.kind) > static_cast<uint8_t>(ChannelKind::Event)) return anim + ": unknown channel kind";
            std::string where = anim + ", " + KindName(c.kind);
            // The kind decides what the target means: a bone index, a part index, or nothing, in
            // which case it must be -1. After the range check the message is rebuilt with the
            // target's name.
            if (IsBoneChannel(c.kind)) {
                if (c.target < 0 || size_t(c.target) >= d.bones.size()) return where + ": it names no bone";
                where = anim + ", bone " + Quote(d.bones[size_t(c.target)].name) + " " + KindName(c.kind);
            } else if (IsPartChannel(c.kind)) {
                if (c.target < 0 || size_t(c.target) >= d.parts.size()) return where + ": it names no part";
                where = anim + ", part " + Quote(d.parts[size_t(c.target)].name) + " " + KindName(c.kind);
            } else if (c.target != -1) {
                return where + ": it takes no target";
            }
            // SkeletonData::Evaluate reads the first key without checking that there is one.
            if (c.keys.empty()) return where + ": a channel needs at least one key";
            // Starting at 0 suits the first key, because CheckKey has already refused negative
            // times.
            float last = 0;
            for (const KeyDesc& k : c.keys) {
                if (pass == 0) {
                    if (auto e = CheckKey(d, c, k, where); !e.empty()) return e;
                    // Equal times pass, so 0.5 followed by 0.5 is valid and gives a jump. A step
                    // back would break the binary search in SkeletonData::KeyAt.
                    if (k.time < last) return where + ": key times must not go back";
                } else if (k.time > a.duration) {
                    // A key exactly at the end is allowed: with a duration of 2, time 2 passes.
                    return where + ": a key lies after the animation's end";
                }
                last = k.time;
            }
        }
        }
    }
    return {};
}

}  // namespace engine

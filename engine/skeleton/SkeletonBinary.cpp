/*
 * Converts a SkeletonDesc to a packed little-endian byte string and back. Encode walks the
 * description from pages to animations and pushes values through Writer; Decode pulls them out
 * through Reader in the same order, with WriteKey and ReadKey as the matching pair for animation
 * keys. The bytes carry no field tags, so a change in the order or width of a value on one side
 * needs the same change on the other. Reader remembers its first failure, which lets Decode read
 * long runs of fields and test for errors in few places. The finished description must pass
 * ValidateSkeleton before the caller receives it.
 */
#include "engine/skeleton/SkeletonBinary.h"

#include <cstring>

namespace engine {
namespace {

// Longest string Reader::Str accepts, in bytes; a length of exactly 65536 still passes.
constexpr uint32_t kMaxString = 1u << 16;

// Appends values to `out` byte by byte with shifts, so the result doesn't depend on the byte order
// of the machine.
class Writer {
public:
    std::string out;
    void U8(uint8_t v) { out.push_back(static_cast<char>(v)); }
    // The cast keeps the low eight bits, so the low byte goes first: 0x0102 becomes 02 01.
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Copies the bit pattern instead of converting the number, so a float comes back from
    // Reader::F32 bit for bit.
    void F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    // A length in bytes comes first and no terminator follows, so a string may contain zero bytes.
    void Str(const std::string& s) {
        U32(uint32_t(s.size()));
        out += s;
    }
    void Rgba(const Color& c) {
        F32(c.r);
        F32(c.g);
        F32(c.b);
        F32(c.a);
    }
};

// Reads little-endian values; once a read fails every later read fails too and yields zeros.
class Reader {
public:
    explicit Reader(std::string_view b) : m_b(b) {}
    std::string error;
    bool ok() const { return error.empty(); }
    // Keeps the first error, because later ones are mere consequences of it, and adds the offset
    // where reading stood. It returns false so that callers can fail and return in one statement.
    bool Fail(const std::string& why) {
        if (error.empty()) error = why + " (at byte " + std::to_string(m_at) + ")";
        return false;
    }
    // Cannot wrap below zero, because m_at moves forward only after a read has been checked
    // against it.
    size_t left() const { return m_b.size() - m_at; }
    uint8_t U8() {
        // The comma expression records the failure and then yields 0; the position stays where it
        // was.
        if (!ok() || left() < 1) return Fail("truncated"), 0;
        return static_cast<uint8_t>(m_b[m_at++]);
    }
    uint16_t U16() {
        // The low byte is read in its own statement because the operands of | have no fixed
        // evaluation order, and swapping the two reads would swap the bytes.
        uint16_t lo = U8();
        return uint16_t(lo | (uint16_t(U8()) << 8));
    }
    uint32_t U32() {
        // Tests for four bytes at once, so a value cut short consumes nothing. With three bytes
        // left it fails at the position where the value starts.
        if (!ok() || left() < 4) return Fail("truncated"), 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<uint8_t>(m_b[m_at + size_t(i)])) << (8 * i);
        m_at += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() {
        uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    std::string Str() {
        uint32_t n = U32();
        if (!ok()) return {};
        // The length is compared with the bytes left before anything is copied, so a huge length
        // costs no allocation. A length of 0 passes and gives an empty string.
        if (n > kMaxString || n > left()) return Fail("a string runs past the end"), std::string();
        std::string s(m_b.substr(m_at, n));
        m_at += n;
        return s;
    }
    Color Rgba() {
        Color c;
        c.r = F32();
        c.g = F32();
        c.b = F32();
        c.a = F32();
        return c;
    }
    // A count of items that take at least `minBytes` each: refused when the rest of the entry
    // cannot hold that many, so a forged count never allocates.
    uint32_t Count(size_t minBytes, uint32_t max, const char* what) {
        // The count's own four bytes are already consumed here, so left() covers just what
        // follows. With 400 bytes left and 41 bytes per item, 9 items pass (369) and 10 are
        // refused (410).
        uint32_t n = U32();
        // Returning 0 after a failure leaves the caller's resize with an empty list, so the loop
        // over it does nothing.
        if (!ok()) return 0;
        if (n > max || size_t(n) * minBytes > left()) return Fail(std::string("impossible count of ") + what), 0;
        return n;
    }

private:
    std::string_view m_b;
    size_t m_at = 0;
};

// Writes the time, then a payload whose shape depends on the channel's kind. The kind itself isn't
// written here: Encode stores it once per channel, and ReadKey has to be given the same one.
void WriteKey(Writer& w, ChannelKind kind, const KeyDesc& k) {
    w.F32(k.time);
    switch (kind) {
        case ChannelKind::Image: w.I32(k.ref); return;
        case ChannelKind::DrawOrder:
            w.U32(uint32_t(k.order.size()));
            for (int32_t p : k.order) w.I32(p);
            return;
        case ChannelKind::Event:
            w.I32(k.ref);
            w.I32(k.intValue);
            w.F32(k.floatValue);
            w.Str(k.stringValue);
            return;
        // The remaining kinds hold plain numbers and go on to the values and curve below.
        default: break;
    }
    for (int i = 0; i < ChannelValueCount(kind); ++i) w.F32(k.values[size_t(i)]);
    // The type byte comes before the control points because it tells the reader whether four more
    // floats follow.
    w.U8(uint8_t(k.curve.type));
    if (k.curve.type == CurveType::Bezier) {
        w.F32(k.curve.cx1);
        w.F32(k.curve.cy1);
        w.F32(k.curve.cx2);
        w.F32(k.curve.cy2);
    }
}

// Mirrors WriteKey field by field. `parts` is the number of parts already decoded and caps the
// length of a draw order. Returns false once the reader has failed, so the caller can stop.
bool ReadKey(Reader& r, ChannelKind kind, uint32_t parts, KeyDesc* k) {
    k->time = r.F32();
    switch (kind) {
        case ChannelKind::Image: k->ref = r.I32(); return r.ok();
        case ChannelKind::DrawOrder: {
            // Four bytes is the size of one entry. An empty list is accepted here; whether a
            // filled one names each part once is left to ValidateSkeleton.
            uint32_t n = r.Count(4, parts, "draw order entries");
            k->order.resize(n);
            for (auto& p : k->order) p = r.I32();
            return r.ok();
        }
        case ChannelKind::Event:
            k->ref = r.I32();
            k->intValue = r.I32();
            k->floatValue = r.F32();
            k->stringValue = r.Str();
            return r.ok();
        default: break;
    }
    for (int i = 0; i < ChannelValueCount(kind); ++i) k->values[size_t(i)] = r.F32();
    uint8_t curve = r.U8();
    // Checked on the raw byte, before the cast, so that an unknown number doesn't become a
    // CurveType and the message can quote it.
    if (curve > uint8_t(CurveType::Bezier)) return r.Fail("unknown curve type " + std::to_string(curve));
    k->curve.type = CurveType(curve);
    if (k->curve.type == CurveType::Bezier) {
        k->curve.cx1 = r.F32();
        k->curve.cy1 = r.F32();
        k->curve.cx2 = r.F32();
        k->curve.cy2 = r.F32();
    }
    return r.ok();
}

}  // namespace

std::string SkeletonBinary::Encode(const SkeletonDesc& d) {
    Writer w;
    w.out.append(kMagic, 4);
    w.U16(kVersion);
    // The flags word. Decode refuses a value other than zero here.
    w.U16(0);
    w.Str(d.name);
    w.U32(uint32_t(d.pages.size()));
    for (const auto& p : d.pages) {
        w.Str(p.texture);
        w.I32(p.width);
        w.I32(p.height);
        w.Str(p.shader);
    }
    w.U32(uint32_t(d.regions.size()));
    for (const auto& r : d.regions) {
        w.Str(r.name);
        w.I32(r.page);
        w.I32(r.x);
        w.I32(r.y);
        w.I32(r.width);
        w.I32(r.height);
    }
    w.U32(uint32_t(d.bones.size()));
    for (const auto& b : d.bones) {
        w.Str(b.name);
        w.I32(b.parent);
        for (float v : {b.length, b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.shearX, b.shearY}) w.F32(v);
        // Packs the two switches into one byte: bit 0 for rotation, bit 1 for scale. A bone that
        // inherits both stores 3, the largest value Decode accepts.
        w.U8(uint8_t((b.inheritRotation ? 1 : 0) | (b.inheritScale ? 2 : 0)));
    }
    w.U32(uint32_t(d.imageNames.size()));
    for (const auto& n : d.imageNames) w.Str(n);
    w.U32(uint32_t(d.parts.size()));
    for (const auto& p : d.parts) {
        w.Str(p.name);
        w.I32(p.bone);
        w.Rgba(p.color);
        w.I32(p.image);
    }
    w.U32(uint32_t(d.imageSets.size()));
    for (const auto& set : d.imageSets) {
        w.Str(set.name);
        w.U32(uint32_t(set.images.size()));
        for (const auto& im : set.images) {
            w.I32(im.part);
            w.I32(im.name);
            w.U8(uint8_t(im.kind));
            w.I32(im.region);
            w.Rgba(im.color);
            if (im.kind == ImageKind::Quad) {
                for (float v : {im.x, im.y, im.rotation, im.scaleX, im.scaleY, im.width, im.height}) w.F32(v);
                // A quad ends here. The mesh arrays below aren't written for it, and Decode skips
                // them at the same point.
                continue;
            }
            w.U32(uint32_t(im.uvs.size()));
            for (float v : im.uvs) w.F32(v);
            w.U32(uint32_t(im.triangles.size()));
            for (uint32_t t : im.triangles) w.U32(t);
            // Tells the reader which of two layouts follows: plain positions, or weight counts
            // with their weights.
            w.U8(im.weighted() ? 1 : 0);
            if (!im.weighted()) {
                w.U32(uint32_t(im.vertices.size()));
                for (float v : im.vertices) w.F32(v);
            } else {
                // The counts say how many consecutive entries of the weight list belong to each
                // vertex, so both lists are stored.
                w.U32(uint32_t(im.weightCounts.size()));
                for (uint32_t c : im.weightCounts) w.U32(c);
                w.U32(uint32_t(im.weights.size()));
                for (const auto& wt : im.weights) {
                    w.I32(wt.bone);
                    w.F32(wt.x);
                    w.F32(wt.y);
                    w.F32(wt.weight);
                }
            }
        }
    }
    w.U32(uint32_t(d.events.size()));
    for (const auto& e : d.events) {
        w.Str(e.name);
        w.I32(e.intValue);
        w.F32(e.floatValue);
        w.Str(e.stringValue);
    }
    w.F32(d.defaultMix);
    w.U32(uint32_t(d.mixes.size()));
    for (const auto& m : d.mixes) {
        w.I32(m.from);
        w.I32(m.to);
        w.F32(m.duration);
    }
    w.U32(uint32_t(d.animations.size()));
    for (const auto& a : d.animations) {
        w.Str(a.name);
        w.F32(a.duration);
        w.U32(uint32_t(a.channels.size()));
        for (const auto& c : a.channels) {
            w.U8(uint8_t(c.kind));
            w.I32(c.target);
            w.U32(uint32_t(c.keys.size()));
            for (const auto& k : c.keys) WriteKey(w, c.kind, k);
        }
    }
    // A member of a local object isn't moved implicitly on return; without std::move the whole
    // buffer would be copied.
    return std::move(w.out);
}

// Decodes into a local description and assigns `out` at the very end, so a failed call leaves it
// untouched. `error` must point to a string, since a failure writes to it unconditionally.
bool SkeletonBinary::Decode(std::string_view bytes, SkeletonDesc* out, std::string* error) {
    Reader r(bytes);
    auto fail = [&](const std::string& why) {
        *error = "not a valid skeleton: " + why;
        return false;
    };
    // Eight bytes are the fixed header: four of magic, two of version, two of flags. The size test
    // comes first so that memcmp doesn't read past a short input.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 4) != 0) return fail("bad magic");
    // The magic was compared on the raw bytes, so the reader still has to step over it.
    for (int i = 0; i < 4; ++i) r.U8();
    const uint16_t version = r.U16();
    const uint16_t flags = r.U16();
    // Tested before the body is read, because another version may lay out its fields differently.
    if (version != kVersion) return fail("version " + std::to_string(version) + " is not " + std::to_string(kVersion));
    if (flags != 0) return fail("unknown flags");

    SkeletonDesc d;
    d.name = r.Str();
    // The first argument of each Count call is the smallest encoded size of one item. A page takes
    // two string lengths and two integers, 4 * 4 = 16 bytes, with both strings empty.
    d.pages.resize(r.Count(16, SkeletonLimits::kMaxPages, "pages"));
    for (auto& p : d.pages) {
        p.texture = r.Str();
        p.width = r.I32();
        p.height = r.I32();
        p.shader = r.Str();
    }
    d.regions.resize(r.Count(24, UINT32_MAX, "regions"));
    for (auto& g : d.regions) {
        g.name = r.Str();
        g.page = r.I32();
        g.x = r.I32();
        g.y = r.I32();
        g.width = r.I32();
        g.height = r.I32();
    }
    // 41 bytes: name length 4, parent 4, eight floats 32, flags 1.
    d.bones.resize(r.Count(41, SkeletonLimits::kMaxBones, "bones"));
    for (auto& b : d.bones) {
        b.name = r.Str();
        b.parent = r.I32();
        for (float* v : {&b.length, &b.x, &b.y, &b.rotation, &b.scaleX, &b.scaleY, &b.shearX, &b.shearY}) *v = r.F32();
        uint8_t f = r.U8();
        // The result of Fail can be ignored: the error stays in the reader, the following reads
        // give zeros, and the check after the last section reports it.
        if (f > 3) r.Fail("unknown bone flags");
        b.inheritRotation = f & 1;
        b.inheritScale = f & 2;
    }
    d.imageNames.resize(r.Count(4, UINT32_MAX, "image names"));
    for (auto& n : d.imageNames) n = r.Str();
    d.parts.resize(r.Count(28, SkeletonLimits::kMaxParts, "parts"));
    for (auto& p : d.parts) {
        p.name = r.Str();
        p.bone = r.I32();
        p.color = r.Rgba();
        p.image = r.I32();
    }
    d.imageSets.resize(r.Count(8, UINT32_MAX, "image sets"));
    for (auto& set : d.imageSets) {
        set.name = r.Str();
        // 29 bytes is the head that quads and meshes share: part, name and region 12, kind 1,
        // colour 16. What follows differs by kind, so it isn't counted.
        set.images.resize(r.Count(29, UINT32_MAX, "images"));
        for (auto& im : set.images) {
            im.part = r.I32();
            im.name = r.I32();
            const uint8_t kind = r.U8();
            if (kind > uint8_t(ImageKind::Mesh)) r.Fail("unknown image kind");
            im.kind = ImageKind(kind);
            im.region = r.I32();
            im.color = r.Rgba();
            if (im.kind == ImageKind::Quad) {
                for (float* v : {&im.x, &im.y, &im.rotation, &im.scaleX, &im.scaleY, &im.width, &im.height}) *v = r.F32();
                continue;
            }
            im.uvs.resize(r.Count(4, UINT32_MAX, "uvs"));
            for (float& v : im.uvs) v = r.F32();
            im.triangles.resize(r.Count(4, UINT32_MAX, "triangle indices"));
            for (uint32_t& t : im.triangles) t = r.U32();
            const uint8_t weighted = r.U8();
            if (weighted > 1) r.Fail("bad mesh flag");
            if (!weighted) {
                im.vertices.resize(r.Count(4, UINT32_MAX, "vertices"));
                for (float& v : im.vertices) v = r.F32();
            } else {
                im.weightCounts.resize(r.Count(4, UINT32_MAX, "weight counts"));
                for (uint32_t& c : im.weightCounts) c = r.U32();
                im.weights.resize(r.Count(16, UINT32_MAX, "weights"));
                for (auto& wt : im.weights) {
                    wt.bone = r.I32();
                    wt.x = r.F32();
                    wt.y = r.F32();
                    wt.weight = r.F32();
                }
            }
            // Leaves early after a failure; otherwise the loop would run through the rest of a
            // possibly large list just to store zeros.
            if (!r.ok()) break;
        }
        if (!r.ok()) break;
    }
    d.events.resize(r.Count(16, UINT32_MAX, "events"));
    for (auto& e : d.events) {
        e.name = r.Str();
        e.intValue = r.I32();
        e.floatValue = r.F32();
        e.stringValue = r.Str();
    }
    d.defaultMix = r.F32();
    d.mixes.resize(r.Count(12, UINT32_MAX, "mixes"));
    for (auto& m : d.mixes) {
        m.from = r.I32();
        m.to = r.I32();
        m.duration = r.F32();
    }
    d.animations.resize(r.Count(12, UINT32_MAX, "animations"));
    for (auto& a : d.animations) {
        a.name = r.Str();
        a.duration = r.F32();
        a.channels.resize(r.Count(9, UINT32_MAX, "channels"));
        for (auto& c : a.channels) {
            const uint8_t kind = r.U8();
            if (kind > uint8_t(ChannelKind::Event)) r.Fail("unknown channel kind");
            c.kind = ChannelKind(kind);
            c.target = r.I32();
            // The smallest key is a time plus one four-byte field, as in an image key or a draw
            // order with no entries.
            c.keys.resize(r.Count(8, UINT32_MAX, "keys"));
            // ReadKey needs the part count, which is known because parts come before animations in
            // the layout.
            for (auto& k : c.keys)
                if (!ReadKey(r, c.kind, uint32_t(d.parts.size()), &k)) break;
            if (!r.ok()) break;
        }
        if (!r.ok()) break;
    }
    // Catches a failure from any section above, since the first error is kept.
    if (!r.ok()) return fail(r.error);
    // Left-over bytes mean that the data and this layout disagree, even though each read
    // succeeded.
    if (r.left() != 0) return fail(std::to_string(r.left()) + " bytes after the end");
    // The reads above check structure alone; index ranges, finite numbers and unique names are
    // checked here.
    if (std::string why = ValidateSkeleton(d); !why.empty()) return fail(why);
    *out = std::move(d);
    return true;
}

}  // namespace engine

/*
 * Converts templates, scenes, materials, shaders, sprites, atlases, bitmap fonts and curves
 * between in-memory descriptions and JSON text. Each encoder drives a streaming writer, so its
 * calls have to open, fill and close objects and lists in order. Each decoder first runs Parse,
 * then reads members inside Guard; the readers report bad input by throwing through Bad, and Guard
 * turns that into a failed result with a sentence. The readers copy what they keep, because the
 * parsed document dies with the decoder. A new member has to be handled on both sides.
 */
#include "engine/packs/AssetEncoding.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace engine {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
using Value = rapidjson::Value;

// Iterative parsing: nesting depth in the input never turns into native stack depth.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

// Carries the sentence from a failing reader up to Guard; ReadField and ReadGlyph catch it on the
// way to put the field or glyph in front.
struct DecodeError {
    std::string text;
};

// Being [[noreturn]] lets functions with a result, such as ReadCurveWrap, ReadField and ReadState,
// end in a call to it without a return statement.
[[noreturn]] void Bad(std::string text) { throw DecodeError{std::move(text)}; }

// `error` may be null. The text needs no terminating NUL, because its length is passed along.
bool Parse(std::string_view json, rapidjson::Document& doc, std::string* error) {
    doc.Parse<kParseFlags>(json.data(), json.size());
    if (doc.HasParseError()) {
        if (error)
            *error = std::string("invalid JSON at offset ") + std::to_string(doc.GetErrorOffset()) + ": " +
                     rapidjson::GetParseError_En(doc.GetParseError());
        return false;
    }
    // Member needs an object, so a valid text such as [1] has to be stopped here.
    if (!doc.IsObject()) {
        if (error) *error = "JSON top level is not an object";
        return false;
    }
    return true;
}

// Null when the key is absent. A JSON null comes back as a value, so callers that treat both alike
// test for it as well. `object` has to be a JSON object, as FindMember asserts that; of several
// equal keys the first is found.
const Value* Member(const Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// An absent key and a JSON null both give `fallback`; a value of another kind is an error and is
// not converted. Using the stored length keeps a text with an escaped NUL whole.
std::string String(const Value& object, const char* key, std::string fallback = {}) {
    const Value* v = Member(object, key);
    if (!v || v->IsNull()) return fallback;
    if (!v->IsString()) Bad(std::string("'") + key + "' is not a text");
    return std::string(v->GetString(), v->GetStringLength());
}

bool Bool(const Value& object, const char* key, bool fallback) {
    const Value* v = Member(object, key);
    if (!v || v->IsNull()) return fallback;
    if (!v->IsBool()) Bad(std::string("'") + key + "' is not a boolean");
    return v->GetBool();
}

// The limit lies just below the largest float, about 3.4e38, so the narrowing cast cannot
// overflow: 1e39 is a valid JSON number but is refused here.
float Float(const Value& v, const char* what) {
    if (!v.IsNumber()) Bad(std::string("'") + what + "' is not a number");
    double d = v.GetDouble();
    if (!std::isfinite(d) || std::fabs(d) > 3.0e38) Bad(std::string("'") + what + "' is out of range");
    return static_cast<float>(d);
}

float Float(const Value& object, const char* key, float fallback) {
    const Value* v = Member(object, key);
    if (!v || v->IsNull()) return fallback;
    return Float(*v, key);
}

// IsInt depends on how the number is written and on its range: 2 passes, while 2.0 is parsed as a
// double and 3000000000 does not fit an int, so both are errors.
int Int(const Value& object, const char* key, int fallback) {
    const Value* v = Member(object, key);
    if (!v || v->IsNull()) return fallback;
    if (!v->IsInt()) Bad(std::string("'") + key + "' is not an integer");
    return v->GetInt();
}

// A fixed-length array of numbers, or nothing when the key is absent.
template <size_t N>
std::array<float, N> FloatsOf(const Value& v, const char* what) {
    // The length has to match exactly; a shorter list is not padded.
    if (!v.IsArray() || v.Size() != N) Bad(std::string("'") + what + "' is not a list of " + std::to_string(N) + " numbers");
    std::array<float, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = Float(v[static_cast<rapidjson::SizeType>(i)], what);
    return out;
}

// An empty result lets the caller leave its default in place, while a list that is present but
// malformed still throws.
template <size_t N>
std::optional<std::array<float, N>> Floats(const Value& object, const char* key) {
    const Value* v = Member(object, key);
    if (!v || v->IsNull()) return std::nullopt;
    return FloatsOf<N>(*v, key);
}

// The result refers either into the document or to `empty`, so both have to outlive its use.
// Callers pass function-local statics, because a temporary could be gone while a loop still runs
// over it.
const Value& ObjectMember(const Value& object, const char* key, const Value& empty) {
    const Value* v = Member(object, key);
    if (!v || v->IsNull()) return empty;
    if (!v->IsObject()) Bad(std::string("'") + key + "' is not an object");
    return *v;
}

// Follows the lifetime rule of ObjectMember. The kind of the elements is not checked here; that is
// up to the caller.
const Value& ArrayMember(const Value& object, const char* key, const Value& empty) {
    const Value* v = Member(object, key);
    if (!v || v->IsNull()) return empty;
    if (!v->IsArray()) Bad(std::string("'") + key + "' is not a list");
    return *v;
}

// Other exceptions, such as std::bad_alloc, pass through. Whatever `body` wrote before the throw
// stays, so an output filled in place can be half done after a failure.
template <class F>
bool Guard(std::string* error, F&& body) {
    try {
        body();
        return true;
    } catch (const DecodeError& e) {
        if (error) *error = e.text;
        return false;
    }
}

// ---- writing

void Key(Writer& w, const char* key) { w.Key(key); }
// Also writes object keys that come from data: in key position the writer takes a string as the
// key. The explicit length makes a NUL inside the text an escape instead of its end.
void Text(Writer& w, const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }
// Doubles are written with a fraction or exponent, so 1 becomes 1.0. A float such as 0.1f widens
// to 0.10000000149011612, and narrowing that on reading gives the same float back.
template <class It>
void Numbers(Writer& w, It begin, It end) {
    w.StartArray();
    for (auto it = begin; it != end; ++it) w.Double(static_cast<double>(*it));
    w.EndArray();
}

// Indexed by the numeric value of CurveWrap when writing and cast back from the position when
// reading, so the order has to follow that enumeration.
const char* const kCurveWrapNames[] = {"clamp", "loop", "pingPong"};

// Each key becomes a list of time, value, inTangent and outTangent; ReadCurve picks them by
// position.
void WriteCurve(Writer& w, const CurveField& curve) {
    w.StartObject();
    Key(w, "keys");
    w.StartArray();
    for (const CurveKey& k : curve.keys) {
        const double key[] = {k.time, k.value, k.inTangent, k.outTangent};
        Numbers(w, std::begin(key), std::end(key));
    }
    w.EndArray();
    // The remainder keeps the index inside the table of three names.
    Key(w, "preWrap"), w.String(kCurveWrapNames[static_cast<int>(curve.preWrap) % 3]);
    Key(w, "postWrap"), w.String(kCurveWrapNames[static_cast<int>(curve.postWrap) % 3]);
    w.EndObject();
}

// The kind of the value is not stored; ReadField derives it from the JSON token. An int64 3 is
// written as 3 and a double 3 as 3.0, which keeps the two apart.
void WriteField(Writer& w, const FieldValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) w.Null();
            else if constexpr (std::is_same_v<T, bool>) w.Bool(v);
            else if constexpr (std::is_same_v<T, int64_t>) w.Int64(v);
            else if constexpr (std::is_same_v<T, double>) w.Double(v);
            else if constexpr (std::is_same_v<T, std::string>) Text(w, v);
            else if constexpr (std::is_same_v<T, std::vector<double>>) Numbers(w, v.begin(), v.end());
            else if constexpr (std::is_same_v<T, CurveField>) WriteCurve(w, v);
            else {
                // The remaining alternative is the list of texts. A new alternative of FieldValue
                // would land here too, so it needs its own branch above.
                w.StartArray();
                for (const auto& s : v) Text(w, s);
                w.EndArray();
            }
        },
        value);
}

// Calls itself for the children, so a subtree is complete before its parent's object closes. Trees
// have to stay within kMaxTemplateDepth levels for ReadNode to accept them.
void WriteNode(Writer& w, const TemplateNode& node) {
    w.StartObject();
    Key(w, "name"), Text(w, node.name);
    Key(w, "active"), w.Bool(node.active);
    Key(w, "layer"), w.Int(node.layer);
    Key(w, "tag"), Text(w, node.tag);
    const auto& p = node.localPosition;
    const auto& r = node.localRotation;
    const auto& s = node.localScale;
    // The lists carry no component names, so ReadNode relies on this order, with w last in the
    // rotation.
    const float pos[] = {p.x, p.y, p.z}, rot[] = {r.x, r.y, r.z, r.w}, scale[] = {s.x, s.y, s.z};
    Key(w, "position"), Numbers(w, std::begin(pos), std::end(pos));
    Key(w, "rotation"), Numbers(w, std::begin(rot), std::end(rot));
    Key(w, "scale"), Numbers(w, std::begin(scale), std::end(scale));
    Key(w, "components");
    w.StartArray();
    for (const auto& component : node.components) {
        w.StartObject();
        Key(w, "type"), Text(w, component.type);
        Key(w, "enabled"), w.Bool(component.enabled);
        Key(w, "fields");
        w.StartObject();
        for (const auto& [key, value] : component.fields.values) {
            Text(w, key);
            WriteField(w, value);
        }
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
    Key(w, "children");
    w.StartArray();
    for (const auto& child : node.children) WriteNode(w, child);
    w.EndArray();
    w.EndObject();
}

// Adds members to an object the caller has already opened, so that EncodeSprite and EncodeAtlas
// can put their own members in front.
void WriteSpriteBody(Writer& w, const SpriteDesc& sprite) {
    // Leaving the key out is how a missing rect is stored; ReadSpriteBody then leaves `rect`
    // unset.
    if (sprite.rect) {
        const float rect[] = {sprite.rect->x, sprite.rect->y, sprite.rect->width, sprite.rect->height};
        Key(w, "rect"), Numbers(w, std::begin(rect), std::end(rect));
    }
    const float pivot[] = {sprite.pivot.x, sprite.pivot.y};
    // The list runs left, bottom, right, top. Reading goes by position, so a changed order would
    // swap edges without an error.
    const float border[] = {sprite.border.left, sprite.border.bottom, sprite.border.right, sprite.border.top};
    Key(w, "pivot"), Numbers(w, std::begin(pivot), std::end(pivot));
    Key(w, "border"), Numbers(w, std::begin(border), std::end(border));
    Key(w, "pixelsPerUnit"), w.Double(sprite.pixelsPerUnit);
}

// ---- reading

CurveWrap ReadCurveWrap(const Value& object, const char* key) {
    // Absent or null means clamp. An unknown name, or a value that is not a text, falls through
    // the tests below and ends in Bad.
    const Value* v = Member(object, key);
    if (!v || v->IsNull()) return CurveWrap::Clamp;
    if (v->IsString())
        for (int i = 0; i < 3; ++i)
            if (std::string_view(v->GetString(), v->GetStringLength()) == kCurveWrapNames[i]) return static_cast<CurveWrap>(i);
    Bad(std::string("'") + key + "' is not one of clamp, loop, pingPong");
}

// Returns keys in strictly ascending time, whatever their order in the text: times 1, 0 come out
// as 0, 1. The key count is checked before any key is converted.
CurveField ReadCurve(const Value& v) {
    static const Value kEmptyArray(rapidjson::kArrayType);
    CurveField curve;
    const Value& keys = ArrayMember(v, "keys", kEmptyArray);
    if (keys.Empty()) Bad("a curve needs at least one key");
    if (keys.Size() > AssetEncoding::kMaxCurveKeys) Bad("a curve has more than 1024 keys");
    for (const auto& k : keys.GetArray()) {
        auto n = FloatsOf<4>(k, "keys");
        curve.keys.push_back({n[0], n[1], n[2], n[3]});
    }
    std::sort(curve.keys.begin(), curve.keys.end(), [](const CurveKey& a, const CurveKey& b) { return a.time < b.time; });
    // After sorting, equal times are neighbours, so one pass over adjacent pairs finds them. The
    // numbers have already been narrowed to float, so 16777216 and 16777217 count as the same
    // time.
    for (size_t i = 1; i < curve.keys.size(); ++i)
        if (curve.keys[i].time == curve.keys[i - 1].time) Bad("a curve has two keys at time " + std::to_string(curve.keys[i].time));
    curve.preWrap = ReadCurveWrap(v, "preWrap");
    curve.postWrap = ReadCurveWrap(v, "postWrap");
    return curve;
}

// The order of the tests matters: IsNumber is also true for integers, so IsInt64 has to come first
// or 3 would turn into a double. An integer beyond int64, such as 9223372036854775808, falls
// through to double.
FieldValue ReadField(const Value& v, const std::string& key) {
    if (v.IsNull()) return std::monostate{};
    if (v.IsBool()) return v.GetBool();
    if (v.IsInt64()) return v.GetInt64();
    if (v.IsNumber()) return v.GetDouble();
    if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
    if (v.IsArray()) {
        // An empty list has no element to tell its kind and becomes a list of numbers. Testing
        // Empty first also keeps v[0] from being read when there is none.
        if (v.Empty() || v[0].IsNumber()) {
            std::vector<double> numbers;
            for (const auto& item : v.GetArray()) {
                if (!item.IsNumber()) Bad("field '" + key + "' mixes numbers with other values");
                numbers.push_back(item.GetDouble());
            }
            return numbers;
        }
        // The first element was not a number, so the list can only be one of texts; nested lists,
        // objects and nulls fail in the loop.
        std::vector<std::string> texts;
        for (const auto& item : v.GetArray()) {
            if (!item.IsString()) Bad("field '" + key + "' is a list of neither numbers nor texts");
            texts.emplace_back(item.GetString(), item.GetStringLength());
        }
        return texts;
    }
    if (v.IsObject()) {
        // A curve is the one kind of object a field can hold, and "keys" alone identifies it;
        // ReadCurve checks the rest.
        if (!v.HasMember("keys")) Bad("field '" + key + "' is an object that is not a curve (a curve has \"keys\")");
        try {
            return ReadCurve(v);
        } catch (const DecodeError& e) {
            // Throws again with the field in front, for example: field 'speed': a curve needs at
            // least one key.
            Bad("field '" + key + "': " + e.text);
        }
    }
    Bad("field '" + key + "' has a value of unsupported kind");
}

// Fills `node` in place, then its children one level deeper. The root is depth 1, so a node at
// exactly kMaxTemplateDepth still passes. Parsing is iterative but this walk is recursive, so the
// limit is what bounds the native stack.
void ReadNode(const Value& v, TemplateNode& node, int depth) {
    if (depth > AssetEncoding::kMaxTemplateDepth) Bad("object tree is nested deeper than 128 levels");
    // Comes before the first Member call, because an element of "children" or "roots" can be of
    // any JSON kind.
    if (!v.IsObject()) Bad("an object node is not a JSON object");
    static const Value kEmptyArray(rapidjson::kArrayType);
    static const Value kEmptyObject(rapidjson::kObjectType);
    node.name = String(v, "name");
    node.active = Bool(v, "active", true);
    node.layer = Int(v, "layer", 0);
    node.tag = String(v, "tag");
    // Assigned only when present, so an omitted position, rotation or scale keeps the default of
    // TemplateNode.
    if (auto p = Floats<3>(v, "position")) node.localPosition = {(*p)[0], (*p)[1], (*p)[2]};
    if (auto r = Floats<4>(v, "rotation")) node.localRotation = {(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
    if (auto s = Floats<3>(v, "scale")) node.localScale = {(*s)[0], (*s)[1], (*s)[2]};
    for (const auto& c : ArrayMember(v, "components", kEmptyArray).GetArray()) {
        if (!c.IsObject()) Bad("a component of '" + node.name + "' is not a JSON object");
        ComponentData data;
        data.type = String(c, "type");
        // String gives an empty text for an absent type, so this one test covers both a missing
        // and an empty type.
        if (data.type.empty()) Bad("a component of '" + node.name + "' has no type");
        data.enabled = Bool(c, "enabled", true);
        for (const auto& field : ObjectMember(c, "fields", kEmptyObject).GetObject()) {
            std::string key(field.name.GetString(), field.name.GetStringLength());
            // A field name that occurs twice keeps the later value, unlike Member, which finds the
            // first.
            data.fields.values[key] = ReadField(field.value, key);
        }
        node.components.push_back(std::move(data));
    }
    for (const auto& child : ArrayMember(v, "children", kEmptyArray).GetArray()) {
        // The child is created in the list and filled there. The reference from back() stays valid
        // during the call, because the recursion only grows the child's own lists.
        node.children.emplace_back();
        ReadNode(child, node.children.back(), depth + 1);
    }
}

// Absent rect, pivot and border keep what `sprite` already holds, so callers pass a fresh
// SpriteDesc; pixelsPerUnit is overwritten in any case.
void ReadSpriteBody(const Value& v, SpriteDesc& sprite) {
    if (auto r = Floats<4>(v, "rect")) sprite.rect = Rect{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
    if (auto p = Floats<2>(v, "pivot")) sprite.pivot = {(*p)[0], (*p)[1]};
    if (auto b = Floats<4>(v, "border")) sprite.border = {(*b)[0], (*b)[1], (*b)[2], (*b)[3]};
    sprite.pixelsPerUnit = Float(v, "pixelsPerUnit", Sprite::kDefaultPixelsPerUnit);
}

// The one code point of a glyph's "char" (the parser has already checked the UTF-8).
char32_t SingleCodepoint(const Value& v) {
    if (!v.IsString()) Bad("a glyph's 'char' is not a text");
    const auto* p = reinterpret_cast<const unsigned char*>(v.GetString());
    const size_t n = v.GetStringLength();
    // The first byte tells the length of a UTF-8 sequence: below 0x80 one byte, below 0xE0 two,
    // below 0xF0 three, otherwise four. This relies on the parser having refused malformed text,
    // so that the first byte is not a continuation byte.
    size_t length = n == 0 ? 0 : p[0] < 0x80 ? 1 : p[0] < 0xE0 ? 2 : p[0] < 0xF0 ? 3 : 4;
    // A remainder means more than one code point, which also refuses a letter followed by a
    // combining accent.
    if (n == 0 || length != n) Bad("a glyph's 'char' must be exactly one character");
    if (length == 1) return p[0];
    // The mask keeps the payload of the first byte: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. The bytes C3 A9 give 3 here, and the loop appends six bits per byte: (3 << 6) | 0x29 =
    // 0xE9.
    char32_t c = p[0] & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
    return c;
}

// Pads to at least four digits: 65 gives U+0041 and 0x1F600 gives U+1F600. Even eight digits take
// 11 bytes with the NUL, so the buffer is large enough.
std::string CodepointName(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Accepts 0 to 1048576 inclusive; the shift binds tighter than the comparison. A fraction is
// refused, even 3.0.
int PixelInt(const Value& v, const char* what) {
    if (!v.IsInt()) Bad(std::string("'") + what + "' is not a list of whole pixels");
    if (v.GetInt() < 0 || v.GetInt() > 1 << 20) Bad(std::string("'") + what + "' holds a value out of range");
    return v.GetInt();
}

// The code point is read first so that errors in the later members can name the glyph. Whether the
// rect lies inside the texture cannot be told here and is left to BitmapFontFitsTexture.
BitmapGlyphDesc ReadGlyph(const Value& g) {
    if (!g.IsObject()) Bad("a glyph is not a JSON object");
    BitmapGlyphDesc glyph;
    const Value* ch = Member(g, "char");
    const Value* code = Member(g, "code");
    // Tests presence, not value: a "char" set to null beside a "code" counts as both and is
    // refused.
    if ((ch != nullptr) == (code != nullptr)) Bad("a glyph needs exactly one of 'char' and 'code'");
    if (ch) {
        glyph.codepoint = SingleCodepoint(*ch);
    } else {
        if (!code->IsInt64()) Bad("a glyph's 'code' is not an integer");
        const int64_t c = code->GetInt64();
        // Refuses 0, values past the end of Unicode and the surrogates, which are no characters by
        // themselves. The comparison is done in 64 bits before the cast, or 4294967361 would wrap
        // to 65.
        if (c <= 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) Bad("a glyph's 'code' is not a character");
        glyph.codepoint = static_cast<char32_t>(c);
    }
    const std::string which = "glyph " + CodepointName(glyph.codepoint);
    // The messages inside speak only of a member; the handler adds the glyph, as in: glyph U+0041:
    // 'advance' is missing.
    try {
        // The rect is optional and keeps the defaults of BitmapGlyphDesc when absent or null. It
        // does not go through Floats, which would let fractions of a pixel pass.
        if (const Value* r = Member(g, "rect"); r && !r->IsNull()) {
            if (!r->IsArray() || r->Size() != 4) Bad("'rect' is not a list of 4 numbers");
            glyph.x = PixelInt((*r)[0], "rect");
            glyph.y = PixelInt((*r)[1], "rect");
            glyph.width = PixelInt((*r)[2], "rect");
            glyph.height = PixelInt((*r)[3], "rect");
        }
        if (auto o = Floats<2>(g, "offset")) glyph.offsetX = (*o)[0], glyph.offsetY = (*o)[1];
        const Value* advance = Member(g, "advance");
        // Unlike rect and offset, the advance is required. A JSON null passes this test and fails
        // in Float; zero is allowed.
        if (!advance) Bad("'advance' is missing");
        glyph.advance = Float(*advance, "advance");
        if (glyph.advance < 0) Bad("'advance' is negative");
    } catch (const DecodeError& e) {
        Bad(which + ": " + e.text);
    }
    return glyph;
}

}  // namespace

// The writer escapes control characters, so the buffer holds no NUL and building the result from a
// C string keeps the whole text. The other encoders rely on this too.
std::string AssetEncoding::EncodeCurve(const CurveField& curve) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    WriteCurve(w, curve);
    return buffer.GetString();
}

// `curve` is assigned only after ReadCurve has returned, so a failure leaves it as it was.
bool AssetEncoding::DecodeCurve(std::string_view json, CurveField* curve, std::string* error) {
    rapidjson::Document doc;
    if (!Parse(json, doc, error)) return false;
    return Guard(error, [&] { *curve = ReadCurve(doc); });
}

// The root node is itself the top-level object, without a wrapper, so DecodeTemplate can hand the
// document straight to ReadNode.
std::string AssetEncoding::EncodeTemplate(const TemplateNode& root) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    WriteNode(w, root);
    return buffer.GetString();
}

// A scene can have several roots while Parse demands an object at the top, so the list is wrapped
// in "roots".
std::string AssetEncoding::EncodeScene(const std::vector<TemplateNode>& roots) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "roots");
    w.StartArray();
    for (const auto& root : roots) WriteNode(w, root);
    w.EndArray();
    w.EndObject();
    return buffer.GetString();
}

// The shader is stored by name and textures by path. Values are grouped by kind, each group an
// object keyed by property name, so the group tells DecodeMaterial which setter to use.
std::string AssetEncoding::EncodeMaterial(const Material& material) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "shader"), Text(w, material.shaderName());
    Key(w, "floats");
    w.StartObject();
    // Inside an object the writer alternates between key and value, so each name has to be
    // followed at once by exactly one value.
    for (const auto& [k, v] : material.floats()) Text(w, k), w.Double(v);
    w.EndObject();
    Key(w, "colors");
    w.StartObject();
    for (const auto& [k, c] : material.colors()) {
        const float rgba[] = {c.r, c.g, c.b, c.a};
        Text(w, k), Numbers(w, std::begin(rgba), std::end(rgba));
    }
    w.EndObject();
    Key(w, "vectors");
    w.StartObject();
    for (const auto& [k, v] : material.vectors()) Text(w, k), Numbers(w, v.begin(), v.end());
    w.EndObject();
    Key(w, "textures");
    w.StartObject();
    for (const auto& [k, path] : material.texturePaths()) Text(w, k), Text(w, path);
    w.EndObject();
    Key(w, "keywords");
    w.StartArray();
    for (const auto& k : material.keywords()) Text(w, k);
    w.EndArray();
    Key(w, "queue"), w.Int(material.renderQueueSetting());
    w.EndObject();
    return buffer.GetString();
}

namespace {
// Names of the render-state enumerations in the JSON form, in enumeration order.
const std::vector<std::string> kBlendNames = {"Zero", "One", "SrcColor", "OneMinusSrcColor", "SrcAlpha",
                                              "OneMinusSrcAlpha", "DstColor", "OneMinusDstColor", "DstAlpha",
                                              "OneMinusDstAlpha"};
// The position is the stored value: Disabled is 0 and LessEqual is 4. Inserting a name in the
// middle would change the meaning of existing values.
const std::vector<std::string> kCompareNames = {"Disabled", "Never", "Less", "Equal", "LessEqual",
                                                "Greater", "NotEqual", "GreaterEqual", "Always"};
const std::vector<std::string> kStencilOpNames = {"Keep", "Zero", "Replace", "IncrSat", "DecrSat",
                                                  "Invert", "IncrWrap", "DecrWrap"};
const std::vector<std::string> kCullNames = {"Off", "Front", "Back"};
// ReadState also compares against this list to decide whether a JSON true or false is acceptable.
const std::vector<std::string> kOnOff = {"Off", "On"};
// The order has to match ShaderProperty::Kind: EncodeShader indexes with the kind and DecodeShader
// casts the found position back to it.
const std::vector<std::string> kKindNames = {"float", "color", "vector", "texture"};

// Writes a property reference, else a name, else the plain number. With kCullNames, 2 becomes
// "Back" while 2.5 and 7 stay numbers; an empty `names`, as for colorMask, leaves only the number.
void WriteState(Writer& w, const char* key, const StateValue& v, const std::vector<std::string>& names) {
    Key(w, key);
    // A bound property wins over `value`: a property _Cull is written as "[_Cull]", the form
    // ReadState recognises.
    if (!v.property.empty()) {
        Text(w, "[" + v.property + "]");
        return;
    }
    auto index = static_cast<size_t>(v.value);
    // Comparing the truncated index with the value sorts out fractions, which would otherwise be
    // written under the name of the next lower value.
    if (!names.empty() && static_cast<float>(index) == v.value && index < names.size())
        Text(w, names[index]);
    else
        w.Double(v.value);
}

// A state value: a number, an enumeration name from `names`, or "[_Property]".
StateValue ReadState(const Value& v, const char* what, const std::vector<std::string>& names) {
    // Taken as it is, without a look at `names`, to match the plain number WriteState can fall
    // back to.
    if (v.IsNumber()) return {Float(v, what), {}};
    // Booleans are understood only for states named by kOnOff; 1 and 0 are the positions of "On"
    // and "Off" there.
    if (v.IsBool() && names == kOnOff) return {v.GetBool() ? 1.0f : 0.0f, {}};
    if (!v.IsString()) Bad(std::string("'") + what + "' is neither a number nor a name");
    std::string text(v.GetString(), v.GetStringLength());
    // The length test keeps "[]" from becoming a reference with an empty name. The value 0 is a
    // filler, as WriteState ignores it when a property is set.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') return {0, text.substr(1, text.size() - 2)};
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return {static_cast<float>(i), {}};
    std::string known;
    for (const auto& n : names) known += (known.empty() ? "" : ", ") + n;
    Bad(std::string("'") + what + "' has the unknown value '" + text + "' (known: " + known + ")");
}

// Absent and null leave `out` alone, so a pass that names only a few states keeps the defaults of
// PassState for the others.
void ReadStateMember(const Value& object, const char* key, StateValue& out, const std::vector<std::string>& names) {
    if (const Value* v = Member(object, key); v && !v->IsNull()) out = ReadState(*v, key, names);
}
}  // namespace

// Writes the form with a "passes" list even when the shader was read from the one-text form, since
// DecodeShader stores that as a single pass.
std::string AssetEncoding::EncodeShader(const ShaderDesc& shader) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "name"), Text(w, shader.name);
    Key(w, "queue"), w.Int(shader.renderQueue);
    Key(w, "properties");
    w.StartArray();
    for (const auto& p : shader.properties) {
        w.StartObject();
        Key(w, "name"), Text(w, p.name);
        Key(w, "type"), Text(w, kKindNames[static_cast<size_t>(p.kind)]);
        // The shape follows the kind: a name for a texture, one number for a float, four for a
        // color or vector. DecodeShader expects the same shapes.
        Key(w, "default");
        if (p.kind == ShaderProperty::Kind::Texture) Text(w, p.texture);
        else if (p.kind == ShaderProperty::Kind::Float) w.Double(p.value[0]);
        else Numbers(w, p.value.begin(), p.value.end());
        w.EndObject();
    }
    w.EndArray();
    Key(w, "keywords");
    w.StartArray();
    for (const auto& k : shader.keywords) Text(w, k);
    w.EndArray();
    Key(w, "passes");
    w.StartArray();
    for (const auto& pass : shader.passes) {
        w.StartObject();
        Key(w, "name"), Text(w, pass.name);
        Key(w, "tag"), Text(w, pass.tag);
        // Empty stage texts are left out; String gives them back as empty on reading.
        if (!pass.source.empty()) Key(w, "source"), Text(w, pass.source);
        if (!pass.vertex.empty()) Key(w, "vertex"), Text(w, pass.vertex);
        if (!pass.fragment.empty()) Key(w, "fragment"), Text(w, pass.fragment);
        const PassState& s = pass.state;
        Key(w, "blend");
        // Blending that is on is written with all four factors in the order source color,
        // destination color, source alpha, destination alpha, although DecodeShader also takes
        // two.
        if (!s.blend) Text(w, "Off");
        else {
            w.StartArray();
            for (const StateValue* v : {&s.srcColor, &s.dstColor, &s.srcAlpha, &s.dstAlpha}) {
                if (!v->property.empty()) Text(w, "[" + v->property + "]");
                else Text(w, kBlendNames[static_cast<size_t>(v->value)]);
            }
            w.EndArray();
        }
        WriteState(w, "cull", s.cull, kCullNames);
        WriteState(w, "zTest", s.zTest, kCompareNames);
        WriteState(w, "zWrite", s.zWrite, kOnOff);
        WriteState(w, "colorMask", s.colorMask, {});
        // On reading, the mere presence of this object turns the stencil test on, so a disabled
        // one must not be written.
        if (s.stencil.enabled) {
            Key(w, "stencil");
            w.StartObject();
            WriteState(w, "ref", s.stencil.ref, {});
            WriteState(w, "readMask", s.stencil.readMask, {});
            WriteState(w, "writeMask", s.stencil.writeMask, {});
            WriteState(w, "comp", s.stencil.comp, kCompareNames);
            WriteState(w, "pass", s.stencil.pass, kStencilOpNames);
            WriteState(w, "fail", s.stencil.fail, kStencilOpNames);
            WriteState(w, "zFail", s.stencil.zFail, kStencilOpNames);
            w.EndObject();
        }
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return buffer.GetString();
}

// "texture" is a name here, whereas a sprite inside an atlas stores an index under the same key.
// The sprite's own name is not written.
std::string AssetEncoding::EncodeSprite(const SpriteDesc& sprite) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "texture"), Text(w, sprite.texture);
    WriteSpriteBody(w, sprite);
    w.EndObject();
    return buffer.GetString();
}

// Sprites refer to textures by position in "textures", so that list has to keep its order.
std::string AssetEncoding::EncodeAtlas(const AtlasDesc& atlas) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "textures");
    w.StartArray();
    for (const auto& t : atlas.textures) Text(w, t);
    w.EndArray();
    Key(w, "sprites");
    w.StartArray();
    for (const auto& sprite : atlas.sprites) {
        w.StartObject();
        Key(w, "name"), Text(w, sprite.name);
        Key(w, "texture"), w.Int(sprite.textureIndex);
        WriteSpriteBody(w, sprite);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return buffer.GetString();
}

// `root` is reset only after the text has parsed: invalid JSON leaves it untouched, while an error
// in a node leaves it partly filled. Use it only when the result is true.
bool AssetEncoding::DecodeTemplate(std::string_view json, TemplateNode* root, std::string* error) {
    rapidjson::Document doc;
    if (!Parse(json, doc, error)) return false;
    *root = TemplateNode{};
    return Guard(error, [&] { ReadNode(doc, *root, 1); });
}

// A text without "roots" gives an empty list and true. Every root starts at depth 1, so the depth
// limit applies to each tree separately.
bool AssetEncoding::DecodeScene(std::string_view json, std::vector<TemplateNode>* roots, std::string* error) {
    rapidjson::Document doc;
    if (!Parse(json, doc, error)) return false;
    roots->clear();
    return Guard(error, [&] {
        static const Value kEmptyArray(rapidjson::kArrayType);
        for (const auto& node : ArrayMember(doc, "roots", kEmptyArray).GetArray()) {
            roots->emplace_back();
            ReadNode(node, roots->back(), 1);
        }
    });
}

// Returns null on failure; the material is filled step by step, and a half-filled one is dropped.
std::shared_ptr<Material> AssetEncoding::DecodeMaterial(std::string_view json, std::string name, std::string* error) {
    rapidjson::Document doc;
    if (!Parse(json, doc, error)) return nullptr;
    std::shared_ptr<Material> material;
    bool ok = Guard(error, [&] {
        static const Value kEmptyObject(rapidjson::kObjectType);
        // Created inside Guard because reading "shader" can throw.
        material = std::make_shared<Material>(std::move(name), String(doc, "shader"));
        // The property name doubles as the name in the message, for example: 'glow' is not a
        // number.
        for (const auto& m : ObjectMember(doc, "floats", kEmptyObject).GetObject())
            material->SetFloat(m.name.GetString(), Float(m.value, m.name.GetString()));
        for (const auto& m : ObjectMember(doc, "colors", kEmptyObject).GetObject()) {
            auto c = FloatsOf<4>(m.value, m.name.GetString());
            material->SetColor(m.name.GetString(), Color{c[0], c[1], c[2], c[3]});
        }
        for (const auto& m : ObjectMember(doc, "vectors", kEmptyObject).GetObject())
            material->SetVector(m.name.GetString(), FloatsOf<4>(m.value, m.name.GetString()));
        for (const auto& m : ObjectMember(doc, "textures", kEmptyObject).GetObject()) {
            if (!m.value.IsString()) Bad(std::string("texture property '") + m.name.GetString() + "' is not a path");
            material->SetTexturePath(m.name.GetString(), std::string(m.value.GetString(), m.value.GetStringLength()));
        }
        static const Value kEmptyArray(rapidjson::kArrayType);
        for (const auto& k : ArrayMember(doc, "keywords", kEmptyArray).GetArray()) {
            if (!k.IsString() || k.GetStringLength() == 0) Bad("a keyword is not a non-empty text");
            material->EnableKeyword(std::string(k.GetString(), k.GetStringLength()));
        }
        int queue = Int(doc, "queue", Material::kQueueFromShader);
        // kQueueFromShader is both the default and the lower bound, so an absent queue passes;
        // 5000 is still valid and 5001 is not.
        if (queue < Material::kQueueFromShader || queue > 5000) Bad("'queue' must be -1 (from the shader) or lie in 0..5000");
        material->SetRenderQueue(queue);
    });
    return ok ? material : nullptr;
}

// Takes two forms: a "passes" list, or one top-level "source" that becomes a single pass.
// Properties and keywords are read before the forms part, so they work in both.
bool AssetEncoding::DecodeShader(std::string_view json, ShaderDesc* shader, std::string* error) {
    rapidjson::Document doc;
    if (!Parse(json, doc, error)) return false;
    *shader = ShaderDesc{};
    return Guard(error, [&] {
        static const Value kEmptyArray(rapidjson::kArrayType);
        shader->name = String(doc, "name");
        if (shader->name.empty()) Bad("shader has no name");
        shader->renderQueue = Int(doc, "queue", 2000);
        if (shader->renderQueue < 0 || shader->renderQueue > 5000) Bad("'queue' must lie in 0..5000");
        for (const auto& p : ArrayMember(doc, "properties", kEmptyArray).GetArray()) {
            if (!p.IsObject()) Bad("a shader property is not an object");
            ShaderProperty prop;
            prop.name = String(p, "name");
            if (prop.name.empty()) Bad("a shader property has no name");
            std::string kind = String(p, "type", "float");
            auto k = std::find(kKindNames.begin(), kKindNames.end(), kind);
            if (k == kKindNames.end()) Bad("property '" + prop.name + "' has the unknown type '" + kind + "'");
            prop.kind = static_cast<ShaderProperty::Kind>(k - kKindNames.begin());
            const Value* def = Member(p, "default");
            // Without a default the property keeps that of ShaderProperty, except for a color,
            // which becomes opaque white in the last branch.
            if (def && !def->IsNull()) {
                if (prop.kind == ShaderProperty::Kind::Texture) {
                    prop.texture = String(p, "default");
                    if (prop.texture != "white" && prop.texture != "black" && prop.texture != "gray")
                        Bad("texture property '" + prop.name + "' defaults to '" + prop.texture +
                            "' (known: white, black, gray)");
                } else if (prop.kind == ShaderProperty::Kind::Float) {
                    // A float uses the first of the four components; the others stay as
                    // ShaderProperty set them.
                    prop.value[0] = Float(*def, prop.name.c_str());
                } else {
                    prop.value = FloatsOf<4>(*def, prop.name.c_str());
                }
            } else if (prop.kind == ShaderProperty::Kind::Color) {
                prop.value = {1, 1, 1, 1};
            }
            shader->properties.push_back(std::move(prop));
        }
        for (const auto& k : ArrayMember(doc, "keywords", kEmptyArray).GetArray()) {
            if (!k.IsString() || k.GetStringLength() == 0) Bad("a keyword is not a non-empty text");
            shader->keywords.emplace_back(k.GetString(), k.GetStringLength());
        }
        // Missing or null selects the one-text form, while an empty list is an error, so a decoded
        // shader has at least one pass.
        const Value* passes = Member(doc, "passes");
        if (!passes || passes->IsNull()) {
            // The one-text form: both stages in "source".
            ShaderPass pass;
            pass.source = String(doc, "source");
            shader->passes.push_back(std::move(pass));
            // Leaves the lambda, not DecodeShader; Guard then reports success.
            return;
        }
        if (!passes->IsArray() || passes->Empty()) Bad("'passes' is not a non-empty array");
        for (const auto& p : passes->GetArray()) {
            if (!p.IsObject()) Bad("a pass is not an object");
            ShaderPass pass;
            pass.name = String(p, "name");
            pass.tag = String(p, "tag");
            pass.source = String(p, "source");
            pass.vertex = String(p, "vertex");
            pass.fragment = String(p, "fragment");
            // "source" holds both stages, so it is enough alone; without it a pass that gives only
            // one stage is refused.
            if (pass.source.empty() && (pass.vertex.empty() || pass.fragment.empty()))
                Bad("pass '" + pass.name + "' needs 'source', or both 'vertex' and 'fragment'");
            PassState& st = pass.state;
            if (const Value* blend = Member(p, "blend"); blend && !blend->IsNull()) {
                // Only this exact text switches blending off; another text fails the list test
                // below.
                if (blend->IsString() && std::string_view(blend->GetString()) == "Off") {
                    st.blend = false;
                } else {
                    if (!blend->IsArray() || (blend->Size() != 2 && blend->Size() != 4))
                        Bad("'blend' is \"Off\" or 2 or 4 factors");
                    st.blend = true;
                    st.srcColor = ReadState((*blend)[0], "blend", kBlendNames);
                    st.dstColor = ReadState((*blend)[1], "blend", kBlendNames);
                    // Two factors serve color and alpha alike: "SrcAlpha" and "OneMinusSrcAlpha"
                    // give 4 and 5 for both pairs. The color factors therefore have to be read
                    // first.
                    st.srcAlpha = blend->Size() == 4 ? ReadState((*blend)[2], "blend", kBlendNames) : st.srcColor;
                    st.dstAlpha = blend->Size() == 4 ? ReadState((*blend)[3], "blend", kBlendNames) : st.dstColor;
                }
            }
            ReadStateMember(p, "cull", st.cull, kCullNames);
            ReadStateMember(p, "zTest", st.zTest, kCompareNames);
            ReadStateMember(p, "zWrite", st.zWrite, kOnOff);
            ReadStateMember(p, "colorMask", st.colorMask, {});
            // An empty object is enough to enable the test with the defaults of PassState.
            if (const Value* stencil = Member(p, "stencil"); stencil && !stencil->IsNull()) {
                if (!stencil->IsObject()) Bad("'stencil' is not an object");
                st.stencil.enabled = true;
                ReadStateMember(*stencil, "ref", st.stencil.ref, {});
                ReadStateMember(*stencil, "readMask", st.stencil.readMask, {});
                ReadStateMember(*stencil, "writeMask", st.stencil.writeMask, {});
                ReadStateMember(*stencil, "comp", st.stencil.comp, kCompareNames);
                ReadStateMember(*stencil, "pass", st.stencil.pass, kStencilOpNames);
                ReadStateMember(*stencil, "fail", st.stencil.fail, kStencilOpNames);
                ReadStateMember(*stencil, "zFail", st.stencil.zFail, kStencilOpNames);
            }
            shader->passes.push_back(std::move(pass));
        }
    });
}

// A sprite on its own has to name its texture, as there is no list with a default index as in an
// atlas.
bool AssetEncoding::DecodeSprite(std::string_view json, SpriteDesc* sprite, std::string* error) {
    rapidjson::Document doc;
    if (!Parse(json, doc, error)) return false;
    *sprite = SpriteDesc{};
    return Guard(error, [&] {
        sprite->texture = String(doc, "texture");
        if (sprite->texture.empty()) Bad("sprite names no texture");
        ReadSpriteBody(doc, *sprite);
    });
}

bool AssetEncoding::DecodeAtlas(std::string_view json, AtlasDesc* atlas, std::string* error) {
    rapidjson::Document doc;
    if (!Parse(json, doc, error)) return false;
    *atlas = AtlasDesc{};
    return Guard(error, [&] {
        static const Value kEmptyArray(rapidjson::kArrayType);
        // The names have to be read before the sprites, whose indices are checked against their
        // count.
        for (const auto& t : ArrayMember(doc, "textures", kEmptyArray).GetArray()) {
            if (!t.IsString()) Bad("an atlas texture is not a name");
            atlas->textures.emplace_back(t.GetString(), t.GetStringLength());
        }
        std::set<std::string> names;
        for (const auto& s : ArrayMember(doc, "sprites", kEmptyArray).GetArray()) {
            if (!s.IsObject()) Bad("an atlas sprite is not a JSON object");
            SpriteDesc sprite;
            sprite.name = String(s, "name");
            sprite.textureIndex = Int(s, "texture", 0);
            // With two textures, 0 and 1 are valid. An atlas without textures can hold no sprite,
            // as even the default index 0 fails.
            if (sprite.textureIndex < 0 || sprite.textureIndex >= static_cast<int>(atlas->textures.size()))
                Bad("sprite '" + sprite.name + "' refers to texture " + std::to_string(sprite.textureIndex) +
                    " of " + std::to_string(atlas->textures.size()));
            // A missing name is an empty text, so a second nameless sprite counts as a duplicate.
            if (!names.insert(sprite.name).second) Bad("duplicate sprite name '" + sprite.name + "'");
            ReadSpriteBody(s, sprite);
            atlas->sprites.push_back(std::move(sprite));
        }
    });
}

std::string AssetEncoding::EncodeBitmapFont(const BitmapFontDesc& font) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "texture"), Text(w, font.texture);
    Key(w, "size"), w.Int(font.size);
    Key(w, "lineHeight"), w.Double(font.lineHeight);
    Key(w, "ascender"), w.Double(font.ascender);
    Key(w, "glyphs");
    w.StartArray();
    for (const auto& g : font.glyphs) {
        w.StartObject();
        // Characters are written as numbers, one of the two forms ReadGlyph accepts.
        Key(w, "code"), w.Uint(static_cast<unsigned>(g.codepoint));
        Key(w, "rect");
        // Written as integers by hand, because Numbers would turn 3 into 3.0, which PixelInt
        // refuses.
        w.StartArray();
        for (int v : {g.x, g.y, g.width, g.height}) w.Int(v);
        w.EndArray();
        const float offset[] = {g.offsetX, g.offsetY};
        Key(w, "offset"), Numbers(w, std::begin(offset), std::end(offset));
        Key(w, "advance"), w.Double(g.advance);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return buffer.GetString();
}

// Looks only at the first byte after JSON white space, so true does not promise that the text
// decodes. Empty or blank input gives false.
bool AssetEncoding::IsBitmapFontSource(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    return i < bytes.size() && bytes[i] == '{';
}

// Texture, size, lineHeight, ascender and at least one glyph are required. `font` is filled in
// place and is complete only when the result is true.
bool AssetEncoding::DecodeBitmapFont(std::string_view json, BitmapFontDesc* font, std::string* error) {
    rapidjson::Document doc;
    if (!Parse(json, doc, error)) return false;
    *font = BitmapFontDesc{};
    return Guard(error, [&] {
        font->texture = String(doc, "texture");
        if (font->texture.empty()) Bad("bitmap font names no texture");
        const Value* size = Member(doc, "size");
        // The tests run from left to right, so GetInt is reached only for an int; 32.0 is a double
        // and fails.
        if (!size || !size->IsInt() || size->GetInt() < 1 || size->GetInt() > kMaxBitmapFontSize)
            Bad("'size' must be a whole number of pixels from 1 to " + std::to_string(kMaxBitmapFontSize));
        font->size = size->GetInt();
        const Value* lineHeight = Member(doc, "lineHeight");
        if (!lineHeight) Bad("'lineHeight' is missing");
        font->lineHeight = Float(*lineHeight, "lineHeight");
        if (font->lineHeight <= 0) Bad("'lineHeight' must be above 0");
        const Value* ascender = Member(doc, "ascender");
        if (!ascender) Bad("'ascender' is missing");
        font->ascender = Float(*ascender, "ascender");
        if (font->ascender < 0) Bad("'ascender' is negative");
        const Value* glyphs = Member(doc, "glyphs");
        if (!glyphs || !glyphs->IsArray()) Bad("'glyphs' is missing or not a list");
        if (glyphs->Empty()) Bad("'glyphs' is empty");
        // Comes before the loop, so the limit also bounds the work and the size of `seen`.
        if (glyphs->Size() > kMaxBitmapGlyphs) Bad("more than " + std::to_string(kMaxBitmapGlyphs) + " glyphs");
        std::set<char32_t> seen;
        for (const auto& g : glyphs->GetArray()) {
            BitmapGlyphDesc glyph = ReadGlyph(g);
            // Compares code points, so a glyph given as the char A and one given as code 65
            // collide.
            if (!seen.insert(glyph.codepoint).second) Bad("glyph " + CodepointName(glyph.codepoint) + " is listed twice");
            font->glyphs.push_back(glyph);
        }
    });
}

// A separate step after decoding, since the JSON names the texture but not its size. It stops at
// the first glyph that does not fit; `error` may be null.
bool AssetEncoding::BitmapFontFitsTexture(const BitmapFontDesc& font, int textureWidth, int textureHeight,
                                          std::string* error) {
    for (const auto& g : font.glyphs) {
        // Touching the edge is allowed: in a texture 256 wide, x = 250 with width 6 fits and width
        // 7 does not. The sum is taken in 64 bits, so it cannot overflow for a description that
        // did not pass through PixelInt.
        if (int64_t(g.x) + g.width <= textureWidth && int64_t(g.y) + g.height <= textureHeight) continue;
        if (error)
            *error = "glyph " + CodepointName(g.codepoint) + " rect [" + std::to_string(g.x) + ", " + std::to_string(g.y) +
                     ", " + std::to_string(g.width) + ", " + std::to_string(g.height) + "] leaves the " +
                     std::to_string(textureWidth) + "x" + std::to_string(textureHeight) + " texture '" + font.texture + "'";
        return false;
    }
    return true;
}

}  // namespace engine

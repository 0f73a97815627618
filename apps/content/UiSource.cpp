/*
 * Converts readable UI source JSON into template JSON by walking the tree of nodes. Node reads one
 * object, passes its rectangle to Rect and its component bodies to Component, and calls itself for
 * the children; Component converts each field value through Field. The finished tree of engine
 * structures is encoded in one go at the end. The helpers report mistakes by throwing SourceError
 * with a path that grows on the way down, and UiSourceToTemplate catches it and returns an empty
 * string with the message.
 */
#include "apps/content/UiSource.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <map>
#include <stdexcept>
#include <vector>

#include "engine/core/Layers.h"
#include "engine/packs/AssetEncoding.h"

namespace content {

namespace {

// A type of its own lets the final catch take mistakes in the source only; other exceptions, such
// as running out of memory, pass through.
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Value = rapidjson::Value;

// Enumerations written by name, per field; the numbers are the engine's.
const std::map<std::string, std::map<std::string, int64_t>>& Enums() {
    // The outer key is the field name alone, without the component type, so a word given for
    // "type" is looked up here in whichever component it stands. The numbers need not be
    // consecutive: "filled" is 3 and no name maps to 2.
    static const std::map<std::string, std::map<std::string, int64_t>> table = {
        {"type", {{"simple", 0}, {"sliced", 1}, {"filled", 3}}},
        {"fillMethod", {{"horizontal", 0}, {"vertical", 1}, {"radial90", 2}, {"radial180", 3}, {"radial360", 4}}},
        {"alignment",
         {{"upper-left", 0}, {"upper-center", 1}, {"upper-right", 2}, {"middle-left", 3}, {"middle-center", 4}, {"middle-right", 5},
          {"lower-left", 6}, {"lower-center", 7}, {"lower-right", 8}}},
        {"fontStyle", {{"normal", 0}, {"bold", 1}, {"italic", 2}, {"bold-italic", 3}}},
        {"horizontalOverflow", {{"wrap", 0}, {"overflow", 1}}},
        {"verticalOverflow", {{"truncate", 0}, {"overflow", 1}}},
        {"movementType", {{"unrestricted", 0}, {"elastic", 1}, {"clamped", 2}}},
        {"renderMode", {{"overlay", 0}, {"camera", 1}, {"world", 2}}},
        {"uiScaleMode", {{"constant-pixel-size", 0}, {"scale-with-screen-size", 1}, {"constant-physical-size", 2}}},
        {"screenMatchMode", {{"match-width-or-height", 0}, {"expand", 1}, {"shrink", 2}}},
        {"transition", {{"none", 0}, {"color-tint", 1}}},
        {"direction", {{"left-to-right", 0}, {"right-to-left", 1}, {"bottom-to-top", 2}, {"top-to-bottom", 3}}},
    };
    return table;
}

// Anchor presets: min x, min y, max x, max y.
const std::map<std::string, std::vector<double>>& AnchorPresets() {
    // The order within a row must match the way Rect splits it: the first two numbers are the
    // minimum corner, the last two the maximum. A y of 1 is the top edge.
    static const std::map<std::string, std::vector<double>> table = {
        {"center", {.5, .5, .5, .5}},      {"top-left", {0, 1, 0, 1}},     {"top", {.5, 1, .5, 1}},
        {"top-right", {1, 1, 1, 1}},       {"left", {0, .5, 0, .5}},       {"right", {1, .5, 1, .5}},
        {"bottom-left", {0, 0, 0, 0}},     {"bottom", {.5, 0, .5, 0}},     {"bottom-right", {1, 0, 1, 0}},
        {"stretch", {0, 0, 1, 1}},         {"stretch-top", {0, 1, 1, 1}},  {"stretch-bottom", {0, 0, 1, 0}},
        {"stretch-left", {0, 0, 0, 1}},    {"stretch-right", {1, 0, 1, 1}}, {"stretch-horizontal", {0, .5, 1, .5}},
        {"stretch-vertical", {.5, 0, .5, 1}},
    };
    return table;
}

// Returns exactly count values or throws, so callers can index the result without checking its
// size. Integers are accepted and widened to double.
std::vector<double> Numbers(const Value& v, size_t count, const std::string& where) {
    if (!v.IsArray() || v.Size() != count) throw SourceError(where + ": expected " + std::to_string(count) + " numbers");
    std::vector<double> out;
    for (auto& n : v.GetArray()) {
        if (!n.IsNumber()) throw SourceError(where + ": expected " + std::to_string(count) + " numbers");
        out.push_back(n.GetDouble());
    }
    return out;
}

// Gives -1 for anything that is not a hex digit. The cast matters because tolower is undefined for
// negative char values.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "#rrggbb" or "#rrggbbaa".
std::vector<double> HexColor(const std::string& s, const std::string& where) {
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') throw SourceError(where + ": a colour is \"#rrggbb\" or \"#rrggbbaa\"");
    std::vector<double> out;
    // The two allowed lengths leave 6 or 8 digits, so s[i + 1] stays inside the text. "#ff8000"
    // gives 1, 128 / 255 = 0.502 and 0.
    for (size_t i = 1; i < s.size(); i += 2) {
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) throw SourceError(where + ": \"" + s + "\" is not a hex colour");
        out.push_back((hi * 16 + lo) / 255.0);
    }
    // Without an alpha pair the colour is opaque, so the result has four values in both forms.
    if (out.size() == 3) out.push_back(1);
    return out;
}

// Matches "color" itself and longer names ending in "Color", such as "normalColor". The size test
// comes first so that the subtraction cannot wrap around on a short name.
bool IsColorField(const std::string& name) {
    return name == "color" || (name.size() > 5 && name.compare(name.size() - 5, 5, "Color") == 0);
}

// The field name matters only for texts; other values are converted by their JSON type alone. Null
// becomes the empty alternative rather than an error.
engine::FieldValue Field(const std::string& name, const Value& v, const std::string& where) {
    if (v.IsNull()) return std::monostate{};
    if (v.IsBool()) return v.GetBool();
    // Must come before the general number test, which is also true for integers: 5 stays an
    // integer while 5.0 becomes a double.
    if (v.IsInt64()) return v.GetInt64();
    if (v.IsNumber()) return v.GetDouble();
    if (v.IsString()) {
        std::string s(v.GetString(), v.GetStringLength());
        // Only a leading # makes a text a colour here; other texts in a colour field go on to the
        // steps below.
        if (IsColorField(name) && !s.empty() && s[0] == '#') return HexColor(s, where);
        // In a field the table knows, a text must match one of its names exactly, case included:
        // "sliced" for "type" gives 1. A field outside the table keeps its text as it is.
        if (auto e = Enums().find(name); e != Enums().end()) {
            auto it = e->second.find(s);
            if (it == e->second.end()) {
                std::string names;
                for (auto& [k, n] : e->second) names += (names.empty() ? "" : ", ") + k;
                throw SourceError(where + ": \"" + s + "\" is not one of " + names);
            }
            return it->second;
        }
        return s;
    }
    if (v.IsArray()) {
        // An empty list has no first element to show its kind, so it is taken as a list of
        // numbers. Returning here also protects the v[0] below.
        if (v.Empty()) return std::vector<double>{};
        // The first element decides the kind of the whole list, and the rest must agree: [1, "a"]
        // fails in Numbers, ["a", 1] in the loop below.
        if (v[0].IsNumber()) return Numbers(v, v.Size(), where);
        std::vector<std::string> texts;
        for (auto& e : v.GetArray()) {
            if (!e.IsString()) throw SourceError(where + ": a list holds only numbers or only texts");
            texts.emplace_back(e.GetString(), e.GetStringLength());
        }
        return texts;
    }
    if (v.IsObject() && v.HasMember("keys")) {
        // A curve: the same object form the template keeps, checked by the same reader.
        rapidjson::StringBuffer text;
        // DecodeCurve takes text, so the parsed value is written out as JSON again first.
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        v.Accept(writer);
        engine::CurveField curve;
        std::string error;
        if (!engine::AssetEncoding::DecodeCurve(text.GetString(), &curve, &error)) throw SourceError(where + ": " + error);
        return curve;
    }
    throw SourceError(where + ": nested objects are not field values (except curves, which have \"keys\")");
}

// listed tells the two spellings apart. In a "components" list the body carries its own type under
// "component", which must not become a field; in a named member that key is a field like others.
// "enabled" goes to the component itself, not into its fields.
engine::ComponentData Component(const std::string& type, const Value& body, const std::string& where, bool listed) {
    engine::ComponentData c;
    c.type = type;
    if (!body.IsObject()) throw SourceError(where + ": a component is an object of fields ({} for none)");
    for (auto& m : body.GetObject()) {
        std::string key(m.name.GetString(), m.name.GetStringLength());
        if (listed && key == "component") continue;
        if (key == "enabled") {
            if (!m.value.IsBool()) throw SourceError(where + ".enabled: expected true or false");
            c.enabled = m.value.GetBool();
            continue;
        }
        c.fields.values[key] = Field(key, m.value, where + "." + key);
    }
    return c;
}

// Translates the short names to the field names of UiRect. Members left out are not written, so no
// default is invented here. Unlike Component, it refuses a name it does not know.
engine::ComponentData Rect(const Value& v, const std::string& where) {
    if (!v.IsObject()) throw SourceError(where + ": expected an object");
    engine::ComponentData c;
    c.type = "UiRect";
    for (auto& m : v.GetObject()) {
        std::string key(m.name.GetString(), m.name.GetStringLength());
        std::string at = where + "." + key;
        if (key == "anchors") {
            std::vector<double> a;
            if (m.value.IsString()) {
                auto it = AnchorPresets().find(m.value.GetString());
                if (it == AnchorPresets().end()) throw SourceError(at + ": unknown anchor preset \"" + std::string(m.value.GetString()) + "\"");
                a = it->second;
            } else {
                a = Numbers(m.value, 4, at);
            }
            // Presets and written lists meet here. "stretch-top" is 0, 1, 1, 1 and so gives
            // anchorMin (0, 1) and anchorMax (1, 1): full width along the top edge.
            c.fields.values["anchorMin"] = std::vector<double>{a[0], a[1]};
            c.fields.values["anchorMax"] = std::vector<double>{a[2], a[3]};
        } else if (key == "pivot") {
            c.fields.values["pivot"] = Numbers(m.value, 2, at);
        } else if (key == "size") {
            c.fields.values["sizeDelta"] = Numbers(m.value, 2, at);
        } else if (key == "pos") {
            c.fields.values["anchoredPosition"] = Numbers(m.value, 2, at);
        } else {
            throw SourceError(at + ": a rect has anchors, pivot, size and pos");
        }
    }
    return c;
}

// The root has depth 0 and a node exactly at the limit is still accepted. Testing before
// descending bounds the recursion.
engine::TemplateNode Node(const Value& v, const std::string& where, int depth) {
    if (depth > engine::AssetEncoding::kMaxTemplateDepth) throw SourceError(where + ": nested too deeply");
    if (!v.IsObject()) throw SourceError(where + ": a node is an object");
    engine::TemplateNode n;
    // The name is fetched ahead of the loop so that errors can carry it wherever "name" stands in
    // the object.
    if (!v.HasMember("name") || !v["name"].IsString()) throw SourceError(where + ": every node needs a \"name\"");
    n.name = v["name"].GetString();
    // A child "hp" of the root "hud" gets "/hud/hp", and a mistake in its layer is reported at
    // "/hud/hp:layer".
    std::string here = where + "/" + n.name;
    for (auto& m : v.GetObject()) {
        std::string key(m.name.GetString(), m.name.GetStringLength());
        std::string at = here + ":" + key;
        if (key == "name") continue;
        if (key == "active") {
            if (!m.value.IsBool()) throw SourceError(at + ": expected true or false");
            n.active = m.value.GetBool();
        } else if (key == "layer") {
            if (m.value.IsString()) {
                // Names are resolved while converting, so the template holds only the number, and
                // the layer names must be set up before this runs.
                n.layer = engine::Layers::NameToLayer(m.value.GetString());
                if (n.layer < 0) throw SourceError(at + ": no layer is named \"" + std::string(m.value.GetString()) + "\" (see the settings' layers)");
            } else if (m.value.IsInt() && m.value.GetInt() >= 0 && m.value.GetInt() < engine::Layers::kCount) {
                n.layer = m.value.GetInt();
            } else {
                throw SourceError(at + ": expected a layer number from 0 to 31 or a layer name");
            }
        } else if (key == "tag") {
            if (!m.value.IsString()) throw SourceError(at + ": expected a text");
            n.tag = m.value.GetString();
        } else if (key == "scale") {
            auto s = Numbers(m.value, 3, at);
            n.localScale = {float(s[0]), float(s[1]), float(s[2])};
        } else if (key == "rotation") {
            auto r = Numbers(m.value, 3, at);  // Euler degrees
            n.localRotation = engine::Quaternion::Euler(float(r[0]), float(r[1]), float(r[2]));
        } else if (key == "rect") {
            // Inserting at the front puts the rectangle ahead of components that were read
            // earlier, so its place in the source does not matter.
            n.components.insert(n.components.begin(), Rect(m.value, at));
        } else if (key == "components") {
            if (!m.value.IsArray()) throw SourceError(at + ": expected a list of components");
            for (auto& c : m.value.GetArray()) {
                if (!c.IsObject() || !c.HasMember("component") || !c["component"].IsString())
                    throw SourceError(at + ": each entry needs a \"component\" naming its type");
                std::string type = c["component"].GetString();
                // Listed and named components go into the same vector in the order they are
                // written.
                n.components.push_back(Component(type, c, at + "." + type, true));
            }
        } else if (key == "children") {
            if (!m.value.IsArray()) throw SourceError(at + ": expected a list of nodes");
            // The child gets the node path without the ":children" suffix, so paths consist of
            // node names only.
            for (auto& c : m.value.GetArray()) n.children.push_back(Node(c, here, depth + 1));
        } else if (!key.empty() && std::isupper(static_cast<unsigned char>(key[0]))) {
            // Lowercase names are kept for the node's own members. A misspelling such as
            // "childern" thus ends in the error below instead of becoming a component type.
            n.components.push_back(Component(key, m.value, at, false));
        } else {
            throw SourceError(at + ": unknown member (components start with a capital letter)");
        }
    }
    return n;
}

}  // namespace

// Callers recognise failure by the empty result; error is not cleared on success.
std::string UiSourceToTemplate(const std::string& source, std::string* error) {
    rapidjson::Document doc;
    doc.Parse(source.c_str(), source.size());
    // Broken JSON has no nodes to name yet, so the position is given in bytes.
    if (doc.HasParseError()) {
        *error = std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) + " at byte " +
                 std::to_string(doc.GetErrorOffset());
        return {};
    }
    try {
        return engine::AssetEncoding::EncodeTemplate(Node(doc, "", 0));
    } catch (const SourceError& e) {
        *error = e.what();
        return {};
    }
}

}  // namespace content

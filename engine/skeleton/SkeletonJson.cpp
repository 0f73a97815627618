/*
 * Turns the JSON source of a skeleton into a SkeletonDesc, through two entry points that parse the
 * text independently: one takes only the atlas section, the other reads the rest against pages and
 * regions that its caller passes in. Typed lookups go through a Reader, which keeps the first
 * failure together with its location. SourceReader fills the description section by section and
 * records name-to-index maps as it goes. Later sections resolve names through those maps, so the
 * order of the sections is part of the logic. The finished description has to pass
 * ValidateSkeleton before it is handed to the caller.
 */
#include "engine/skeleton/SkeletonJson.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace engine {
namespace {

using Value = rapidjson::Value;

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }

// Reads members with a location for every complaint. The first failure sticks.
class Reader {
public:
    // Doubles as the state flag: an empty string means no failure so far, so a message passed to
    // Fail must not be empty.
    std::string error;
    bool ok() const { return error.empty(); }
    // Returns false whatever happens, so a caller can report and leave in one statement. Only the
    // first message is kept, which lets an outer step add a general complaint without hiding the
    // precise one from an inner step. An empty `where` gives the message without a prefix.
    bool Fail(const std::string& where, const std::string& what) {
        if (error.empty()) error = where.empty() ? what : where + ": " + what;
        return false;
    }

    // Null means the member is absent. A member holding JSON null is present and comes back as a
    // pointer, so the typed readers below refuse it for its type. The pointer leads into the
    // document and is good only while that lives. `obj` must be an object, as rapidjson requires
    // for member lookups.
    const Value* Member(const Value& obj, const char* key) {
        auto it = obj.FindMember(key);
        return it == obj.MemberEnd() ? nullptr : &it->value;
    }
    // A missing member counts as success and leaves *out alone, so the value the caller put there
    // beforehand is the default: a bone without "scaleX" keeps 1. Int, Bool, String and ColorOf
    // follow the same rule, and a caller that needs the member must check for it separately. NaN
    // and Infinity count as numbers here.
    bool Number(const Value& obj, const char* key, const std::string& where, float* out) {
        const Value* v = Member(obj, key);
        if (!v) return true;
        if (!v->IsNumber()) return Fail(where, Quote(key) + " must be a number");
        *out = static_cast<float>(v->GetDouble());
        return true;
    }
    // Both bounds are inclusive, and *out changes only when the value is accepted. rapidjson
    // stores 16.0 as a double, so it is refused even though its value is whole; the source has to
    // say 16.
    bool Int(const Value& obj, const char* key, const std::string& where, int* out, int lo, int hi) {
        const Value* v = Member(obj, key);
        if (!v) return true;
        if (!v->IsInt()) return Fail(where, Quote(key) + " must be a whole number");
        if (v->GetInt() < lo || v->GetInt() > hi)
            return Fail(where, Quote(key) + " must lie in " + std::to_string(lo) + ".." + std::to_string(hi));
        *out = v->GetInt();
        return true;
    }
    bool Bool(const Value& obj, const char* key, const std::string& where, bool* out) {
        const Value* v = Member(obj, key);
        if (!v) return true;
        if (!v->IsBool()) return Fail(where, Quote(key) + " must be true or false");
        *out = v->GetBool();
        return true;
    }
    bool String(const Value& obj, const char* key, const std::string& where, std::string* out) {
        const Value* v = Member(obj, key);
        if (!v) return true;
        if (!v->IsString()) return Fail(where, Quote(key) + " must be a string");
        // Copied by length, because a JSON string may contain a zero character, which would end a
        // copy made from the bare pointer.
        out->assign(v->GetString(), v->GetStringLength());
        return true;
    }
    // Alpha is optional and starts at 1, so [0.5, 0, 0] becomes (0.5, 0, 0, 1). The components are
    // gathered locally first, so a bad one leaves *out as it was.
    bool ColorOf(const Value& obj, const char* key, const std::string& where, Color* out) {
        const Value* v = Member(obj, key);
        if (!v) return true;
        if (!v->IsArray() || (v->Size() != 3 && v->Size() != 4)) return Fail(where, Quote(key) + " must be [r, g, b] or [r, g, b, a]");
        float c[4] = {1, 1, 1, 1};
        for (rapidjson::SizeType i = 0; i < v->Size(); ++i) {
            if (!(*v)[i].IsNumber()) return Fail(where, Quote(key) + " must hold numbers");
            c[i] = static_cast<float>((*v)[i].GetDouble());
        }
        *out = {c[0], c[1], c[2], c[3]};
        return true;
    }
    // Takes the value itself instead of a key, with `what` as its name in messages, because its
    // callers have already looked the member up to learn whether it exists. Numbers are appended,
    // so `out` should start empty; after a failure it holds those read before the bad element.
    bool Floats(const Value& v, const std::string& what, const std::string& where, std::vector<float>* out) {
        if (!v.IsArray()) return Fail(where, what + " must be an array of numbers");
        out->reserve(v.Size());
        for (const Value& x : v.GetArray()) {
            if (!x.IsNumber()) return Fail(where, what + " must be an array of numbers");
            out->push_back(static_cast<float>(x.GetDouble()));
        }
        return true;
    }
    // A null result has two meanings: the member is missing, which is fine, or it has the wrong
    // type, which has been recorded as a failure. Callers must look at ok() to tell them apart
    // before treating the section as absent. Array works the same way.
    const Value* Object(const Value& obj, const char* key, const std::string& where) {
        const Value* v = Member(obj, key);
        if (!v) return nullptr;
        if (!v->IsObject()) {
            Fail(where, Quote(key) + " must be an object");
            return nullptr;
        }
        return v;
    }
    const Value* Array(const Value& obj, const char* key, const std::string& where) {
        const Value* v = Member(obj, key);
        if (!v) return nullptr;
        if (!v->IsArray()) {
            Fail(where, Quote(key) + " must be an array");
            return nullptr;
        }
        return v;
    }
};

// Comments in the source are accepted too. The root must be an object because the readers look
// members up in it directly. The parser copies strings into the document, so `json` need not
// outlive this call, but the document must outlive the Value pointers taken from it.
bool Parse(std::string_view json, rapidjson::Document* doc, std::string* error) {
    // NaN and Infinity are read so that a key holding them is refused by name, not as bad JSON.
    doc->Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseCommentsFlag>(json.data(), json.size());
    if (doc->HasParseError()) {
        *error = std::string("not valid JSON: ") + rapidjson::GetParseError_En(doc->GetParseError()) + " at byte " +
                 std::to_string(doc->GetErrorOffset());
        return false;
    }
    if (!doc->IsObject()) {
        *error = "a skeleton source must be a JSON object";
        return false;
    }
    return true;
}

// Fills the SkeletonDesc it is given by reference, so the description and the Reader must outlive
// it. `d.regions` has to be complete before Run, since images look their regions up there. An
// instance serves for one Run, as its maps and the description only grow.
class SourceReader {
public:
    SourceReader(SkeletonDesc& d, Reader& r) : d(d), r(r) {}

    bool Run(const Value& root) {
        // The chain stops at the first step that fails. Parts need the bone map; image sets need
        // parts, and bones for mesh weights; setup images need the default set; animations need
        // bones, parts, image names and events; mixes need animations. The outcome is read from
        // the Reader, so a step must record a failure before it returns false.
        Bones(root) && Parts(root) && ImageSets(root) && PartImages() && Events(root) && Animations(root) && Mixes(root);
        return r.ok();
    }

private:
    SkeletonDesc& d;
    Reader& r;
    // Names to indices into the matching vector of `d`, except that `images` points into
    // d.imageNames, not at a particular ImageDesc. `bones` holds positions after reordering, which
    // may differ from the positions in the source.
    std::unordered_map<std::string, int32_t> bones, parts, images, events, animations, regions;
    std::vector<std::string> partImageNames;  // the setup image each part names, resolved after the sets

    static std::string Name(const Value& v) { return std::string(v.GetString(), v.GetStringLength()); }

    // Gives a name one index however many parts and sets define an image under it. With "head",
    // "arm", "head" in turn the results are 0, 1, 0. The index is the size of d.imageNames before
    // the push, so the map and the vector must grow together.
    int32_t ImageName(const std::string& name) {
        auto [it, added] = images.emplace(name, int32_t(d.imageNames.size()));
        if (added) d.imageNames.push_back(name);
        return it->second;
    }

    // Works in three passes: read the bones in source order, check that the parents exist, then
    // place them so that a parent precedes its children. A source listing hand (parent arm) and
    // then arm gives arm index 0 and hand index 1 with parent 0. A child may therefore be listed
    // before its parent.
    bool Bones(const Value& root) {
        const Value* list = r.Array(root, "bones", "");
        if (!r.ok()) return false;
        if (!list) return true;
        if (list->Size() > SkeletonLimits::kMaxBones) return r.Fail("", "too many bones");
        // The parent stays a name at this stage, since its final index is unknown until it has
        // been placed.
        struct Source {
            BoneDesc bone;
            std::string parent;
        };
        std::vector<Source> src;
        // Positions in `src`, not final indices. `place` walks the source with this map and writes
        // the final positions to the member `bones`; mixing the two up would attach children to
        // the wrong parents whenever the order changes.
        std::unordered_map<std::string, size_t> byName;
        for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
            const Value& b = (*list)[i];
            const std::string at = "bones[" + std::to_string(i) + "]";
            if (!b.IsObject()) return r.Fail(at, "a bone must be an object");
            Source s;
            if (!r.String(b, "name", at, &s.bone.name)) return false;
            if (s.bone.name.empty()) return r.Fail(at, "a bone needs a name");
            const std::string where = "bone " + Quote(s.bone.name);
            if (!byName.emplace(s.bone.name, src.size()).second) return r.Fail("", "two bones are named " + Quote(s.bone.name));
            BoneDesc& bd = s.bone;
            if (!(r.String(b, "parent", where, &s.parent) && r.Number(b, "length", where, &bd.length) &&
                  r.Number(b, "x", where, &bd.x) && r.Number(b, "y", where, &bd.y) && r.Number(b, "rotation", where, &bd.rotation) &&
                  r.Number(b, "scaleX", where, &bd.scaleX) && r.Number(b, "scaleY", where, &bd.scaleY) &&
                  r.Number(b, "shearX", where, &bd.shearX) && r.Number(b, "shearY", where, &bd.shearY) &&
                  r.Bool(b, "inheritRotation", where, &bd.inheritRotation) && r.Bool(b, "inheritScale", where, &bd.inheritScale)))
                return false;
            src.push_back(std::move(s));
        }
        // A parent may stand later in the list, so this check has to wait until the names are
        // complete. It also guarantees that byName.at in `place` finds its entry. An empty parent
        // name means the same as a missing one: a root.
        for (const Source& s : src)
            if (!s.parent.empty() && !byName.count(s.parent))
                return r.Fail("bone " + Quote(s.bone.name), "parent " + Quote(s.parent) + " is not a bone of this skeleton");
        // Parents before children, otherwise in source order; a chain that returns to a bone is a cycle.
        std::vector<int> state(src.size(), 0);  // 0 unvisited, 1 on the path, 2 placed
        std::vector<size_t> path;
        // Places bone i after its ancestors by calling itself on the parent, which is why it is a
        // std::function: a plain lambda cannot name itself. The recursion goes as deep as the
        // longest parent chain, which the bone count limit bounds.
        std::function<bool(size_t)> place = [&](size_t i) -> bool {
            if (state[i] == 2) return true;
            if (state[i] == 1) {
                std::string cycle;
                // The path may begin with bones that only lead into the cycle, so the message
                // starts at the repeated one. If c has parent a, a has parent b and b has parent
                // a, the path is c, a, b when a comes up again, and the text reads 'a' -> 'b' ->
                // 'a'.
                auto from = std::find(path.begin(), path.end(), i);
                for (auto it = from; it != path.end(); ++it) cycle += Quote(src[*it].bone.name) + " -> ";
                return r.Fail("bone " + Quote(src[i].bone.name), "its parents form a cycle: " + cycle + Quote(src[i].bone.name));
            }
            state[i] = 1;
            path.push_back(i);
            // The parent has to be placed before this bone is appended. That gives the order
            // BoneDesc requires, and it puts the parent's entry into `bones` for the lookup a few
            // lines down.
            if (!src[i].parent.empty() && !place(byName.at(src[i].parent))) return false;
            path.pop_back();
            state[i] = 2;
            BoneDesc b = src[i].bone;
            b.parent = src[i].parent.empty() ? -1 : bones.at(src[i].parent);
            // The index is the size before the push, and it is noted before the move, which may
            // leave the name of `b` empty.
            bones[b.name] = int32_t(d.bones.size());
            d.bones.push_back(std::move(b));
            return true;
        };
        for (size_t i = 0; i < src.size(); ++i)
            if (!place(i)) return false;
        return true;
    }

    // Parts keep their source order, which makes it the setup draw order. The setup image is only
    // noted by name, because the image sets have not been read yet. One entry goes into
    // partImageNames for each part, so the two lists share indices.
    bool Parts(const Value& root) {
        const Value* list = r.Array(root, "parts", "");
        if (!r.ok()) return false;
        if (!list) return true;
        if (list->Size() > SkeletonLimits::kMaxParts) return r.Fail("", "too many parts");
        for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
            const Value& p = (*list)[i];
            const std::string at = "parts[" + std::to_string(i) + "]";
            if (!p.IsObject()) return r.Fail(at, "a part must be an object");
            PartDesc part;
            if (!r.String(p, "name", at, &part.name)) return false;
            if (part.name.empty()) return r.Fail(at, "a part needs a name");
            const std::string where = "part " + Quote(part.name);
            if (!parts.emplace(part.name, int32_t(d.parts.size())).second) return r.Fail("", "two parts are named " + Quote(part.name));
            std::string bone, image;
            if (!(r.String(p, "bone", where, &bone) && r.ColorOf(p, "color", where, &part.color) && r.String(p, "image", where, &image)))
                return false;
            // A part without "bone" arrives here with an empty name. Bones refuses empty names, so
            // the lookup fails as it should, and the message then tells a missing bone from an
            // unknown one.
            auto b = bones.find(bone);
            if (b == bones.end())
                return r.Fail(where, bone.empty() ? "it names no bone" : "bone " + Quote(bone) + " is not a bone of this skeleton");
            part.bone = b->second;
            d.parts.push_back(std::move(part));
            partImageNames.push_back(std::move(image));
        }
        return true;
    }

    // Reads one image of one part. The part index and image name come from the enclosing JSON
    // keys, the rest from `v`. The caller stores the ImageDesc only on success, so a half-filled
    // one is dropped.
    bool Image(const Value& v, int32_t part, const std::string& imageName, const std::string& where, ImageDesc* im) {
        if (!v.IsObject()) return r.Fail(where, "an image must be an object");
        im->part = part;
        im->name = ImageName(imageName);
        // The region defaults to the image's own name and the type to a quad, so "head": {} is a
        // complete entry: it shows the atlas region called head.
        std::string type = "quad", region = imageName;
        if (!(r.String(v, "type", where, &type) && r.String(v, "region", where, &region) && r.ColorOf(v, "color", where, &im->color)))
            return false;
        auto reg = regions.find(region);
        if (reg == regions.end()) return r.Fail(where, "atlas region " + Quote(region) + " does not exist");
        im->region = reg->second;
        const RegionDesc& rd = d.regions[size_t(im->region)];
        if (type == "quad") {
            im->kind = ImageKind::Quad;
            // The region's pixel size is the default, at one skeleton unit per pixel. A 64 x 32
            // region gives a 64 x 32 quad unless "width" or "height" says otherwise, so these
            // lines must run before the members are read.
            im->width = float(rd.width);
            im->height = float(rd.height);
            return r.Number(v, "x", where, &im->x) && r.Number(v, "y", where, &im->y) && r.Number(v, "rotation", where, &im->rotation) &&
                   r.Number(v, "scaleX", where, &im->scaleX) && r.Number(v, "scaleY", where, &im->scaleY) &&
                   r.Number(v, "width", where, &im->width) && r.Number(v, "height", where, &im->height);
        }
        if (type != "mesh") return r.Fail(where, "type must be \"quad\" or \"mesh\"");
        im->kind = ImageKind::Mesh;
        const Value* uvs = r.Member(v, "uvs");
        const Value* tris = r.Member(v, "triangles");
        if (!uvs || !tris) return r.Fail(where, "a mesh needs \"uvs\" and \"triangles\"");
        if (!r.Floats(*uvs, "\"uvs\"", where, &im->uvs)) return false;
        if (!tris->IsArray()) return r.Fail(where, "\"triangles\" must be an array of vertex indices");
        for (const Value& t : tris->GetArray()) {
            if (!t.IsUint()) return r.Fail(where, "\"triangles\" must be an array of vertex indices");
            im->triangles.push_back(t.GetUint());
        }
        const Value* verts = r.Member(v, "vertices");
        const Value* weights = r.Member(v, "weights");
        // The comparison holds when both members are present or both are absent, so exactly one of
        // them gets past it. From here on, a null `verts` means that `weights` is set.
        if (!!verts == !!weights) return r.Fail(where, "a mesh needs either \"vertices\" or \"weights\"");
        if (verts) return r.Floats(*verts, "\"vertices\"", where, &im->vertices);
        if (!weights->IsArray()) return r.Fail(where, "\"weights\" must hold one list of [bone, x, y, weight] per vertex");
        for (const Value& vertex : weights->GetArray()) {
            if (!vertex.IsArray()) return r.Fail(where, "\"weights\" must hold one list of [bone, x, y, weight] per vertex");
            // The nested lists are flattened: the count goes here and the entries are appended to
            // `weights` in vertex order. One influence for the first vertex and two for the second
            // give counts {1, 2} and three weights, the second vertex's starting at offset 1. A
            // vertex's weights are found by adding up the counts before it, so both lists must
            // keep this order.
            im->weightCounts.push_back(vertex.Size());
            for (const Value& w : vertex.GetArray()) {
                if (!w.IsArray() || w.Size() != 4 || !w[0].IsString() || !w[1].IsNumber() || !w[2].IsNumber() || !w[3].IsNumber())
                    return r.Fail(where, "a weight must be [bone, x, y, weight]");
                auto b = bones.find(Name(w[0]));
                if (b == bones.end()) return r.Fail(where, "a weight names " + Quote(Name(w[0])) + ", which is not a bone of this skeleton");
                im->weights.push_back({b->second, float(w[1].GetDouble()), float(w[2].GetDouble()), float(w[3].GetDouble())});
            }
        }
        return true;
    }

    bool ImageSets(const Value& root) {
        // ReadSkeletonSource has already refused duplicate region names, so each emplace here adds
        // an entry.
        for (size_t i = 0; i < d.regions.size(); ++i) regions.emplace(d.regions[i].name, int32_t(i));
        // Added even when the source has no "imageSets", because set 0 must exist: PartImages
        // reads it without checking, and it is the set that lookups fall back to.
        d.imageSets.push_back({"default", {}});
        const Value* sets = r.Object(root, "imageSets", "");
        if (!r.ok()) return false;
        if (!sets) return true;
        // The default set first, whatever its place in the file.
        std::vector<const rapidjson::Value::Member*> order;
        // Collects pointers to the members so that the document itself stays untouched. "default"
        // goes to the front and the others keep their file order. Image name indices are handed
        // out in the order the sets are read, so this order decides them too.
        for (auto it = sets->MemberBegin(); it != sets->MemberEnd(); ++it)
            if (Name(it->name) == "default") order.insert(order.begin(), &*it);
            else order.push_back(&*it);
        for (const auto* m : order) {
            const std::string setName = Name(m->name);
            if (setName != "default") d.imageSets.push_back({setName, {}});
            // The reference is taken after the push, which may move the vector's elements. It
            // holds for the rest of this turn because nothing else is added to d.imageSets until
            // the next one.
            ImageSetDesc& set = setName == "default" ? d.imageSets[0] : d.imageSets.back();
            const std::string at = "image set " + Quote(setName);
            if (!m->value.IsObject()) return r.Fail(at, "must map part names to their images");
            for (auto p = m->value.MemberBegin(); p != m->value.MemberEnd(); ++p) {
                const std::string partName = Name(p->name);
                auto part = parts.find(partName);
                if (part == parts.end()) return r.Fail(at, "part " + Quote(partName) + " does not exist");
                if (!p->value.IsObject()) return r.Fail(at + ", part " + Quote(partName), "must map image names to images");
                for (auto im = p->value.MemberBegin(); im != p->value.MemberEnd(); ++im) {
                    const std::string imageName = Name(im->name);
                    ImageDesc desc;
                    if (!Image(im->value, part->second, imageName, at + ", part " + Quote(partName) + ", image " + Quote(imageName), &desc))
                        return false;
                    set.images.push_back(std::move(desc));
                }
            }
        }
        return true;
    }

    // Resolves the setup images that Parts noted. The image must be defined for that same part in
    // the default set, as that is where a lookup ends whatever set is current. A hat part naming
    // "cap" is refused if only a set called winter defines cap, or if cap belongs to another part.
    bool PartImages() {
        for (size_t i = 0; i < d.parts.size(); ++i) {
            const std::string& name = partImageNames[i];
            if (name.empty()) continue;
            bool defined = false;
            for (const ImageDesc& im : d.imageSets[0].images)
                defined |= im.part == int32_t(i) && d.imageNames[size_t(im.name)] == name;
            if (!defined)
                return r.Fail("part " + Quote(d.parts[i].name),
                              "image " + Quote(name) + " does not exist for it in the default image set");
            // The match above means the name went through ImageName, so `at` finds it.
            d.parts[i].image = images.at(name);
        }
        return true;
    }

    // Declares the events and their default values, which keys in animations start from. Int
    // writes to an int, hence the local variable. Its bounds span the whole 32-bit range, so only
    // numbers that are not whole or do not fit are refused.
    bool Events(const Value& root) {
        const Value* list = r.Object(root, "events", "");
        if (!r.ok()) return false;
        if (!list) return true;
        for (auto it = list->MemberBegin(); it != list->MemberEnd(); ++it) {
            EventDesc e;
            e.name = Name(it->name);
            const std::string where = "event " + Quote(e.name);
            if (!it->value.IsObject()) return r.Fail(where, "must be an object");
            int intValue = 0;
            if (!(r.Int(it->value, "int", where, &intValue, INT32_MIN, INT32_MAX) &&
                  r.Number(it->value, "float", where, &e.floatValue) && r.String(it->value, "string", where, &e.stringValue)))
                return false;
            e.intValue = intValue;
            events[e.name] = int32_t(d.events.size());
            d.events.push_back(std::move(e));
        }
        return true;
    }

    // A key without "curve" stays linear, the default of KeyCurve. Control points are taken as
    // written; their range is not looked at here.
    bool Curve(const Value& key, const std::string& where, KeyCurve* curve) {
        const Value* c = r.Member(key, "curve");
        if (!c) return true;
        if (c->IsString()) {
            const std::string s = Name(*c);
            if (s == "linear") curve->type = CurveType::Linear;
            else if (s == "stepped") curve->type = CurveType::Stepped;
            else return r.Fail(where, "\"curve\" must be \"linear\", \"stepped\" or [cx1, cy1, cx2, cy2]");
            return true;
        }
        std::vector<float> p;
        // A wrong element count gets the general message below. When Floats itself fails, its more
        // specific message is already recorded and stays, since the Reader keeps the first.
        if (!r.Floats(*c, "\"curve\"", where, &p) || p.size() != 4)
            return r.Fail(where, "\"curve\" must be \"linear\", \"stepped\" or [cx1, cy1, cx2, cy2]");
        *curve = {CurveType::Bezier, p[0], p[1], p[2], p[3]};
        return true;
    }

    // Keys of one channel: `fill` reads the values of one key.
    template <class Fill>
    bool Keys(const Value& list, const std::string& where, ChannelDesc* c, Fill fill) {
        // A channel must hold at least one key, so an empty list is an error and not an empty
        // channel.
        if (!list.IsArray() || list.Empty()) return r.Fail(where, "must be a non-empty array of keys");
        for (const Value& k : list.GetArray()) {
            if (!k.IsObject()) return r.Fail(where, "a key must be an object");
            KeyDesc key;
            // `fill` gets a key whose other fields are still at their defaults, so it need only
            // write what the source gives; a missing time is 0. It must record a failure in the
            // Reader before returning false. Keys are stored in file order, and only the events
            // channel is sorted afterwards.
            if (!r.Number(k, "time", where, &key.time) || !Curve(k, where, &key.curve) || !fill(k, key)) return false;
            c->keys.push_back(std::move(key));
        }
        return true;
    }

    // Flattens the nested source into one list of channels, one for each pair of target and kind,
    // followed by draw order and events. Names become indices here, so the result no longer
    // depends on the maps.
    bool Animation(const std::string& name, const Value& a, AnimationDesc* out) {
        const std::string anim = "animation " + Quote(name);
        if (!a.IsObject()) return r.Fail(anim, "must be an object");
        out->name = name;
        // Marks a missing duration, which is worked out from the keys at the end. A negative one
        // in the source is treated as missing too.
        float duration = -1;
        if (!r.Number(a, "duration", anim, &duration)) return false;
        if (const Value* bs = r.Object(a, "bones", anim)) {
            for (auto b = bs->MemberBegin(); b != bs->MemberEnd(); ++b) {
                const std::string boneName = Name(b->name);
                auto bone = bones.find(boneName);
                if (bone == bones.end()) return r.Fail(anim, "bone " + Quote(boneName) + " is not a bone of this skeleton");
                if (!b->value.IsObject()) return r.Fail(anim + ", bone " + Quote(boneName), "must map channels to keys");
                for (auto ch = b->value.MemberBegin(); ch != b->value.MemberEnd(); ++ch) {
                    const std::string kind = Name(ch->name);
                    const std::string where = anim + ", bone " + Quote(boneName) + " " + kind;
                    ChannelDesc c;
                    c.target = bone->second;
                    if (kind == "rotate") {
                        c.kind = ChannelKind::Rotate;
                        if (!Keys(ch->value, where, &c, [&](const Value& k, KeyDesc& key) {
                                return r.Number(k, "value", where, &key.values[0]);
                            }))
                            return false;
                    } else if (kind == "translate" || kind == "scale" || kind == "shear") {
                        c.kind = kind == "translate" ? ChannelKind::Translate : kind == "scale" ? ChannelKind::Scale : ChannelKind::Shear;
                        // An axis the key leaves out must not change the setup pose. Scale
                        // multiplies it, so the neutral value is 1; translate and shear add to it,
                        // so theirs is 0. A scale key with only "x": 2 thus becomes (2, 1).
                        const float neutral = c.kind == ChannelKind::Scale ? 1.0f : 0.0f;
                        if (!Keys(ch->value, where, &c, [&](const Value& k, KeyDesc& key) {
                                key.values[0] = key.values[1] = neutral;
                                return r.Number(k, "x", where, &key.values[0]) && r.Number(k, "y", where, &key.values[1]);
                            }))
                            return false;
                    } else {
                        return r.Fail(where, "a bone channel is rotate, translate, scale or shear");
                    }
                    out->channels.push_back(std::move(c));
                }
            }
        }
        // A "bones" member of the wrong type skips the block above just as a missing one does;
        // this line is what turns it into a failure. The check after the parts block does the
        // same.
        if (!r.ok()) return false;
        if (const Value* ps = r.Object(a, "parts", anim)) {
            for (auto p = ps->MemberBegin(); p != ps->MemberEnd(); ++p) {
                const std::string partName = Name(p->name);
                auto part = parts.find(partName);
                if (part == parts.end()) return r.Fail(anim, "part " + Quote(partName) + " does not exist");
                if (!p->value.IsObject()) return r.Fail(anim + ", part " + Quote(partName), "must map channels to keys");
                for (auto ch = p->value.MemberBegin(); ch != p->value.MemberEnd(); ++ch) {
                    const std::string kind = Name(ch->name);
                    const std::string where = anim + ", part " + Quote(partName) + " " + kind;
                    ChannelDesc c;
                    c.target = part->second;
                    if (kind == "color") {
                        c.kind = ChannelKind::Color;
                        if (!Keys(ch->value, where, &c, [&](const Value& k, KeyDesc& key) {
                                Color col;
                                if (!r.ColorOf(k, "color", where, &col)) return false;
                                key.values = {col.r, col.g, col.b, col.a};
                                return true;
                            }))
                            return false;
                    } else if (kind == "image") {
                        c.kind = ChannelKind::Image;
                        if (!Keys(ch->value, where, &c, [&](const Value& k, KeyDesc& key) {
                                // Leaving key.ref untouched is enough to hide the part, as its
                                // default of -1 means no image.
                                const Value* n = r.Member(k, "name");
                                if (!n || n->IsNull()) return true;  // the part shows nothing from this key on
                                if (!n->IsString()) return r.Fail(where, "\"name\" must be an image name or null");
                                // Uses find and not ImageName, so an animation cannot introduce a
                                // new name. A name passes if some image set defines it, even for a
                                // different part.
                                auto im = images.find(Name(*n));
                                if (im == images.end())
                                    return r.Fail(where, "image " + Quote(Name(*n)) + " is defined in no image set");
                                key.ref = im->second;
                                return true;
                            }))
                            return false;
                    } else {
                        return r.Fail(where, "a part channel is color or image");
                    }
                    out->channels.push_back(std::move(c));
                }
            }
        }
        if (!r.ok()) return false;
        // Read with Member because the value is an array of keys, whose type Keys checks itself.
        // The channel's target stays -1, as draw order concerns the parts together; the events
        // channel below does likewise.
        if (const Value* order = r.Member(a, "drawOrder")) {
            const std::string where = anim + ", drawOrder";
            ChannelDesc c;
            c.kind = ChannelKind::DrawOrder;
            if (!Keys(*order, where, &c, [&](const Value& k, KeyDesc& key) {
                    const Value* list = r.Member(k, "order");
                    if (!list || list->IsNull()) return true;  // back to the setup order
                    if (!list->IsArray()) return r.Fail(where, "\"order\" must list part names");
                    for (const Value& n : list->GetArray()) {
                        if (!n.IsString()) return r.Fail(where, "\"order\" must list part names");
                        auto part = parts.find(Name(n));
                        if (part == parts.end()) return r.Fail(where, "part " + Quote(Name(n)) + " does not exist");
                        key.order.push_back(part->second);
                    }
                    return true;
                }))
                return false;
            out->channels.push_back(std::move(c));
        }
        // Keys may stand in the file in whatever order. The sort that follows is stable, so events
        // sharing a time keep their file order.
        if (const Value* evs = r.Member(a, "events")) {
            const std::string where = anim + ", events";
            ChannelDesc c;
            c.kind = ChannelKind::Event;
            if (!Keys(*evs, where, &c, [&](const Value& k, KeyDesc& key) {
                    std::string name;
                    if (!r.String(k, "name", where, &name)) return false;
                    auto e = events.find(name);
                    if (e == events.end()) return r.Fail(where, "event " + Quote(name) + " is not declared");
                    const EventDesc& ed = d.events[size_t(e->second)];
                    key.ref = e->second;
                    // The key starts as a copy of the event's declared values and then overrides
                    // those it names. If step is declared with int 3 and string "soft", a key with
                    // only "int": 7 carries 7 and "soft".
                    key.intValue = ed.intValue;
                    key.floatValue = ed.floatValue;
                    key.stringValue = ed.stringValue;
                    int intValue = key.intValue;
                    if (!(r.Int(k, "int", where, &intValue, INT32_MIN, INT32_MAX) && r.Number(k, "float", where, &key.floatValue) &&
                          r.String(k, "string", where, &key.stringValue)))
                        return false;
                    key.intValue = intValue;
                    return true;
                }))
                return false;
            // Events fire in time order whatever order the file lists them in.
            std::stable_sort(c.keys.begin(), c.keys.end(), [](const KeyDesc& x, const KeyDesc& y) { return x.time < y.time; });
            out->channels.push_back(std::move(c));
        }
        float last = 0;
        for (const ChannelDesc& c : out->channels)
            for (const KeyDesc& k : c.keys) last = std::max(last, k.time);
        // `last` is the greatest key time over all the channels, and 0 if there are none. With the
        // last key at 1.5, a source without "duration" gets 1.5, and one that says 2 gets 2, which
        // leaves half a unit of time after the last key.
        out->duration = duration >= 0 ? duration : last;
        return r.ok();
    }

    bool Animations(const Value& root) {
        const Value* list = r.Object(root, "animations", "");
        if (!r.ok()) return false;
        if (!list) return true;
        for (auto it = list->MemberBegin(); it != list->MemberEnd(); ++it) {
            AnimationDesc a;
            if (!Animation(Name(it->name), it->value, &a)) return false;
            animations[a.name] = int32_t(d.animations.size());
            d.animations.push_back(std::move(a));
        }
        return true;
    }

    // Both the default and the pairs are optional. A pair works in one direction: walk to run says
    // nothing about run to walk, which needs a pair of its own. A pair without "duration" gets 0.
    bool Mixes(const Value& root) {
        const Value* mix = r.Object(root, "mix", "");
        if (!r.ok()) return false;
        if (!mix) return true;
        if (!r.Number(*mix, "default", "mix", &d.defaultMix)) return false;
        const Value* pairs = r.Array(*mix, "pairs", "mix");
        if (!r.ok()) return false;
        if (!pairs) return true;
        for (const Value& p : pairs->GetArray()) {
            if (!p.IsObject()) return r.Fail("mix", "a pair must be an object");
            std::string from, to;
            MixDesc m;
            if (!(r.String(p, "from", "mix", &from) && r.String(p, "to", "mix", &to) && r.Number(p, "duration", "mix", &m.duration)))
                return false;
            const std::string where = "mix " + Quote(from) + " -> " + Quote(to);
            auto f = animations.find(from), t = animations.find(to);
            if (f == animations.end()) return r.Fail(where, "animation " + Quote(from) + " does not exist");
            if (t == animations.end()) return r.Fail(where, "animation " + Quote(to) + " does not exist");
            m.from = f->second;
            m.to = t->second;
            d.mixes.push_back(m);
        }
        return true;
    }
};

}  // namespace

// Reads the "atlas" object and ignores the rest of the source, so bones or animations may still be
// wrong when it succeeds. `atlas` is untouched until the section has been found; after that it is
// reset and may be left partly filled on failure. `error` is set whenever the result is false.
bool ReadSkeletonAtlasSource(std::string_view json, SkeletonAtlasSource* atlas, std::string* error) {
    rapidjson::Document doc;
    if (!Parse(json, &doc, error)) return false;
    Reader r;
    const Value* a = r.Object(doc, "atlas", "");
    // Null covers both a missing section and one of the wrong type. Here the section is required,
    // so both fail, and ok() picks the message.
    if (!a) {
        *error = r.ok() ? "it has no \"atlas\" section" : r.error;
        return false;
    }
    *atlas = {};
    // Missing members keep the values the reset gave them. The limits are inclusive: a padding of
    // 64 is accepted and 65 is refused.
    if (!(r.String(*a, "images", "atlas", &atlas->images) && r.Int(*a, "maxPageSize", "atlas", &atlas->maxPageSize, 16, 8192) &&
          r.Int(*a, "padding", "atlas", &atlas->padding, 0, 64) && r.Int(*a, "extrude", "atlas", &atlas->extrude, 0, 16) &&
          r.String(*a, "shader", "atlas", &atlas->shader) && r.String(*a, "languagePages", "atlas", &atlas->languagePages))) {
        *error = r.error;
        return false;
    }
    if (const Value* pages = r.Array(*a, "pages", "atlas")) {
        // The loop also watches ok(), because a failure among a page's regions only leaves the
        // inner loop.
        for (rapidjson::SizeType i = 0; i < pages->Size() && r.ok(); ++i) {
            const Value& p = (*pages)[i];
            const std::string where = "atlas page " + std::to_string(i);
            if (!p.IsObject()) {
                r.Fail(where, "must be an object");
                break;
            }
            SkeletonAtlasSource::Page page;
            if (!r.String(p, "picture", where, &page.picture)) break;
            if (page.picture.empty()) {
                r.Fail(where, "needs a \"picture\"");
                break;
            }
            const Value* regions = r.Object(p, "regions", where);
            if (!regions) {
                // If "regions" has the wrong type, Object has already said so and this message is
                // dropped. It is reported only when the member is missing.
                r.Fail(where, "needs \"regions\": names mapped to [x, y, width, height]");
                break;
            }
            for (auto it = regions->MemberBegin(); it != regions->MemberEnd(); ++it) {
                const Value& v = it->value;
                RegionDesc reg;
                reg.name.assign(it->name.GetString(), it->name.GetStringLength());
                if (!v.IsArray() || v.Size() != 4 || !v[0].IsInt() || !v[1].IsInt() || !v[2].IsInt() || !v[3].IsInt()) {
                    r.Fail("atlas region " + Quote(reg.name), "must be [x, y, width, height] in whole pixels");
                    // Leaves the region loop only. The unfinished page is still appended below,
                    // then the outer condition ends the loop and the check at the end returns
                    // false.
                    break;
                }
                // The position in "pages" is also the index in atlas->pages, since a turn either
                // appends one page or ends the loop.
                reg.page = int32_t(i);
                reg.x = v[0].GetInt();
                reg.y = v[1].GetInt();
                reg.width = v[2].GetInt();
                reg.height = v[3].GetInt();
                page.regions.push_back(std::move(reg));
            }
            atlas->pages.push_back(std::move(page));
        }
    }
    // Both sides are equal when both sources are given or neither is, so exactly one passes. An
    // empty "images" string or an empty "pages" list counts as not given.
    if (r.ok() && atlas->images.empty() == atlas->pages.empty())
        r.Fail("atlas", "give either \"images\" (a folder to pack) or \"pages\" (pictures with their regions)");
    if (!r.ok()) {
        *error = r.error;
        return false;
    }
    return true;
}

// Builds the description in a local and moves it to `out` at the very end, so a failure leaves
// `out` as it was. The page index in each region must refer to the `pages` passed with it. `name`
// serves only if the source has no "name" of its own.
bool ReadSkeletonSource(std::string_view json, const std::string& name, std::vector<AtlasPageDesc> pages,
                        std::vector<RegionDesc> regions, SkeletonDesc* out, std::string* error) {
    rapidjson::Document doc;
    if (!Parse(json, &doc, error)) return false;
    SkeletonDesc d;
    d.name = name;
    d.pages = std::move(pages);
    d.regions = std::move(regions);
    Reader r;
    if (!r.String(doc, "name", "", &d.name)) {
        *error = r.error;
        return false;
    }
    // Region names are checked before images look them up, so a duplicate is reported as such.
    std::unordered_set<std::string> regionNames;
    for (const RegionDesc& reg : d.regions)
        if (!regionNames.insert(reg.name).second) {
            *error = "two atlas regions are named " + Quote(reg.name);
            return false;
        }
    SourceReader reader(d, r);
    if (!reader.Run(doc)) {
        *error = r.error;
        return false;
    }
    // Reading checks types and resolves names but lets float values through as they are, NaN and
    // Infinity included. Whether the whole can be used is decided here, so this must come before
    // the move to `out`.
    if (std::string why = ValidateSkeleton(d); !why.empty()) {
        *error = std::move(why);
        return false;
    }
    *out = std::move(d);
    return true;
}

}  // namespace engine

/*
 * Converts manifest records to and from an NRBF byte stream, with an object graph between the two.
 * Decoding reads the bytes into an NrbfGraph, checks the class of the root, then walks down
 * through arrays and records matching members by name, and the first mismatch ends the walk with a
 * path in the error. Encoding goes the other way: it declares the classes, adds objects to one
 * growing graph, links them by index and writes the graph from its root. The class names and
 * member names are shared by both directions and by the table of known member types, so a renamed
 * or added member has to be changed in each of those places.
 */
#include "client/update/Manifest.h"

#include "engine/core/Log.h"
#include "engine/serial/NrbfReader.h"
#include "engine/serial/NrbfWriter.h"

namespace kelvo {
namespace {

using engine::NrbfBinaryType;
using engine::NrbfClass;
using engine::NrbfGraph;
using engine::NrbfMemberType;
using engine::NrbfObject;
using engine::NrbfPrimitiveType;
using engine::NrbfValue;

// These names are compared with the class names found in a stream and are also written into new
// ones. A changed name makes the decoder refuse manifests written under the old one.
constexpr std::string_view kManifestClass = "kelvo.Manifest";
constexpr std::string_view kAssetRefClass = "kelvo.AssetRef";
constexpr std::string_view kBundleRefClass = "kelvo.BundleRef";
constexpr std::string_view kUpdateTypeManifestClass = "kelvo.UpdateTypeManifest";
constexpr std::string_view kUpdateBundleRefClass = "kelvo.UpdateBundleRef";

// Maps a decoded graph onto the records. Each check names the path of the offending value so that a
// broken manifest can be traced to its producer.
class Decoder {
public:
    // Keeps a reference, not a copy, so the graph has to outlive the decoder.
    explicit Decoder(const NrbfGraph& g) : m_g(g) {}
    const std::string& error() const { return m_error; }

    // Checks the root's class before a caller reads it as a record. `out` is set even when the
    // check fails, so it may be used only after true is returned.
    bool Root(const NrbfObject*& out, std::string_view typeName) {
        out = &m_g.objects[m_g.root];
        if (!m_g.IsClass(*out, typeName)) {
            std::string found = out->kind == NrbfObject::Kind::Class ? m_g.ClassOf(*out).name : "a non-class object";
            return Fail("root", "expected " + std::string(typeName) + ", found " + found);
        }
        return true;
    }

    // Goes by the names in the stream's own class description, so member order does not matter, a
    // name not listed is skipped, and an absent member leaves the field as it was. `names[i]` and
    // `values[i]` describe the same member. The method hides the record type of the same name
    // within this class, hence the qualified `kelvo::Manifest`.
    bool Manifest(const NrbfObject& o, kelvo::Manifest& m) {
        const NrbfClass& c = m_g.ClassOf(o);
        for (size_t i = 0; i < c.memberNames.size(); ++i) {
            const std::string& n = c.memberNames[i];
            const NrbfValue& v = o.values[i];
            bool ok = true;
            if (n == "activeVariants") ok = StringArray(v, m.activeVariants, n);
            else if (n == "dirs") ok = StringArray(v, m.dirs, n);
            else if (n == "assets") ok = ClassArray(v, m.assets, kAssetRefClass, n, &Decoder::Asset);
            else if (n == "bundles") ok = ClassArray(v, m.bundles, kBundleRefClass, n, &Decoder::Bundle);
            if (!ok) return false;
        }
        return true;
    }

    // An element or array failure has already recorded its own path, so only false is passed up.
    bool UpdateTypeManifest(const NrbfObject& o, kelvo::UpdateTypeManifest& m) {
        const NrbfClass& c = m_g.ClassOf(o);
        for (size_t i = 0; i < c.memberNames.size(); ++i)
            if (c.memberNames[i] == "bundles" && !ClassArray(o.values[i], m.bundles, kUpdateBundleRefClass, "bundles", &Decoder::UpdateBundle))
                return false;
        return true;
    }

private:
    // Returns false so that a check can record its message and leave in one statement. Callers
    // stop at the first false without writing a message of their own, which keeps the innermost
    // path, as in "manifest: bundles[3].len: expected an int64".
    bool Fail(const std::string& path, const std::string& what) {
        m_error = "manifest: " + path + ": " + what;
        return false;
    }

    // Null and the empty string stay distinct: null resets `out`, while "" is stored as a present,
    // empty value.
    bool String(const NrbfValue& v, NullableString& out, const std::string& path) {
        if (v.IsNull()) {
            out.reset();
            return true;
        }
        const std::string* s = m_g.StringOf(v);
        if (!s) return Fail(path, "expected a string");
        out = *s;
        return true;
    }

    // An int32 member, or an enum stored as its boxed underlying int32.
    bool Int32(const NrbfValue& v, int32_t& out, const std::string& path) {
        // `p` stays on the value itself unless it refers to a class object whose single member is
        // "value__". An enum holding 2 arrives as such an object, `p` moves to its inner Int32 and
        // 2 comes out. Any other class object leaves `p` unmoved and fails the type check below.
        const NrbfValue* p = &v;
        if (const NrbfObject* o = m_g.Deref(v); o && o->kind == NrbfObject::Kind::Class) {
            const NrbfClass& c = m_g.ClassOf(*o);
            if (c.memberNames.size() == 1 && c.memberNames[0] == "value__") p = &o->values[0];
        }
        if (!p->Is(NrbfPrimitiveType::Int32)) return Fail(path, "expected an int32");
        // The type check above guarantees an int32, so narrowing from the 64-bit accessor loses
        // nothing.
        out = static_cast<int32_t>(p->AsInt64());
        return true;
    }

    // The stored type must match exactly: a length stored as Int32 is refused, not widened.
    bool Int64(const NrbfValue& v, int64_t& out, const std::string& path) {
        if (!v.Is(NrbfPrimitiveType::Int64)) return Fail(path, "expected an int64");
        out = v.AsInt64();
        return true;
    }

    // Null is refused here too, so callers for which a null array is legal test for it first. On
    // nullptr the error is already recorded.
    const NrbfObject* Array(const NrbfValue& v, const std::string& path) {
        const NrbfObject* o = m_g.Deref(v);
        if (!o || o->kind != NrbfObject::Kind::Array) {
            Fail(path, "expected an array");
            return nullptr;
        }
        return o;
    }

    bool StringArray(const NrbfValue& v, std::optional<std::vector<NullableString>>& out, const std::string& path) {
        if (v.IsNull()) {
            out.reset();
            return true;
        }
        const NrbfObject* a = Array(v, path);
        if (!a) return false;
        // Creates all entries at once, so a stream array of length zero gives a present, empty
        // vector, distinct from the reset optional that null gives.
        out.emplace(a->values.size());
        for (size_t i = 0; i < a->values.size(); ++i)
            if (!String(a->values[i], (*out)[i], path + "[" + std::to_string(i) + "]")) return false;
        return true;
    }

    bool Int32Array(const NrbfValue& v, std::optional<std::vector<int32_t>>& out, const std::string& path) {
        if (v.IsNull()) {
            out.reset();
            return true;
        }
        const NrbfObject* a = Array(v, path);
        if (!a) return false;
        out.emplace(a->values.size());
        for (size_t i = 0; i < a->values.size(); ++i) {
            // Elements must be plain Int32 values; the boxed form that Int32() accepts is not
            // unwrapped here.
            if (!a->values[i].Is(NrbfPrimitiveType::Int32)) return Fail(path + "[" + std::to_string(i) + "]", "expected an int32");
            (*out)[i] = static_cast<int32_t>(a->values[i].AsInt64());
        }
        return true;
    }

    // Shared by every array of records: `typeName` is the class each non-null element must have
    // and `each` is the member function that fills one record. The element path is handed on, so a
    // bad name in the third asset is reported as "assets[2].name".
    template <class T>
    bool ClassArray(const NrbfValue& v, std::optional<std::vector<std::optional<T>>>& out, std::string_view typeName,
                    const std::string& path, bool (Decoder::*each)(const NrbfObject&, T&, const std::string&)) {
        if (v.IsNull()) {
            out.reset();
            return true;
        }
        const NrbfObject* a = Array(v, path);
        if (!a) return false;
        out.emplace(a->values.size());
        for (size_t i = 0; i < a->values.size(); ++i) {
            const NrbfValue& e = a->values[i];
            // A null element stays an empty optional in its place, so the positions of later
            // elements do not shift.
            if (e.IsNull()) continue;
            const NrbfObject* o = m_g.Deref(e);
            if (!o || !m_g.IsClass(*o, typeName)) return Fail(path + "[" + std::to_string(i) + "]", "expected " + std::string(typeName));
            // The record is constructed in place and then filled, so members absent from the
            // stream keep the defaults of `T`.
            T& item = (*out)[i].emplace();
            if (!(this->*each)(*o, item, path + "[" + std::to_string(i) + "]")) return false;
        }
        return true;
    }

    // As in Manifest(), members are found by name and unknown ones are skipped.
    bool Asset(const NrbfObject& o, AssetRef& a, const std::string& path) {
        const NrbfClass& c = m_g.ClassOf(o);
        for (size_t i = 0; i < c.memberNames.size(); ++i) {
            const std::string& n = c.memberNames[i];
            const NrbfValue& v = o.values[i];
            bool ok = true;
            if (n == "name") ok = String(v, a.name, path + ".name");
            else if (n == "bundle") ok = Int32(v, a.bundle, path + ".bundle");
            else if (n == "dir") ok = Int32(v, a.dir, path + ".dir");
            if (!ok) return false;
        }
        return true;
    }

    // `deps` may be null and then stays an empty optional; `len` is the one 64-bit member and is
    // read by the stricter Int64().
    bool Bundle(const NrbfObject& o, BundleRef& b, const std::string& path) {
        const NrbfClass& c = m_g.ClassOf(o);
        for (size_t i = 0; i < c.memberNames.size(); ++i) {
            const std::string& n = c.memberNames[i];
            const NrbfValue& v = o.values[i];
            bool ok = true;
            if (n == "name") ok = String(v, b.name, path + ".name");
            else if (n == "id") ok = Int32(v, b.id, path + ".id");
            else if (n == "deps") ok = Int32Array(v, b.deps, path + ".deps");
            else if (n == "len") ok = Int64(v, b.len, path + ".len");
            else if (n == "hash") ok = String(v, b.hash, path + ".hash");
            if (!ok) return false;
        }
        return true;
    }

    // `updateType` goes through Int32(), so both a plain int32 and a boxed enum are accepted.
    bool UpdateBundle(const NrbfObject& o, UpdateBundleRef& b, const std::string& path) {
        const NrbfClass& c = m_g.ClassOf(o);
        for (size_t i = 0; i < c.memberNames.size(); ++i) {
            const std::string& n = c.memberNames[i];
            bool ok = true;
            if (n == "name") ok = String(o.values[i], b.name, path + ".name");
            else if (n == "updateType") ok = Int32(o.values[i], b.updateType, path + ".updateType");
            if (!ok) return false;
        }
        return true;
    }

    const NrbfGraph& m_g;
    std::string m_error;
};

// Builds the graph the reference formatter would build for the records: one library, one class per
// record type, member types declared, arrays of records typed by their element class.
class Encoder {
public:
    // The initializer uses `m_g`, so `m_g` must stay declared before `m_library`: members are
    // initialized in declaration order.
    Encoder() : m_library(m_g.AddLibrary(std::string(kManifestAssemblyName))) {}

    // Declares a class and returns its index for AddClassObject. The order of `members` fixes the
    // order in which Set() must receive the values.
    uint32_t Class(std::string_view name, std::vector<std::pair<std::string, NrbfMemberType>> members) {
        NrbfClass c;
        c.name = name;
        c.library = m_library;
        for (auto& [n, t] : members) {
            c.memberNames.push_back(std::move(n));
            c.memberTypes.push_back(std::move(t));
        }
        return m_g.AddClass(std::move(c));
    }
    // Gives the array type name by suffix, "kelvo.AssetRef" becoming "kelvo.AssetRef[]". It needs
    // only the name, so the element class may be declared later.
    NrbfMemberType ArrayOf(std::string_view element) const { return NrbfMemberType::Class(std::string(element) + "[]", m_library); }

    NrbfValue String(const NullableString& s) { return s ? NrbfValue::Object(m_g.AddString(*s)) : NrbfValue::Null(); }

    // A missing array is written as null and an empty one as an array of length zero, so decoding
    // can tell them apart again.
    NrbfValue StringArray(const std::optional<std::vector<NullableString>>& a) {
        if (!a) return NrbfValue::Null();
        uint32_t index = m_g.AddArray(NrbfMemberType::String(), a->size());
        for (size_t i = 0; i < a->size(); ++i) {
            // String() can add an object and so move the storage of `m_g.objects`. The value is
            // made first and the array looked up again by index afterwards; a reference kept
            // across the call could dangle.
            NrbfValue v = String((*a)[i]);
            m_g.objects[index].values[i] = v;
        }
        return NrbfValue::Object(index);
    }

    NrbfValue Int32Array(const std::optional<std::vector<int32_t>>& a) {
        if (!a) return NrbfValue::Null();
        uint32_t index = m_g.AddArray(NrbfMemberType::Primitive(NrbfPrimitiveType::Int32), a->size());
        // Holding a reference is fine here because the loop adds no objects to the graph.
        auto& values = m_g.objects[index].values;
        for (size_t i = 0; i < a->size(); ++i) values[i] = NrbfValue::Int32((*a)[i]);
        return NrbfValue::Object(index);
    }

    // `each` adds one record to the graph and returns its object index, which becomes the array
    // element.
    template <class T, class F>
    NrbfValue ClassArray(const std::optional<std::vector<std::optional<T>>>& a, std::string_view element, F each) {
        if (!a) return NrbfValue::Null();
        uint32_t index = m_g.AddArray(NrbfMemberType::Class(std::string(element), m_library), a->size());
        for (size_t i = 0; i < a->size(); ++i) {
            // An absent record is skipped but keeps its place, matching what the decoder does with
            // null elements.
            if (!(*a)[i]) continue;
            // `each` adds objects, so the array is again looked up by index only after it returns.
            NrbfValue v = NrbfValue::Object(each(*(*a)[i]));
            m_g.objects[index].values[i] = v;
        }
        return NrbfValue::Object(index);
    }

    // Fills the members of a new instance; values are computed before the object vector is touched.
    void Set(uint32_t object, std::vector<NrbfValue> values) { m_g.objects[object].values = std::move(values); }

    // Writes everything reachable through the graph's `root` index, so it comes last, after the
    // root's members are set. A write error goes to the log and is not reported to the caller.
    std::string Finish(uint32_t root) {
        m_g.root = root;
        engine::NrbfWriteResult r = engine::NrbfWriter::Write(m_g);
        if (!r) engine::Log::Error("manifest encoding failed: " + r.error);  // the graph above is built well-formed
        // `r.bytes` is a member of a local, which a return statement would copy without the
        // explicit move.
        return std::move(r.bytes);
    }

    NrbfGraph m_g;
    int32_t m_library;
};

// Types of the record members, for streams written without member types (primitive members are then
// stored raw and cannot be read otherwise).
std::optional<std::vector<NrbfMemberType>> KnownMemberTypes(std::string_view typeName, const std::vector<std::string>& names) {
    using P = NrbfPrimitiveType;
    // Reduces the name to the form the constants use before comparing.
    std::string_view type = NrbfGraph::TypeNameOnly(typeName);
    std::vector<NrbfMemberType> types;
    for (const std::string& n : names) {
        // Object is the default for members that are not listed. For the two manifest classes it
        // covers every member, since those hold arrays, which are objects in the graph and not raw
        // primitives.
        NrbfMemberType t = NrbfMemberType::Object();
        if (type == kAssetRefClass) {
            if (n == "name") t = NrbfMemberType::String();
            else if (n == "bundle" || n == "dir") t = NrbfMemberType::Primitive(P::Int32);
        } else if (type == kBundleRefClass) {
            if (n == "name" || n == "hash") t = NrbfMemberType::String();
            else if (n == "id") t = NrbfMemberType::Primitive(P::Int32);
            else if (n == "len") t = NrbfMemberType::Primitive(P::Int64);
            else if (n == "deps") t = NrbfMemberType::PrimitiveArray(P::Int32);
        } else if (type == kUpdateBundleRefClass) {
            if (n == "name") t = NrbfMemberType::String();
            else if (n == "updateType") t = NrbfMemberType::Primitive(P::Int32);
        } else if (type != kManifestClass && type != kUpdateTypeManifestClass) {
            // No types are offered for a class that is not one of the records.
            return std::nullopt;
        }
        // One type per name, in the same order, so `types[i]` describes `names[i]`.
        types.push_back(std::move(t));
    }
    return types;
}

// Common path of both decoders: read the graph, check the root, fill the record. The result holds
// either a value or an error text, from the reader or from the Decoder.
template <class T>
DecodeResult<T> Decode(std::string_view bytes, std::string_view rootClass, bool (Decoder::*fill)(const NrbfObject&, T&)) {
    DecodeResult<T> result;
    engine::NrbfReadOptions options;
    options.memberTypesOf = KnownMemberTypes;
    engine::NrbfReadResult read = engine::NrbfReader::Read(bytes, options);
    if (!read) {
        result.error = std::move(read.error);
        return result;
    }
    // The decoder refers to the graph owned by `read`, which lives until this function returns;
    // the values are copied out into `value` before that.
    Decoder d(*read.graph);
    const NrbfObject* root = nullptr;
    T value;
    // `fill` runs only once the root's class is confirmed. `value` is handed over only after it is
    // complete, so a manifest that fails halfway yields no partial record.
    if (d.Root(root, rootClass) && (d.*fill)(*root, value)) result.value = std::move(value);
    else result.error = d.error();
    return result;
}

}  // namespace

DecodeResult<Manifest> DecodeManifest(std::string_view bytes) {
    return Decode<Manifest>(bytes, kManifestClass, &Decoder::Manifest);
}

DecodeResult<UpdateTypeManifest> DecodeUpdateTypeManifest(std::string_view bytes) {
    return Decode<UpdateTypeManifest>(bytes, kUpdateTypeManifestClass, &Decoder::UpdateTypeManifest);
}

// Classes are declared first, then the root object is added, then its contents. The root is added
// empty because the values of its members are not known until the arrays exist.
std::string EncodeManifest(const Manifest& m) {
    using P = NrbfPrimitiveType;
    Encoder e;
    uint32_t manifestClass = e.Class(kManifestClass, {{"activeVariants", NrbfMemberType::StringArray()},
                                                      {"dirs", NrbfMemberType::StringArray()},
                                                      {"assets", e.ArrayOf(kAssetRefClass)},
                                                      {"bundles", e.ArrayOf(kBundleRefClass)}});
    uint32_t assetClass = e.Class(kAssetRefClass, {{"name", NrbfMemberType::String()},
                                                   {"bundle", NrbfMemberType::Primitive(P::Int32)},
                                                   {"dir", NrbfMemberType::Primitive(P::Int32)}});
    uint32_t bundleClass = e.Class(kBundleRefClass, {{"name", NrbfMemberType::String()},
                                                     {"id", NrbfMemberType::Primitive(P::Int32)},
                                                     {"deps", NrbfMemberType::PrimitiveArray(P::Int32)},
                                                     {"len", NrbfMemberType::Primitive(P::Int64)},
                                                     {"hash", NrbfMemberType::String()}});
    uint32_t root = e.m_g.AddClassObject(manifestClass);
    NrbfValue variants = e.StringArray(m.activeVariants);
    NrbfValue dirs = e.StringArray(m.dirs);
    NrbfValue assets = e.ClassArray(m.assets, kAssetRefClass, [&](const AssetRef& a) {
        uint32_t o = e.m_g.AddClassObject(assetClass);
        // The values follow the order in which the class was declared above: name, bundle, dir.
        // Int32 values in the wrong order would still have matching types and be written under the
        // wrong names.
        e.Set(o, {e.String(a.name), NrbfValue::Int32(a.bundle), NrbfValue::Int32(a.dir)});
        return o;
    });
    NrbfValue bundles = e.ClassArray(m.bundles, kBundleRefClass, [&](const BundleRef& b) {
        uint32_t o = e.m_g.AddClassObject(bundleClass);
        // The dependency array and both strings become objects of their own, and the record holds
        // references to them; `id` and `len` are stored directly.
        e.Set(o, {e.String(b.name), NrbfValue::Int32(b.id), e.Int32Array(b.deps), NrbfValue::Int64(b.len), e.String(b.hash)});
        return o;
    });
    // Set last and in the declared order of the members. `root` is an index, so it is still valid
    // after all the objects added since.
    e.Set(root, {variants, dirs, assets, bundles});
    return e.Finish(root);
}

// Same sequence as EncodeManifest with a single member. `updateType` is declared and written as a
// plain Int32, not as a boxed enum; the decoder accepts either.
std::string EncodeUpdateTypeManifest(const UpdateTypeManifest& m) {
    Encoder e;
    uint32_t manifestClass = e.Class(kUpdateTypeManifestClass, {{"bundles", e.ArrayOf(kUpdateBundleRefClass)}});
    uint32_t bundleClass = e.Class(kUpdateBundleRefClass, {{"name", NrbfMemberType::String()},
                                                           {"updateType", NrbfMemberType::Primitive(NrbfPrimitiveType::Int32)}});
    uint32_t root = e.m_g.AddClassObject(manifestClass);
    NrbfValue bundles = e.ClassArray(m.bundles, kUpdateBundleRefClass, [&](const UpdateBundleRef& b) {
        uint32_t o = e.m_g.AddClassObject(bundleClass);
        e.Set(o, {e.String(b.name), NrbfValue::Int32(b.updateType)});
        return o;
    });
    e.Set(root, {bundles});
    return e.Finish(root);
}

}  // namespace kelvo

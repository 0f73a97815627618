/*
 * Converts the manifest records to and from a binary object graph. To decode, NrbfReader parses
 * the bytes into a graph, with KnownMemberTypes supplying member types a stream leaves out, and
 * Decoder then checks the root's class and copies members into records, stopping at the first
 * mismatch with an error that names its path. To encode, Encoder registers the library and
 * classes, adds the objects, and Finish writes the graph out. A field of a record held in an array
 * is spelled out in the decoder's field list, in KnownMemberTypes and in the encode function, so
 * those three must change together.
 */
#include "client/updatefiles/Manifest.h"

#include <algorithm>
#include <cstdint>
#include <span>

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

// Decoder::Is remembers a checked type by the address of its characters, so pass these constants
// to it and not a string built on the spot.
constexpr std::string_view kManifestClass = "kelvo.Manifest";
constexpr std::string_view kAssetRefClass = "kelvo.AssetRef";
constexpr std::string_view kBundleRefClass = "kelvo.BundleRef";
constexpr std::string_view kUpdateTypeManifestClass = "kelvo.UpdateTypeManifest";
constexpr std::string_view kUpdateBundleRefClass = "kelvo.UpdateBundleRef";

// Where a value sits in the manifest, rendered only when a check fails ("assets[3].bundle").
struct Path {
    // Parents are linked by pointer and live on the callers' stacks, so a Path is only good while
    // the call that made its parent is running. In return, a decode without errors builds no path
    // strings.
    const Path* parent = nullptr;
    std::string_view name;
    // SIZE_MAX means that this step is not an array element.
    size_t index = SIZE_MAX;

    std::string Render() const {
        // The parent is rendered first, so the text reads from the root down. An array element has
        // an empty name and adds only its brackets: "assets", then "assets[3]", then
        // "assets[3].bundle".
        std::string s = parent ? parent->Render() : std::string();
        if (!name.empty()) {
            if (!s.empty()) s += '.';
            s += name;
        }
        if (index != SIZE_MAX) {
            s += '[';
            s += std::to_string(index);
            s += ']';
        }
        return s;
    }
};

// Maps a decoded graph onto the records. Each check names the path of the offending value so that a
// broken manifest can be traced to its producer.
class Decoder {
public:
    // The graph is held by reference and must outlive the decoder. One ClassFacts slot is made for
    // each stored class here and the vector never grows, which keeps the references returned by
    // Fields valid through nested calls.
    explicit Decoder(const NrbfGraph& g) : m_g(g), m_classes(g.classes.size()) {}
    const std::string& error() const { return m_error; }

    // Has to succeed before Manifest or UpdateTypeManifest runs, since those take the object to be
    // a class instance of the right type and do not check it again.
    bool Root(const NrbfObject*& out, std::string_view typeName) {
        out = &m_g.objects[m_g.root];
        if (!m_g.IsClass(*out, typeName)) {
            std::string found = out->kind == NrbfObject::Kind::Class ? m_g.ClassOf(*out).name : "a non-class object";
            return Fail(Path{nullptr, "root"}, "expected " + std::string(typeName) + ", found " + found);
        }
        return true;
    }

    // Walks the stored members and not the expected fields, so a field the stream lacks is never
    // touched and keeps its default. An absent "dirs" therefore stays an empty vector, while a
    // stored null "dirs" becomes nullopt.
    bool Manifest(const NrbfObject& o, kelvo::Manifest& m) {
        static constexpr std::string_view kFields[] = {"activeVariants", "dirs", "assets", "bundles"};
        const std::vector<int8_t>& fields = Fields(o, kFields);
        std::span<const NrbfValue> values = m_g.Values(o);
        for (size_t i = 0; i < values.size(); ++i) {
            // Unknown members must be skipped before the path is built, because -1 would index
            // kFields out of range.
            if (fields[i] < 0) continue;
            Path path{nullptr, kFields[fields[i]]};
            bool ok = true;
            switch (fields[i]) {
                case 0: ok = StringArray(values[i], m.activeVariants, path); break;
                case 1: ok = StringArray(values[i], m.dirs, path); break;
                case 2: ok = ClassArray(values[i], m.assets, kAssetRefClass, path, &Decoder::Asset); break;
                case 3: ok = ClassArray(values[i], m.bundles, kBundleRefClass, path, &Decoder::Bundle); break;
            }
            if (!ok) return false;
        }
        return true;
    }

    bool UpdateTypeManifest(const NrbfObject& o, kelvo::UpdateTypeManifest& m) {
        static constexpr std::string_view kFields[] = {"bundles"};
        const std::vector<int8_t>& fields = Fields(o, kFields);
        std::span<const NrbfValue> values = m_g.Values(o);
        for (size_t i = 0; i < values.size(); ++i)
            if (fields[i] == 0 && !ClassArray(values[i], m.bundles, kUpdateBundleRefClass, Path{nullptr, kFields[0]}, &Decoder::UpdateBundle))
                return false;
        return true;
    }

private:
    // What we learnt about one stored class; thousands of records share a class, so it is worked out once.
    struct ClassFacts {
        const char* type = nullptr;  // the record type name it was checked against
        bool matches = false;
        bool mapped = false;
        // Holds one mapping per class, whichever names are asked for. That works because an
        // object's type is checked before its fields are mapped, so a class is only ever mapped
        // against one record's names.
        std::vector<int8_t> fields;  // member index -> index into the record's field names, -1 when unknown
    };

    bool Is(const NrbfObject& o, std::string_view typeName) {
        // classIndex is read only once the object is known to be a class instance.
        if (o.kind != NrbfObject::Kind::Class) return false;
        ClassFacts& facts = m_classes[o.classIndex];
        // Comparing addresses spares a name comparison for each record: with thousands of assets
        // of one class, IsClass runs for the first and the rest reuse the stored answer. Asking
        // about another type replaces that answer.
        if (facts.type != typeName.data()) {
            facts.type = typeName.data();
            facts.matches = m_g.IsClass(o, typeName);
        }
        return facts.matches;
    }

    // Member names are matched to the record's fields by name, whatever order the stream keeps them in.
    const std::vector<int8_t>& Fields(const NrbfObject& o, std::span<const std::string_view> names) {
        ClassFacts& facts = m_classes[o.classIndex];
        if (!facts.mapped) {
            facts.mapped = true;
            // The result lines up with the stored members: for Asset's names, a stream that keeps
            // "dir", "name", "extra" gives 2, 0, -1.
            for (const std::string& member : m_g.ClassOf(o).memberNames) {
                int8_t field = -1;
                for (size_t f = 0; f < names.size(); ++f)
                    if (member == names[f]) field = static_cast<int8_t>(f);
                facts.fields.push_back(field);
            }
        }
        return facts.fields;
    }

    // Returns false so that a check can report and leave in one statement. Callers stop at the
    // first failure, so the message kept is that of the first bad value.
    bool Fail(const Path& path, const std::string& what) {
        m_error = "manifest: " + path.Render() + ": " + what;
        return false;
    }

    bool String(const NrbfValue& v, NullableString& out, const Path& path) {
        // Null is a legal string value and is kept apart from ""; only a value that is neither
        // null nor a string fails.
        if (v.IsNull()) {
            out.reset();
            return true;
        }
        std::optional<std::string_view> s = m_g.StringOf(v);
        if (!s) return Fail(path, "expected a string");
        // Copies the characters, so the record does not depend on the graph once decoding is done.
        out.emplace(*s);
        return true;
    }

    // An int32 member, or an enum stored as its boxed underlying int32.
    bool Int32(const NrbfValue& v, int32_t& out, const Path& path) {
        const NrbfValue* p = &v;
        if (const NrbfObject* o = m_g.Deref(v); o && o->kind == NrbfObject::Kind::Class) {
            const NrbfClass& c = m_g.ClassOf(*o);
            // Only a class whose single member is "value__" is unwrapped. Any other object leaves
            // p on the original value, which then fails the int32 check below, as null does.
            if (c.memberNames.size() == 1 && c.memberNames[0] == "value__") p = &m_g.Values(*o)[0];
        }
        if (!p->Is(NrbfPrimitiveType::Int32)) return Fail(path, "expected an int32");
        out = static_cast<int32_t>(p->AsInt64());
        return true;
    }

    // Strict about width: an int32 stored where an int64 belongs is an error and is not widened.
    bool Int64(const NrbfValue& v, int64_t& out, const Path& path) {
        if (!v.Is(NrbfPrimitiveType::Int64)) return Fail(path, "expected an int64");
        out = v.AsInt64();
        return true;
    }

    // Records the error itself, so callers only need to pass the null pointer on as false. They
    // deal with a null value beforehand, since for them a null array is valid.
    const NrbfObject* Array(const NrbfValue& v, const Path& path) {
        const NrbfObject* o = m_g.Deref(v);
        if (!o || o->kind != NrbfObject::Kind::Array) {
            Fail(path, "expected an array");
            return nullptr;
        }
        return o;
    }

    bool StringArray(const NrbfValue& v, std::optional<std::vector<NullableString>>& out, const Path& path) {
        if (v.IsNull()) {
            out.reset();
            return true;
        }
        const NrbfObject* a = Array(v, path);
        if (!a) return false;
        std::span<const NrbfValue> values = m_g.Values(*a);
        // Creates every slot as a null string, and the loop then fills them in place. An empty
        // stored array still gives an engaged, empty vector, unlike the null case above.
        out.emplace(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            if (!String(values[i], (*out)[i], Path{&path, {}, i})) return false;
        return true;
    }

    // Stricter than Int32 about its elements: each must be a plain int32, with no unwrapping of
    // boxed enums and no null entries.
    bool Int32Array(const NrbfValue& v, std::optional<std::vector<int32_t>>& out, const Path& path) {
        if (v.IsNull()) {
            out.reset();
            return true;
        }
        const NrbfObject* a = Array(v, path);
        if (!a) return false;
        std::span<const NrbfValue> values = m_g.Values(*a);
        out.emplace(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            if (!values[i].Is(NrbfPrimitiveType::Int32)) return Fail(Path{&path, {}, i}, "expected an int32");
            (*out)[i] = static_cast<int32_t>(values[i].AsInt64());
        }
        return true;
    }

    // Shared by the arrays of records: it checks each element's class and hands a fresh record to
    // the member function given as each. The element's path is passed along, so an error deep in a
    // record still names its index.
    template <class T>
    bool ClassArray(const NrbfValue& v, std::optional<std::vector<std::optional<T>>>& out, std::string_view typeName,
                    const Path& path, bool (Decoder::*each)(const NrbfObject&, T&, const Path&)) {
        if (v.IsNull()) {
            out.reset();
            return true;
        }
        const NrbfObject* a = Array(v, path);
        if (!a) return false;
        std::span<const NrbfValue> values = m_g.Values(*a);
        out.emplace(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            // The slot is already nullopt after emplace, so a null entry keeps its position and
            // the indices of later entries do not shift. Without this test it would be reported as
            // the wrong class.
            if (values[i].IsNull()) continue;
            Path item{&path, {}, i};
            const NrbfObject* o = m_g.Deref(values[i]);
            if (!o || !Is(*o, typeName)) return Fail(item, "expected " + std::string(typeName));
            // The record is created with its defaults before each runs, so members missing from
            // the stream keep them.
            if (!(this->*each)(*o, (*out)[i].emplace(), item)) return false;
        }
        return true;
    }

    bool Asset(const NrbfObject& o, AssetRef& a, const Path& path) {
        static constexpr std::string_view kFields[] = {"name", "bundle", "dir"};
        const std::vector<int8_t>& fields = Fields(o, kFields);
        std::span<const NrbfValue> values = m_g.Values(o);
        for (size_t i = 0; i < values.size(); ++i) {
            bool ok = true;
            // An unknown member has field -1, matches no case and leaves ok true, so it is
            // ignored. The case numbers are positions in kFields, so reordering that list means
            // renumbering the cases.
            switch (fields[i]) {
                case 0: ok = String(values[i], a.name, Path{&path, kFields[0]}); break;
                case 1: ok = Int32(values[i], a.bundle, Path{&path, kFields[1]}); break;
                case 2: ok = Int32(values[i], a.dir, Path{&path, kFields[2]}); break;
            }
            if (!ok) return false;
        }
        return true;
    }

    bool Bundle(const NrbfObject& o, BundleRef& b, const Path& path) {
        static constexpr std::string_view kFields[] = {"name", "id", "deps", "len", "hash"};
        const std::vector<int8_t>& fields = Fields(o, kFields);
        std::span<const NrbfValue> values = m_g.Values(o);
        for (size_t i = 0; i < values.size(); ++i) {
            bool ok = true;
            switch (fields[i]) {
                case 0: ok = String(values[i], b.name, Path{&path, kFields[0]}); break;
                case 1: ok = Int32(values[i], b.id, Path{&path, kFields[1]}); break;
                // The deps list may itself be null, which Int32Array stores as nullopt and not as
                // an empty list.
                case 2: ok = Int32Array(values[i], b.deps, Path{&path, kFields[2]}); break;
                case 3: ok = Int64(values[i], b.len, Path{&path, kFields[3]}); break;
                case 4: ok = String(values[i], b.hash, Path{&path, kFields[4]}); break;
            }
            if (!ok) return false;
        }
        return true;
    }

    bool UpdateBundle(const NrbfObject& o, UpdateBundleRef& b, const Path& path) {
        static constexpr std::string_view kFields[] = {"name", "updateType"};
        const std::vector<int8_t>& fields = Fields(o, kFields);
        std::span<const NrbfValue> values = m_g.Values(o);
        for (size_t i = 0; i < values.size(); ++i) {
            bool ok = true;
            switch (fields[i]) {
                case 0: ok = String(values[i], b.name, Path{&path, kFields[0]}); break;
                // Goes through Int32, so both a plain int32 and a boxed enum are accepted;
                // EncodeUpdateTypeManifest writes the plain form.
                case 1: ok = Int32(values[i], b.updateType, Path{&path, kFields[1]}); break;
            }
            if (!ok) return false;
        }
        return true;
    }

    const NrbfGraph& m_g;
    std::string m_error;
    std::vector<ClassFacts> m_classes;  // by class index
};

// Builds the graph the reference formatter would build for the records: one library, one class per
// record type, member types declared, arrays of records typed by their element class.
class Encoder {
public:
    // Registers the library up front because every class made later refers to it by m_library.
    Encoder() : m_library(m_g.AddLibrary(std::string(kManifestAssemblyName))) {}

    // Returns the index that AddClassObject takes. The order of the members here fixes the order
    // in which Set must be given their values, as Set matches them by position only.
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
    // Names the array type after its element, so "kelvo.AssetRef" gives "kelvo.AssetRef[]" in the
    // same library.
    NrbfMemberType ArrayOf(std::string_view element) const { return NrbfMemberType::Class(std::string(element) + "[]", m_library); }

    NrbfValue String(const NullableString& s) { return s ? NrbfValue::Object(m_g.AddString(*s)) : NrbfValue::Null(); }

    NrbfValue StringArray(const std::optional<std::vector<NullableString>>& a) {
        if (!a) return NrbfValue::Null();
        uint32_t index = m_g.AddArray(NrbfMemberType::String(), a->size());
        for (size_t i = 0; i < a->size(); ++i) {
            // The string is added to the graph before the array's values are fetched, and they are
            // fetched anew each time, because adding an object could move the storage a span
            // points into.
            NrbfValue v = String((*a)[i]);
            m_g.Values(index)[i] = v;
        }
        return NrbfValue::Object(index);
    }

    NrbfValue Int32Array(const std::optional<std::vector<int32_t>>& a) {
        if (!a) return NrbfValue::Null();
        uint32_t index = m_g.AddArray(NrbfMemberType::Primitive(NrbfPrimitiveType::Int32), a->size());
        // One span serves the whole loop here, since an int32 value adds no object to the graph.
        std::span<NrbfValue> values = m_g.Values(index);
        for (size_t i = 0; i < a->size(); ++i) values[i] = NrbfValue::Int32((*a)[i]);
        return NrbfValue::Object(index);
    }

    // Calls each for every present record; it must add the record's object to the graph and return
    // its index. A null array is written as a null value, not as an array of length 0.
    template <class T, class F>
    NrbfValue ClassArray(const std::optional<std::vector<std::optional<T>>>& a, std::string_view element, F each) {
        if (!a) return NrbfValue::Null();
        uint32_t index = m_g.AddArray(NrbfMemberType::Class(std::string(element), m_library), a->size());
        for (size_t i = 0; i < a->size(); ++i) {
            // A null entry leaves its slot as AddArray made it, so the array keeps its full length
            // and later entries keep their index.
            if (!(*a)[i]) continue;
            // As in StringArray, each may add several objects, so it must finish before the values
            // are fetched.
            NrbfValue v = NrbfValue::Object(each(*(*a)[i]));
            m_g.Values(index)[i] = v;
        }
        return NrbfValue::Object(index);
    }

    // Fills the members of a new instance; values are computed before the object vector is touched.
    void Set(uint32_t object, std::initializer_list<NrbfValue> values) { std::copy(values.begin(), values.end(), m_g.Values(object).begin()); }

    std::string Finish(uint32_t root) {
        // The reader starts from the root, so it must be set before writing. A write error goes to
        // the log only; the caller gets r.bytes either way.
        m_g.root = root;
        engine::NrbfWriteResult r = engine::NrbfWriter::Write(m_g);
        if (!r) engine::Log::Error("manifest encoding failed: " + r.error);  // the graph above is built well-formed
        return std::move(r.bytes);
    }

    // Must stay declared before m_library, whose initializer already calls AddLibrary on this
    // graph.
    NrbfGraph m_g;
    int32_t m_library;
};

// Types of the record members, for streams written without member types (primitive members are then
// stored raw and cannot be read otherwise).
std::optional<std::vector<NrbfMemberType>> KnownMemberTypes(std::string_view typeName, const std::vector<std::string>& names) {
    using P = NrbfPrimitiveType;
    // The constants hold bare type names, so the stored name is cut down to that form before
    // comparing.
    std::string_view type = NrbfGraph::TypeNameOnly(typeName);
    std::vector<NrbfMemberType> types;
    for (const std::string& n : names) {
        // Object is the fallback for members not listed below, including all members of the two
        // manifest classes, whose arrays are references and not raw primitives.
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
            // Other classes are none of ours, so no types are offered for them.
            return std::nullopt;
        }
        // One type is added per name, in the same order, so the result can be matched to names by
        // position.
        types.push_back(std::move(t));
    }
    return types;
}

// Runs both decoding stages for either manifest type; rootClass and fill must belong to the same
// record type. An error from the reader is passed on as it is, while one from Decoder starts with
// "manifest: " and a path.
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
    Decoder d(*read.graph);
    const NrbfObject* root = nullptr;
    T value;
    // The root check has to pass before fill may use the object. The value is moved out only when
    // both succeed, so a half-filled record never reaches the caller.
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

// Classes are registered first, then the root object is added, then the arrays with their records,
// and the root's members are set last, when the values that refer to the arrays exist.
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
        // A braced list is evaluated from left to right and in full before Set runs, so the name's
        // string is already in the graph when the object's values are fetched. The values follow
        // assetClass's order: name, bundle, dir.
        e.Set(o, {e.String(a.name), NrbfValue::Int32(a.bundle), NrbfValue::Int32(a.dir)});
        return o;
    });
    NrbfValue bundles = e.ClassArray(m.bundles, kBundleRefClass, [&](const BundleRef& b) {
        uint32_t o = e.m_g.AddClassObject(bundleClass);
        // The five values must stay in bundleClass's order. Swapping id and len, for example,
        // would put an int64 where the class declares an int32.
        e.Set(o, {e.String(b.name), NrbfValue::Int32(b.id), e.Int32Array(b.deps), NrbfValue::Int64(b.len), e.String(b.hash)});
        return o;
    });
    // Same order as the members of manifestClass; variants and dirs have the same type, so a swap
    // would go unnoticed when decoding.
    e.Set(root, {variants, dirs, assets, bundles});
    return e.Finish(root);
}

// Follows the same sequence as EncodeManifest, with one array under the root.
std::string EncodeUpdateTypeManifest(const UpdateTypeManifest& m) {
    Encoder e;
    uint32_t manifestClass = e.Class(kUpdateTypeManifestClass, {{"bundles", e.ArrayOf(kUpdateBundleRefClass)}});
    uint32_t bundleClass = e.Class(kUpdateBundleRefClass, {{"name", NrbfMemberType::String()},
                                                           {"updateType", NrbfMemberType::Primitive(NrbfPrimitiveType::Int32)}});
    uint32_t root = e.m_g.AddClassObject(manifestClass);
    NrbfValue bundles = e.ClassArray(m.bundles, kUpdateBundleRefClass, [&](const UpdateBundleRef& b) {
        uint32_t o = e.m_g.AddClassObject(bundleClass);
        // updateType is written as a bare int32, matching the primitive type declared above, and
        // Decoder::Int32 reads it back without unwrapping.
        e.Set(o, {e.String(b.name), NrbfValue::Int32(b.updateType)});
        return o;
    });
    e.Set(root, {bundles});
    return e.Finish(root);
}

}  // namespace kelvo

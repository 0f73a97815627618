/*
 * Walks the graph from its root with a queue and appends each record to one byte buffer. Top picks
 * the record writer for a queued object; Class and Array pass their slots to Primitive for raw
 * values or to Value for self-describing ones. Value gives an unseen object its id at once, then
 * writes a string in place or queues any other object and writes a reference that points forward
 * to it. Objects and libraries draw ids from the same counter. The first error stops the walk, and
 * the bytes are then dropped.
 */
#include "engine/serial/NrbfWriter.h"

#include <bit>
#include <cstring>
#include <vector>

#include "engine/serial/NrbfRecord.h"

namespace engine {
namespace {

using nrbf::ArrayShape;
using nrbf::Record;

// Element types that are arrays themselves; Array marks the outer array as jagged for these.
bool IsArrayType(NrbfBinaryType t) {
    return t == NrbfBinaryType::ObjectArray || t == NrbfBinaryType::StringArray || t == NrbfBinaryType::PrimitiveArray;
}

// State of a single write. In the three id tables 0 means that no id has been given yet, which is
// why m_next starts at 1.
class Emitter {
public:
    explicit Emitter(const NrbfGraph& g)
        : m_g(g), m_ids(g.objects.size(), 0), m_libraryIds(g.libraries.size(), 0), m_classIds(g.classes.size(), 0) {}

    NrbfWriteResult Run() {
        NrbfWriteResult result;
        if (m_g.root >= m_g.objects.size()) {
            result.error = "root index out of range";
            return result;
        }
        // A rough size guess that only saves regrowth; the buffer can still grow past it.
        m_out.reserve(m_g.objects.size() * 32 + 64);
        // The header names the root by id, so the root needs its id before anything is written.
        m_ids[m_g.root] = m_next++;
        Put(Record::SerializationHeader);
        I32(m_ids[m_g.root]);
        I32(-1);
        I32(1);
        I32(0);
        m_queue.push_back(m_g.root);
        // Walks by index because Value appends to m_queue during the loop. Ids are set when an
        // object is queued, so none is queued twice and cycles still end.
        for (size_t head = 0; head < m_queue.size() && m_error.empty(); ++head) Top(m_queue[head]);
        Put(Record::MessageEnd);
        if (m_error.empty()) result.bytes = std::move(m_out);
        else result.error = std::move(m_error);
        return result;
    }

private:
    // Keeps the first message only. It does not stop the caller: callers return or test m_error,
    // and bytes written after a failure never reach the result.
    void Fail(const std::string& what) {
        if (m_error.empty()) m_error = what;
    }
    void Put(Record r) { m_out.push_back(static_cast<char>(r)); }
    void U8(uint8_t v) { m_out.push_back(static_cast<char>(v)); }
    // Copies the host's byte order, which matches the format's little-endian layout on
    // little-endian machines. Primitive relies on the same order when it writes just the low bytes
    // of a 64-bit value.
    void I32(int32_t v) { Raw(&v, 4); }
    void Raw(const void* p, size_t n) { m_out.append(static_cast<const char*>(p), n); }
    // Writes the byte count in groups of 7 bits, lowest first, with the high bit set while more
    // follow. A length of 300 becomes AC 02. The loop runs at least once, so an empty string still
    // writes its 0 length byte.
    void Text(std::string_view s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        do {
            uint8_t b = n & 0x7f;
            n >>= 7;
            U8(n ? (b | 0x80) : b);
        } while (n);
        m_out += s;
    }

    // Announces a library once; a negative index means there is none and writes nothing. This
    // emits a whole record, so it must be called before the record that needs the id is begun,
    // never in the middle of it.
    void Library(int32_t index) {
        if (index < 0) return;
        if (static_cast<size_t>(index) >= m_g.libraries.size()) return Fail("library index out of range");
        if (m_libraryIds[index]) return;
        m_libraryIds[index] = m_next++;
        Put(Record::BinaryLibrary);
        I32(m_libraryIds[index]);
        Text(m_g.libraries[index]);
    }
    void TypeTag(const NrbfMemberType& t) { U8(static_cast<uint8_t>(t.binaryType)); }
    // Extra data that follows the type tags. String, object and their array types have none. For a
    // Class type the library id is read from m_libraryIds, so Library must have run for it first.
    void TypeInfo(const NrbfMemberType& t) {
        switch (t.binaryType) {
            case NrbfBinaryType::Primitive: case NrbfBinaryType::PrimitiveArray:
                if (!NrbfIsValuePrimitive(t.primitiveType)) Fail("member type without a primitive type");
                U8(static_cast<uint8_t>(t.primitiveType));
                break;
            case NrbfBinaryType::SystemClass:
                Text(t.className);
                break;
            case NrbfBinaryType::Class:
                if (t.library < 0 || static_cast<size_t>(t.library) >= m_g.libraries.size()) return Fail("class member type without a library");
                Text(t.className);
                I32(m_libraryIds[t.library]);
                break;
            default:
                break;
        }
    }

    // Writes the bare value with no type in front, so the type must already be in the stream or
    // known to the reader. A null fails the first check, because Is also demands a primitive.
    void Primitive(const NrbfValue& v, NrbfPrimitiveType type) {
        if (!v.Is(type)) return Fail("value does not match its primitive type");
        uint64_t bits = v.bits();
        switch (type) {
            case NrbfPrimitiveType::Boolean: case NrbfPrimitiveType::Byte: case NrbfPrimitiveType::SByte: Raw(&bits, 1); break;
            case NrbfPrimitiveType::Int16: case NrbfPrimitiveType::UInt16: Raw(&bits, 2); break;
            case NrbfPrimitiveType::Int32: case NrbfPrimitiveType::UInt32: case NrbfPrimitiveType::Single: Raw(&bits, 4); break;
            // Takes one to four bytes, unlike the fixed-size types around it.
            case NrbfPrimitiveType::Char: Utf8(static_cast<uint32_t>(bits)); break;
            case NrbfPrimitiveType::Decimal:
                if (bits >= m_g.decimals.size()) return Fail("decimal index out of range");
                Text(m_g.decimals[bits]);
                break;
            // Covers the 8-byte types: Double, Int64, UInt64, TimeSpan and DateTime. The check
            // stops None, Null and String, which a value can carry as its type and so pass the
            // match above.
            default:
                if (!NrbfIsValuePrimitive(type)) return Fail("not a value primitive type");
                Raw(&bits, 8);
                break;
        }
    }
    // Encodes one code point by its size; U+20AC takes the three-byte branch and gives E2 82 AC.
    void Utf8(uint32_t cp) {
        if (cp < 0x80) {
            U8(static_cast<uint8_t>(cp));
        } else if (cp < 0x800) {
            U8(static_cast<uint8_t>(0xc0 | (cp >> 6)));
            U8(static_cast<uint8_t>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            U8(static_cast<uint8_t>(0xe0 | (cp >> 12)));
            U8(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3f)));
            U8(static_cast<uint8_t>(0x80 | (cp & 0x3f)));
        } else {
            U8(static_cast<uint8_t>(0xf0 | ((cp >> 18) & 0x07)));
            U8(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3f)));
            U8(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3f)));
            U8(static_cast<uint8_t>(0x80 | (cp & 0x3f)));
        }
    }

    // A member or element that is written as a record (everything but raw primitives).
    void Value(const NrbfValue& v) {
        switch (v.kind()) {
            case NrbfValue::Kind::Null:
                Put(Record::ObjectNull);
                return;
            case NrbfValue::Kind::Primitive:
                // No declared type covers a primitive in this kind of slot, so its type code
                // travels with it.
                Put(Record::MemberPrimitiveTyped);
                U8(static_cast<uint8_t>(v.primitiveType()));
                Primitive(v, v.primitiveType());
                return;
            case NrbfValue::Kind::Object:
                break;
        }
        uint32_t index = v.objectIndex();
        if (index >= m_g.objects.size()) return Fail("object index out of range");
        if (m_ids[index]) {
            Put(Record::MemberReference);
            I32(m_ids[index]);
            return;
        }
        // The id must be set before String runs, since String reads it from m_ids.
        m_ids[index] = m_next++;
        const NrbfObject& o = m_g.objects[index];
        if (o.kind == NrbfObject::Kind::String) {
            String(index);
            return;
        }
        m_queue.push_back(index);
        Put(Record::MemberReference);
        I32(m_ids[index]);
    }
    // Picks the smallest record for a run of at least 1: one null takes 1 byte, 200 take 2 bytes
    // and 300 take 5. Array has limited its length to the int32 range, so the cast holds.
    void Nulls(size_t run) {
        if (run == 1) {
            Put(Record::ObjectNull);
        } else if (run < 256) {
            Put(Record::ObjectNullMultiple256);
            U8(static_cast<uint8_t>(run));
        } else {
            Put(Record::ObjectNullMultiple);
            I32(static_cast<int32_t>(run));
        }
    }

    void String(uint32_t index) {
        Put(Record::BinaryObjectString);
        I32(m_ids[index]);
        Text(m_g.Text(m_g.objects[index]));
    }

    void Top(uint32_t index) {
        const NrbfObject& o = m_g.objects[index];
        switch (o.kind) {
            case NrbfObject::Kind::String: return String(index);
            case NrbfObject::Kind::Class: return Class(index);
            case NrbfObject::Kind::Array: return Array(index);
        }
    }

    void Class(uint32_t index) {
        const NrbfObject& o = m_g.objects[index];
        if (o.classIndex >= m_g.classes.size()) return Fail("class index out of range");
        const NrbfClass& cls = m_g.classes[o.classIndex];
        size_t members = cls.memberNames.size();
        // Must pass before Values builds a span from first and count.
        if (o.first + size_t{o.count} > m_g.values.size()) return Fail("object values out of range");
        std::span<const NrbfValue> values = m_g.Values(o);
        if (values.size() != members) return Fail("instance of " + cls.name + " has a wrong number of member values");
        // An untyped class may leave its types out, but a partial list is refused because the
        // member loop indexes it by member.
        if ((cls.typed || !cls.memberTypes.empty()) && cls.memberTypes.size() != members) return Fail("class " + cls.name + " has a wrong number of member types");
        int32_t id = m_ids[index];
        // A reference into m_classIds, so setting it below also records the id for later
        // instances.
        int32_t& metadata = m_classIds[o.classIndex];
        // If objects 2 and 3 share a class, 2 carries the names and types, and 3 writes only its
        // own id and then 2.
        if (metadata) {
            Put(Record::ClassWithId);
            I32(id);
            I32(metadata);
        } else {
            metadata = id;
            // Library records go out before the class record opens, both for the class itself and
            // for members of Class type.
            Library(cls.library);
            if (cls.typed)
                for (const auto& t : cls.memberTypes)
                    if (t.binaryType == NrbfBinaryType::Class) Library(t.library);
            bool system = cls.library < 0;
            Put(cls.typed ? (system ? Record::SystemClassWithMembersAndTypes : Record::ClassWithMembersAndTypes)
                          : (system ? Record::SystemClassWithMembers : Record::ClassWithMembers));
            I32(id);
            Text(cls.name);
            I32(static_cast<int32_t>(members));
            for (const auto& name : cls.memberNames) Text(name);
            if (cls.typed) {
                // All tags come first, then all extra data. For an Int32 and a String member that
                // is 00 01, then 08 for the Int32 and nothing for the String.
                for (const auto& t : cls.memberTypes) TypeTag(t);
                for (const auto& t : cls.memberTypes) TypeInfo(t);
            }
            if (!system) I32(m_libraryIds[cls.library]);
        }
        // Members with a declared primitive type are written raw even if the class is untyped, so
        // a reader of that form has to know the types from elsewhere.
        for (size_t i = 0; i < members && m_error.empty(); ++i) {
            // `cls` and `o` stay valid: the graph is const while we write.
            if (!cls.memberTypes.empty() && cls.memberTypes[i].binaryType == NrbfBinaryType::Primitive) {
                // A raw value has no tag, so a wrong type could shift every byte after it. Testing
                // here as well lets the message name the member.
                if (!values[i].Is(cls.memberTypes[i].primitiveType))
                    return Fail(cls.name + "." + cls.memberNames[i] + " does not hold its declared primitive type");
                Primitive(values[i], cls.memberTypes[i].primitiveType);
            } else {
                Value(values[i]);
            }
        }
    }

    void Array(uint32_t index) {
        const NrbfObject& o = m_g.objects[index];
        if (o.elementType >= m_g.types.size()) return Fail("array element type out of range");
        if (o.first + size_t{o.count} > m_g.values.size()) return Fail("object values out of range");
        const NrbfMemberType& t = m_g.ElementType(o);
        std::span<const NrbfValue> values = m_g.Values(o);
        int32_t id = m_ids[index];
        int32_t length = static_cast<int32_t>(values.size());
        if (values.size() > 0x7fffffff) return Fail("array too long");
        bool primitive = t.binaryType == NrbfBinaryType::Primitive;
        // The short array records have no place for a lower bound, so a nonzero one takes the
        // general form below.
        if (o.lowerBound == 0 && primitive) {
            if (!NrbfIsValuePrimitive(t.primitiveType)) return Fail("primitive array without a primitive type");
            Put(Record::ArraySinglePrimitive);
            I32(id);
            I32(length);
            U8(static_cast<uint8_t>(t.primitiveType));
        } else if (o.lowerBound == 0 && (t.binaryType == NrbfBinaryType::String || t.binaryType == NrbfBinaryType::Object)) {
            Put(t.binaryType == NrbfBinaryType::String ? Record::ArraySingleString : Record::ArraySingleObject);
            I32(id);
            I32(length);
        } else {
            if (t.binaryType == NrbfBinaryType::Class) Library(t.library);
            bool jagged = IsArrayType(t.binaryType);
            // A string array with lower bound 5 becomes SingleOffset; an array of string arrays
            // from 0 becomes Jagged.
            ArrayShape shape = o.lowerBound == 0 ? (jagged ? ArrayShape::Jagged : ArrayShape::Single)
                                                 : (jagged ? ArrayShape::JaggedOffset : ArrayShape::SingleOffset);
            Put(Record::BinaryArray);
            I32(id);
            U8(static_cast<uint8_t>(shape));
            I32(1);
            I32(length);
            // Present only with the offset shapes, so this test must agree with the choice of
            // shape.
            if (o.lowerBound != 0) I32(o.lowerBound);
            TypeTag(t);
            TypeInfo(t);
        }
        if (primitive) {
            for (const auto& v : values) Primitive(v, t.primitiveType);
            return;
        }
        // Each branch moves i itself. The elements a, null, null, null, b give three records: a, a
        // run of 3, and b.
        for (size_t i = 0; i < values.size() && m_error.empty();) {
            if (values[i].IsNull()) {
                size_t run = 1;
                while (i + run < values.size() && values[i + run].IsNull()) ++run;
                Nulls(run);
                i += run;
            } else {
                Value(values[i++]);
            }
        }
    }

    const NrbfGraph& m_g;
    std::string m_out;
    std::string m_error;
    std::vector<int32_t> m_ids;         // object index -> id once written or queued
    std::vector<int32_t> m_libraryIds;  // library index -> id once announced
    std::vector<int32_t> m_classIds;    // class index -> id of the first object that carried its metadata
    // Objects in the order their records are written; a string is here only if it is the root.
    std::vector<uint32_t> m_queue;
    int32_t m_next = 1;
};

}  // namespace

NrbfWriteResult NrbfWriter::Write(const NrbfGraph& graph) {
    return Emitter(graph).Run();
}

}  // namespace engine

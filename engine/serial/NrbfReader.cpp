/*
 * Decodes a binary object stream into an NrbfGraph in three passes that share one cursor, one
 * graph and one error string. Parse walks the records in order; an object's slots may hold further
 * records, so Object, ClassBody or Array, and Slot call each other down the nesting. References
 * can name objects that come later, so Slot stores them as fixups and Resolve fills them in once
 * all ids are registered. CheckAcyclic then needs the resolved slots to reject cycles. The graph
 * is handed over when all three succeed; otherwise the result carries the error text.
 */
#include "engine/serial/NrbfReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/serial/NrbfRecord.h"

// I32 and Primitive copy stream bytes straight into integers, and Primitive also counts on a short
// value landing in the low bytes of a zeroed 64-bit word.
static_assert(std::endian::native == std::endian::little, "the stream is little-endian; add byte swapping for this host");

namespace engine {
namespace {

using nrbf::ArrayShape;
using nrbf::Record;

// A reference read from the stream but not yet turned into an object index. The slot is an index
// because the value pool may be reallocated before Resolve runs.
struct Fixup {
    size_t slot = 0;  // index into NrbfGraph::values
    int32_t id = 0;
};

// The position in the table is the record number, so the order of the names matters. Used for
// error messages.
const char* RecordName(uint8_t r) {
    static const char* const names[] = {"SerializationHeader", "ClassWithId", "SystemClassWithMembers", "ClassWithMembers",
                                        "SystemClassWithMembersAndTypes", "ClassWithMembersAndTypes", "BinaryObjectString",
                                        "BinaryArray", "MemberPrimitiveTyped", "MemberReference", "ObjectNull", "MessageEnd",
                                        "BinaryLibrary", "ObjectNullMultiple256", "ObjectNullMultiple", "ArraySinglePrimitive",
                                        "ArraySingleObject", "ArraySingleString"};
    return r < std::size(names) ? names[r] : "unknown";
}

// True for the records that define an object with an id. Parse and Slot test this before calling
// Object, so the list has to match the cases that Object handles.
bool IsObjectRecord(uint8_t r) {
    switch (static_cast<Record>(r)) {
        case Record::ClassWithId: case Record::SystemClassWithMembers: case Record::ClassWithMembers:
        case Record::SystemClassWithMembersAndTypes: case Record::ClassWithMembersAndTypes: case Record::BinaryObjectString:
        case Record::BinaryArray: case Record::ArraySinglePrimitive: case Record::ArraySingleObject: case Record::ArraySingleString:
            return true;
        default:
            return false;
    }
}

// Good for one Run, which moves the graph out. The bool methods return false once an error is
// recorded, and callers pass that straight up without reading on.
class Parser {
public:
    // Null runs let a tiny input describe a huge graph: an object array header of 9 bytes and a
    // null run of 5 can claim two billion slots. The budget bounds that; with maxSlots 0, a
    // 1000-byte input gets 1048576 + 32000 = 1080576 slots. Options must outlive the parser, which
    // keeps a reference to memberTypesOf.
    Parser(std::span<const uint8_t> in, const NrbfReadOptions& options)
        : m_begin(in.data()), m_p(in.data()), m_end(in.data() + in.size()), m_maxDepth(options.maxDepth),
          // Slots are addressed with 32-bit indices.
          m_slotBudget(std::min<size_t>(options.maxSlots ? options.maxSlots : (size_t{1} << 20) + 32 * in.size(), 0xffffffffu)),
          m_denseLimit(in.size()), m_memberTypesOf(options.memberTypesOf) {}

    NrbfReadResult Run() {
        NrbfReadResult result;
        size_t size = static_cast<size_t>(m_end - m_begin);
        // String offsets in the graph are 32-bit. String text comes from the input byte for byte,
        // so limiting the input also limits the text pool.
        if (size > 0xffffffffu) {
            result.error = "binary object stream: larger than 4 GiB";
            return result;
        }
        // Typical manifests: one object per ~30 bytes, one slot per ~10, half the bytes are string text.
        m_g.objects.reserve(size / 24 + 4);
        // These sizes are estimates. A poor guess costs a reallocation, not correctness, since
        // slots are addressed by index while parsing.
        m_g.values.reserve(size / 8 + 4);
        m_g.text.reserve(size / 2);
        // The order matters: Resolve needs every id registered, and CheckAcyclic needs every
        // reference filled in. The && stops at the first pass that fails.
        if (Parse() && Resolve() && CheckAcyclic()) {
            result.graph = std::move(m_g);
        } else {
            result.error = "binary object stream: " + m_error;
        }
        return result;
    }

private:
    // Keeps the first error, the one nearest the cause. The offset is where the cursor stands,
    // which is past the bytes already consumed: a bad type byte at offset 10 is reported at offset
    // 11.
    bool Fail(const std::string& what) {
        if (m_error.empty()) m_error = what + " at offset " + std::to_string(m_p - m_begin);
        return false;
    }
    // For the passes after Parse, when the cursor is at the end of the input and an offset would
    // say nothing.
    bool GraphFail(const std::string& what) {
        m_error = what;
        return false;
    }
    bool Truncated(const char* reading) { return Fail(std::string("stream ends inside ") + reading); }
    size_t Left() const { return static_cast<size_t>(m_end - m_p); }

    bool U8(uint8_t& v, const char* what) {
        if (m_p == m_end) return Truncated(what);
        v = *m_p++;
        return true;
    }
    // Copies with memcpy because fields in the stream have no alignment. On a short input neither
    // the cursor nor `v` changes.
    bool I32(int32_t& v, const char* what) {
        if (Left() < 4) return Truncated(what);
        std::memcpy(&v, m_p, 4);
        m_p += 4;
        return true;
    }
    // Rejects negative values so that callers can cast the result to size_t without it turning
    // into a huge number.
    bool Count(int32_t& v, const char* what) {
        if (!I32(v, what)) return false;
        if (v < 0) return Fail(std::string("negative ") + what);
        return true;
    }
    // Length-prefixed UTF-8 text; the length is 7 bits per byte, low group first, at most 5 bytes.
    bool Text(std::string& out, const char* what) {
        std::string_view view;
        if (!TextView(view, what)) return false;
        out.assign(view);
        return true;
    }
    // The view points into the input, not into a copy. Length example: bytes AC 02 give 0x2c |
    // (0x02 << 7) = 44 + 256 = 300.
    bool TextView(std::string_view& out, const char* what) {
        uint32_t length = 0;
        for (int shift = 0;; shift += 7) {
            uint8_t b = 0;
            if (!U8(b, what)) return false;
            // Four bytes have supplied 28 bits, so the fifth may add three more, for a maximum of
            // 31. A continuation bit here also fails the test, which ends the loop before the
            // shift could exceed the width of `length`.
            if (shift == 28 && b > 0x07) return Fail(std::string("bad length of ") + what);
            length |= static_cast<uint32_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) break;
        }
        if (length > Left()) return Truncated(what);
        out = std::string_view(reinterpret_cast<const char*>(m_p), length);
        m_p += length;
        return true;
    }
    // Must be called before the slots are allocated. m_slots stays at or below the budget, so the
    // subtraction cannot wrap, whereas a test on m_slots + n could overflow.
    bool TakeSlots(size_t n) {
        if (n > m_slotBudget - m_slots) return Fail("graph exceeds the slot budget (" + std::to_string(m_slotBudget) + ")");
        m_slots += n;
        return true;
    }

    // Reads one raw value whose type the caller already knows. Fixed-size values go into the low
    // bytes of a zeroed 64-bit word without sign extension, so an Int16 of -1 is stored as 0xFFFF.
    bool Primitive(NrbfPrimitiveType type, NrbfValue& out) {
        size_t size = 0;
        switch (type) {
            case NrbfPrimitiveType::Boolean: case NrbfPrimitiveType::Byte: case NrbfPrimitiveType::SByte: size = 1; break;
            case NrbfPrimitiveType::Int16: case NrbfPrimitiveType::UInt16: size = 2; break;
            case NrbfPrimitiveType::Int32: case NrbfPrimitiveType::UInt32: case NrbfPrimitiveType::Single: size = 4; break;
            case NrbfPrimitiveType::Int64: case NrbfPrimitiveType::UInt64: case NrbfPrimitiveType::Double:
            case NrbfPrimitiveType::TimeSpan: case NrbfPrimitiveType::DateTime: size = 8; break;
            case NrbfPrimitiveType::Char: return Char(out);
            case NrbfPrimitiveType::Decimal: {
                std::string text;
                if (!Text(text, "decimal")) return false;
                m_g.decimals.push_back(std::move(text));
                // A decimal is stored as text, so the value holds the index of the entry just
                // pushed instead of the number itself.
                out = NrbfValue::Primitive(type, m_g.decimals.size() - 1);
                return true;
            }
            default:
                return Fail("bad primitive type " + std::to_string(static_cast<int>(type)));
        }
        if (Left() < size) return Truncated("primitive value");
        uint64_t bits = 0;
        std::memcpy(&bits, m_p, size);
        m_p += size;
        out = NrbfValue::Primitive(type, bits);
        return true;
    }
    // One UTF-8 encoded character.
    bool Char(NrbfValue& out) {
        uint8_t lead = 0;
        if (!U8(lead, "char")) return false;
        // The high bits of the lead byte give the number of continuation bytes; -1 marks a byte
        // that cannot start a character.
        int extra = lead < 0x80 ? 0 : (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : -1;
        if (extra < 0) return Fail("bad UTF-8 char");
        // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for one, two or
        // three extra bytes. E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        uint32_t cp = extra == 0 ? lead : lead & (0x3f >> extra);
        for (int i = 0; i < extra; ++i) {
            uint8_t b = 0;
            if (!U8(b, "char")) return false;
            if ((b & 0xc0) != 0x80) return Fail("bad UTF-8 char");
            cp = (cp << 6) | (b & 0x3f);
        }
        out = NrbfValue::Primitive(NrbfPrimitiveType::Char, cp);
        return true;
    }

    // Ids from 1 up to the input size go into a flat vector; negative and larger ones go into a
    // hash map, so one large id cannot force a large allocation. The vector stores index + 1 to
    // let 0 mean unused. Id 0 and repeated ids are errors.
    bool Register(int32_t id, uint32_t index) {
        if (id == 0) return Fail("object id 0");
        if (id > 0 && static_cast<size_t>(id) <= m_denseLimit) {
            size_t i = static_cast<size_t>(id);
            // Grows to at least double, capped at the highest dense id plus one. With a 100-byte
            // input and 64 entries, id 70 asks for max(71, 128) = 128 and gets 101. The cap still
            // covers `i`, which is at most m_denseLimit.
            if (i >= m_dense.size()) m_dense.resize(std::min(m_denseLimit + 1, std::max(i + 1, m_dense.size() * 2)), 0);
            if (m_dense[i]) return Fail("object id " + std::to_string(id) + " defined twice");
            m_dense[i] = index + 1;
            return true;
        }
        if (!m_sparse.emplace(id, index).second) return Fail("object id " + std::to_string(id) + " defined twice");
        return true;
    }
    // Must choose between vector and map by the same test as Register. A miss returns false
    // without recording an error, so the caller has to report it.
    bool Lookup(int32_t id, uint32_t& index) const {
        if (id > 0 && static_cast<size_t>(id) <= m_denseLimit) {
            size_t i = static_cast<size_t>(id);
            if (i >= m_dense.size() || !m_dense[i]) return false;
            index = m_dense[i] - 1;
            return true;
        }
        auto it = m_sparse.find(id);
        if (it == m_sparse.end()) return false;
        index = it->second;
        return true;
    }

    bool Library() {
        int32_t id = 0;
        std::string name;
        if (!I32(id, "library id") || !Text(name, "library name")) return false;
        // The size before the push is the index the new name will get.
        if (!m_libraries.emplace(id, static_cast<int32_t>(m_g.libraries.size())).second)
            return Fail("library id " + std::to_string(id) + " defined twice");
        m_g.libraries.push_back(std::move(name));
        return true;
    }
    // Resolved at once, not through a fixup, so a library record has to come before the first
    // class or type that names it.
    bool LibraryIndex(int32_t& index) {
        int32_t id = 0;
        if (!I32(id, "library id")) return false;
        auto it = m_libraries.find(id);
        if (it == m_libraries.end()) return Fail("unknown library id " + std::to_string(id));
        index = it->second;
        return true;
    }

    // Reads the header, then top-level records up to the end record. Library records may stand
    // between objects here, as they may before a member value in Slot.
    bool Parse() {
        uint8_t r = 0;
        int32_t rootId = 0, headerId = 0, major = 0, minor = 0;
        if (!U8(r, "header")) return false;
        if (r != static_cast<uint8_t>(Record::SerializationHeader)) return Fail("not a serialization header (record " + std::to_string(r) + ")");
        if (!I32(rootId, "header") || !I32(headerId, "header") || !I32(major, "header") || !I32(minor, "header")) return false;
        if (major != 1 || minor != 0) return Fail("unsupported format version " + std::to_string(major) + "." + std::to_string(minor));
        for (;;) {
            if (!U8(r, "record list (no end record)")) return false;
            if (r == static_cast<uint8_t>(Record::MessageEnd)) break;
            if (r == static_cast<uint8_t>(Record::BinaryLibrary)) {
                if (!Library()) return false;
                continue;
            }
            if (!IsObjectRecord(r)) return Fail(std::string("unexpected record ") + RecordName(r) + " (" + std::to_string(r) + ") at top level");
            // The index is not needed at this level: Object registers the id, and later references
            // and the root find the object through that.
            uint32_t index = 0;
            if (!Object(r, 0, index)) return false;
        }
        if (m_p != m_end) return Fail("data after the end record");
        // Looked up after the loop because the header names the root before any object has been
        // read.
        if (!Lookup(rootId, m_g.root)) return Fail("root object id " + std::to_string(rootId) + " not defined");
        return true;
    }

    // Reads the rest of an object record whose type byte the caller has consumed, and sets `index`
    // to the new object. Top-level objects have depth 0 and Slot passes depth + 1, so the limit
    // bounds the recursion; an object at exactly m_maxDepth is still accepted.
    bool Object(uint8_t r, int depth, uint32_t& index) {
        if (depth > m_maxDepth) return Fail("objects nested deeper than " + std::to_string(m_maxDepth));
        switch (static_cast<Record>(r)) {
            case Record::BinaryObjectString: {
                int32_t id = 0;
                std::string_view text;
                if (!I32(id, "string id") || !TextView(text, "string")) return false;
                index = m_g.AddString(text);
                return Register(id, index);
            }
            case Record::ClassWithId: {
                int32_t id = 0, metadataId = 0;
                uint32_t meta = 0;
                if (!I32(id, "object id") || !I32(metadataId, "metadata id")) return false;
                // The metadata id names an earlier object, not a class, and the new instance
                // shares that object's class entry. Objects are registered before their members
                // are read, so a nested instance may name its own unfinished parent.
                if (!Lookup(metadataId, meta) || m_g.objects[meta].kind != NrbfObject::Kind::Class)
                    return Fail("metadata id " + std::to_string(metadataId) + " is not a class object read before");
                uint32_t ci = m_g.objects[meta].classIndex;
                return ClassBody(id, ci, depth, index);
            }
            case Record::SystemClassWithMembers: case Record::ClassWithMembers:
            case Record::SystemClassWithMembersAndTypes: case Record::ClassWithMembersAndTypes:
                return ClassRecord(static_cast<Record>(r), depth, index);
            case Record::ArraySinglePrimitive: {
                int32_t id = 0, length = 0;
                uint8_t type = 0;
                if (!I32(id, "array id") || !Count(length, "array length") || !U8(type, "array element type")) return false;
                // The type byte is cast unchecked here; Array validates it before reading any
                // element.
                return Array(id, length, 0, NrbfMemberType::Primitive(static_cast<NrbfPrimitiveType>(type)), depth, index);
            }
            case Record::ArraySingleObject: case Record::ArraySingleString: {
                int32_t id = 0, length = 0;
                if (!I32(id, "array id") || !Count(length, "array length")) return false;
                NrbfMemberType t = static_cast<Record>(r) == Record::ArraySingleString ? NrbfMemberType::String() : NrbfMemberType::Object();
                return Array(id, length, 0, std::move(t), depth, index);
            }
            case Record::BinaryArray: {
                int32_t id = 0, rank = 0, length = 0, lowerBound = 0;
                uint8_t shape = 0;
                if (!I32(id, "array id") || !U8(shape, "array shape") || !I32(rank, "array rank")) return false;
                if (shape > static_cast<uint8_t>(ArrayShape::RectangularOffset)) return Fail("bad array shape " + std::to_string(shape));
                if (rank != 1) return Fail("arrays of rank " + std::to_string(rank) + " are not supported");
                if (!Count(length, "array length")) return false;
                // The offset shapes have the highest values, so one comparison finds them. With
                // rank limited to 1 there is a single length and at most one lower bound to read.
                if (shape >= static_cast<uint8_t>(ArrayShape::SingleOffset) && !I32(lowerBound, "array lower bound")) return false;
                NrbfMemberType t;
                if (!TypeTag(t) || !TypeInfo(t)) return false;
                return Array(id, length, lowerBound, std::move(t), depth, index);
            }
            default:
                return Fail(std::string("unexpected record ") + RecordName(r));
        }
    }

    bool TypeTag(NrbfMemberType& t) {
        uint8_t b = 0;
        if (!U8(b, "member type")) return false;
        if (b > static_cast<uint8_t>(NrbfBinaryType::PrimitiveArray)) return Fail("bad member type " + std::to_string(b));
        t.binaryType = static_cast<NrbfBinaryType>(b);
        return true;
    }
    // Reads the extra data that belongs to a tag, so TypeTag must have filled in binaryType first.
    // Types without extra data consume nothing.
    bool TypeInfo(NrbfMemberType& t) {
        switch (t.binaryType) {
            case NrbfBinaryType::Primitive: case NrbfBinaryType::PrimitiveArray: {
                uint8_t p = 0;
                if (!U8(p, "primitive type")) return false;
                t.primitiveType = static_cast<NrbfPrimitiveType>(p);
                if (!NrbfIsValuePrimitive(t.primitiveType)) return Fail("bad primitive type " + std::to_string(p));
                return true;
            }
            case NrbfBinaryType::SystemClass:
                return Text(t.className, "class name");
            case NrbfBinaryType::Class:
                return Text(t.className, "class name") && LibraryIndex(t.library);
            default:
                return true;
        }
    }

    bool ClassRecord(Record r, int depth, uint32_t& index) {
        NrbfClass cls;
        int32_t id = 0, count = 0;
        if (!I32(id, "object id") || !Text(cls.name, "class name") || !Count(count, "member count")) return false;
        // A name takes at least its one length byte, so a count above the bytes left cannot be
        // met. Checking before the resize keeps a bad count from allocating memory.
        if (static_cast<size_t>(count) > Left()) return Truncated("member names");
        cls.memberNames.resize(static_cast<size_t>(count));
        for (auto& name : cls.memberNames)
            if (!Text(name, "member name")) return false;
        cls.typed = r == Record::SystemClassWithMembersAndTypes || r == Record::ClassWithMembersAndTypes;
        if (cls.typed) {
            cls.memberTypes.resize(cls.memberNames.size());
            // All tags come before all the extra data: two members are stored as tag, tag, info,
            // info. Merging the loops would misread the stream.
            for (auto& t : cls.memberTypes)
                if (!TypeTag(t)) return false;
            for (auto& t : cls.memberTypes)
                if (!TypeInfo(t)) return false;
        }
        // The types decide how the body is read: a member known to be primitive has no record byte
        // in front of it. Without known types, each member is read as a record.
        if (!cls.typed && m_memberTypesOf) {
            if (auto known = m_memberTypesOf(cls.name, cls.memberNames)) {
                // ClassBody indexes memberTypes by member number, so a shorter list would be read
                // out of bounds.
                if (known->size() != cls.memberNames.size())
                    return Fail("known member types of " + cls.name + " do not match its " + std::to_string(cls.memberNames.size()) + " members");
                cls.memberTypes = std::move(*known);
            }
        }
        // The library id follows the names and types in the stream, so it can be read only now.
        if (r == Record::ClassWithMembers || r == Record::ClassWithMembersAndTypes) {
            if (!LibraryIndex(cls.library)) return false;
        }
        uint32_t ci = m_g.AddClass(std::move(cls));
        return ClassBody(id, ci, depth, index);
    }

    // Shared by full class records and by those that reuse an earlier class. The budget is checked
    // before the object and its slots are created.
    bool ClassBody(int32_t id, uint32_t ci, int depth, uint32_t& index) {
        size_t members = m_g.classes[ci].memberNames.size();
        if (!TakeSlots(members)) return false;
        index = m_g.AddClassObject(ci);
        m_g.objects[index].id = id;
        // Copied out because nested objects can reallocate the object vector. The slots themselves
        // keep their place in the pool.
        size_t base = m_g.objects[index].first;
        // Registering before the members are read lets a nested record use this object as its
        // metadata.
        if (!Register(id, index)) return false;
        // Slot advances `i`, by more than one for a run of nulls, so the loop has no increment of
        // its own.
        for (size_t i = 0; i < members;) {
            // Re-read through the index every time: nested records grow the class and object vectors.
            NrbfBinaryType bt = NrbfBinaryType::Object;
            NrbfPrimitiveType pt = NrbfPrimitiveType::None;
            const NrbfClass& cls = m_g.classes[ci];
            if (!cls.memberTypes.empty()) {
                bt = cls.memberTypes[i].binaryType;
                pt = cls.memberTypes[i].primitiveType;
            }
            if (!Slot(base, i, members, bt, pt, depth)) return false;
        }
        return true;
    }

    // Primitive elements are packed raw values. Elements of other types go through Slot, where a
    // value can be a record, a reference or part of a null run.
    bool Array(int32_t id, int32_t length, int32_t lowerBound, NrbfMemberType elementType, int depth, uint32_t& index) {
        size_t n = static_cast<size_t>(length);
        NrbfBinaryType bt = elementType.binaryType;
        NrbfPrimitiveType pt = elementType.primitiveType;
        if (bt == NrbfBinaryType::Primitive) {
            if (!NrbfIsValuePrimitive(pt)) return Fail("bad primitive type " + std::to_string(static_cast<int>(pt)));
            if (n > Left()) return Truncated("primitive array");  // every element takes at least one byte
        }
        if (!TakeSlots(n)) return false;
        index = m_g.AddArray(std::move(elementType), n);
        // This reference must not be used once elements are being read, since nested objects can
        // reallocate the vector; the start index is copied to `base` for that.
        NrbfObject& array = m_g.objects[index];
        array.id = id;
        array.lowerBound = lowerBound;
        size_t base = array.first;
        if (!Register(id, index)) return false;
        if (bt == NrbfBinaryType::Primitive) {
            // Raw values only: nothing nested can grow the value pool under us.
            NrbfValue* v = m_g.values.data() + base;
            for (size_t i = 0; i < n; ++i)
                if (!Primitive(pt, v[i])) return false;
            return true;
        }
        for (size_t i = 0; i < n;)
            if (!Slot(base, i, n, bt, pt, depth)) return false;
        return true;
    }

    // Reads the value of slot `i` of the object whose slots start at `base` in the value pool (`count`
    // slots) and advances `i` past it, or past the whole run when the value is a run of nulls. Nested
    // records grow the pool, so slots are addressed by index, never by reference.
    bool Slot(size_t base, size_t& i, size_t count, NrbfBinaryType bt, NrbfPrimitiveType pt, int depth) {
        NrbfValue v;
        // A slot declared primitive holds the bare value, with no record byte to read first.
        if (bt == NrbfBinaryType::Primitive) {
            if (!Primitive(pt, v)) return false;
            m_g.values[base + i++] = v;
            return true;
        }
        for (;;) {
            uint8_t r = 0;
            if (!U8(r, "member value")) return false;
            switch (static_cast<Record>(r)) {
                case Record::BinaryLibrary:
                    if (!Library()) return false;
                    // Continues the outer for loop: a library record may precede the value, and
                    // the slot is still waiting for it.
                    continue;
                case Record::ObjectNull:
                    m_g.values[base + i++] = NrbfValue::Null();
                    return true;
                case Record::ObjectNullMultiple256: case Record::ObjectNullMultiple: {
                    size_t run;
                    if (static_cast<Record>(r) == Record::ObjectNullMultiple256) {
                        uint8_t c = 0;
                        if (!U8(c, "null count")) return false;
                        run = c;
                    } else {
                        int32_t c = 0;
                        if (!I32(c, "null count")) return false;
                        // A negative count becomes 0, so the check below rejects it together with
                        // an empty run.
                        run = c < 0 ? 0 : static_cast<size_t>(c);
                    }
                    // Callers keep `i` below `count`, so the subtraction cannot wrap. With 5 slots
                    // and i = 2, a run of 3 finishes the object and a run of 4 is an error.
                    if (run == 0 || run > count - i) return Fail("run of " + std::to_string(run) + " nulls does not fit " + std::to_string(count - i) + " remaining slots");
                    i += run;  // slots start out null
                    return true;
                }
                case Record::MemberReference: {
                    int32_t id = 0;
                    if (!I32(id, "reference")) return false;
                    // The id may belong to an object further on, so the slot stays null until
                    // Resolve.
                    m_fixups.push_back({base + i, id});
                    ++i;
                    return true;
                }
                // A primitive in a slot not declared primitive brings its own type byte.
                case Record::MemberPrimitiveTyped: {
                    uint8_t p = 0;
                    if (!U8(p, "primitive type")) return false;
                    if (!NrbfIsValuePrimitive(static_cast<NrbfPrimitiveType>(p))) return Fail("bad primitive type " + std::to_string(p));
                    if (!Primitive(static_cast<NrbfPrimitiveType>(p), v)) return false;
                    m_g.values[base + i++] = v;
                    return true;
                }
                default: {
                    if (!IsObjectRecord(r)) return Fail(std::string("unexpected record ") + RecordName(r) + " (" + std::to_string(r) + ") as a member value");
                    uint32_t child = 0;
                    if (!Object(r, depth + 1, child)) return false;
                    // Stored after Object returns, by index, because reading the child may have
                    // moved the value pool.
                    m_g.values[base + i++] = NrbfValue::Object(child);
                    return true;
                }
            }
        }
    }

    // Runs after the whole stream is parsed, so an id missing now is defined nowhere in it.
    // Several slots may resolve to the same object.
    bool Resolve() {
        for (const Fixup& f : m_fixups) {
            uint32_t target = 0;
            if (!Lookup(f.id, target)) {
                return GraphFail("reference to undefined object id " + std::to_string(f.id));
            }
            m_g.values[f.slot] = NrbfValue::Object(target);
        }
        return true;
    }

    // Depth-first walk with three colours; meeting an object that is still on the path is a cycle.
    bool CheckAcyclic() {
        // 0 is unvisited, 1 is on the current path, 2 is finished. Meeting a finished object is
        // fine, so sharing is allowed: A to B, A to C and B to C passes, while adding C to A
        // fails.
        std::vector<uint8_t> colour(m_g.objects.size(), 0);
        // Holds an object and its next slot to visit. An explicit stack is used because references
        // can form chains far longer than the nesting limit on records.
        std::vector<std::pair<uint32_t, uint32_t>> stack;
        // Starts from every object, not just the root, so cycles the root cannot reach are
        // rejected too.
        for (uint32_t start = 0; start < m_g.objects.size(); ++start) {
            if (colour[start]) continue;
            colour[start] = 1;
            stack.emplace_back(start, 0);
            while (!stack.empty()) {
                auto& [obj, next] = stack.back();
                std::span<const NrbfValue> values = std::as_const(m_g).Values(m_g.objects[obj]);
                if (next == values.size()) {
                    colour[obj] = 2;
                    stack.pop_back();
                    continue;
                }
                // The position must advance before a child is pushed: emplace_back can reallocate
                // the stack and leave `obj` and `next` dangling.
                const NrbfValue& v = values[next++];
                if (!v.IsObject()) continue;
                uint32_t child = v.objectIndex();
                if (colour[child] == 1) {
                    return GraphFail("reference cycle through object id " + std::to_string(m_g.objects[child].id));
                }
                if (colour[child] == 0) {
                    colour[child] = 1;
                    stack.emplace_back(child, 0);
                }
            }
        }
        return true;
    }

    const uint8_t* m_begin;
    // Next unread byte; stays between m_begin and m_end.
    const uint8_t* m_p;
    const uint8_t* m_end;
    int m_maxDepth;
    size_t m_slotBudget;
    size_t m_slots = 0;
    size_t m_denseLimit;
    const NrbfReadOptions::MemberTypesOf& m_memberTypesOf;
    NrbfGraph m_g;
    std::string m_error;
    std::vector<uint32_t> m_dense;  // object id -> index + 1, for ids up to the input size
    // Object id to index, without the + 1, for negative ids and ids above m_denseLimit.
    std::unordered_map<int32_t, uint32_t> m_sparse;
    std::unordered_map<int32_t, int32_t> m_libraries;  // library id -> index into libraries
    std::vector<Fixup> m_fixups;
};

}  // namespace

// The parser is a temporary, so its pointers into `bytes` and its reference into `options` are not
// used after this call.
NrbfReadResult NrbfReader::Read(std::span<const uint8_t> bytes, const NrbfReadOptions& options) {
    return Parser(bytes, options).Run();
}

}  // namespace engine

/*
 * Stores an object graph in flat shared arrays and reads it back. A string object is a range of
 * the common text, while class objects and arrays are ranges of the common values; references
 * between objects are indices, not pointers. The Add methods append and return the new index, so a
 * class has to be added before objects of it. Deref and StringOf go the other way, from a value to
 * its object or text.
 */
#include "engine/serial/NrbfGraph.h"

namespace engine {

bool NrbfIsValuePrimitive(NrbfPrimitiveType type) {
    switch (type) {
        case NrbfPrimitiveType::Boolean: case NrbfPrimitiveType::Byte: case NrbfPrimitiveType::Char:
        case NrbfPrimitiveType::Decimal: case NrbfPrimitiveType::Double: case NrbfPrimitiveType::Int16:
        case NrbfPrimitiveType::Int32: case NrbfPrimitiveType::Int64: case NrbfPrimitiveType::SByte:
        case NrbfPrimitiveType::Single: case NrbfPrimitiveType::TimeSpan: case NrbfPrimitiveType::DateTime:
        case NrbfPrimitiveType::UInt16: case NrbfPrimitiveType::UInt32: case NrbfPrimitiveType::UInt64:
            return true;
        default:
            return false;
    }
}

// Narrow signed types are cast to their own width first so the sign carries over: low bits 0xFF
// give -1 as SByte but 255 as Byte. Floating values lose their fraction toward zero, so -2.7 gives
// -2. A value that is not a primitive gives 0.
int64_t NrbfValue::AsInt64() const {
    if (m_kind != Kind::Primitive) return 0;
    switch (m_type) {
        case NrbfPrimitiveType::SByte: return static_cast<int8_t>(m_bits);
        case NrbfPrimitiveType::Int16: return static_cast<int16_t>(m_bits);
        case NrbfPrimitiveType::Int32: return static_cast<int32_t>(m_bits);
        case NrbfPrimitiveType::Single: case NrbfPrimitiveType::Double: return static_cast<int64_t>(AsDouble());
        default: return static_cast<int64_t>(m_bits);
    }
}

// Single and Double are decoded from their bit patterns here, before the fallback to AsInt64,
// which calls back for those two types; handling them later would recurse without end.
double NrbfValue::AsDouble() const {
    if (m_kind != Kind::Primitive) return 0;
    if (m_type == NrbfPrimitiveType::Double) {
        double d;
        std::memcpy(&d, &m_bits, sizeof d);
        return d;
    }
    if (m_type == NrbfPrimitiveType::Single) {
        uint32_t b = static_cast<uint32_t>(m_bits);
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    }
    // Taken from the unsigned bits, because AsInt64 would turn values from 2^63 upward negative.
    if (m_type == NrbfPrimitiveType::UInt64) return static_cast<double>(m_bits);
    if (m_type == NrbfPrimitiveType::Decimal) return 0;
    return static_cast<double>(AsInt64());
}

// Gives the first match when names repeat, and -1 when there is none.
int NrbfClass::MemberIndex(std::string_view name) const {
    for (size_t i = 0; i < memberNames.size(); ++i)
        if (memberNames[i] == name) return static_cast<int>(i);
    return -1;
}

int32_t NrbfGraph::AddLibrary(std::string name) {
    libraries.push_back(std::move(name));
    return static_cast<int32_t>(libraries.size() - 1);
}

uint32_t NrbfGraph::AddClass(NrbfClass cls) {
    classes.push_back(std::move(cls));
    return static_cast<uint32_t>(classes.size() - 1);
}

uint32_t NrbfGraph::AddString(std::string_view t) {
    NrbfObject& o = objects.emplace_back();
    o.kind = NrbfObject::Kind::String;
    // The offset is taken before the append, so it marks where this string begins.
    o.first = static_cast<uint32_t>(text.size());
    o.count = static_cast<uint32_t>(t.size());
    text.append(t);
    return static_cast<uint32_t>(objects.size() - 1);
}

uint32_t NrbfGraph::AddClassObject(uint32_t classIndex) {
    NrbfObject& o = objects.emplace_back();
    o.kind = NrbfObject::Kind::Class;
    o.classIndex = classIndex;
    o.first = static_cast<uint32_t>(values.size());
    // classIndex is used unchecked and must come from AddClass. With 10 values stored and a class
    // of 3 members, the object gets first 10 and count 3, and values grows to 13 default entries.
    o.count = static_cast<uint32_t>(classes[classIndex].memberNames.size());
    values.resize(values.size() + o.count);
    return static_cast<uint32_t>(objects.size() - 1);
}

uint32_t NrbfGraph::AddArray(NrbfMemberType elementType, size_t length) {
    NrbfObject& o = objects.emplace_back();
    o.kind = NrbfObject::Kind::Array;
    o.first = static_cast<uint32_t>(values.size());
    o.count = static_cast<uint32_t>(length);
    // Primitive elements start as zeros that already carry their type; other elements start as
    // default values.
    if (elementType.binaryType == NrbfBinaryType::Primitive)
        values.resize(values.size() + length, NrbfValue::Primitive(elementType.primitiveType, 0));
    else
        values.resize(values.size() + length);
    // The index is read before the push, so it names the entry added next.
    o.elementType = static_cast<uint32_t>(types.size());
    types.push_back(std::move(elementType));
    return static_cast<uint32_t>(objects.size() - 1);
}

const NrbfObject* NrbfGraph::Deref(const NrbfValue& value) const {
    if (!value.IsObject() || value.objectIndex() >= objects.size()) return nullptr;
    return &objects[value.objectIndex()];
}

// No value means the reference is not to a string, which keeps that apart from an empty string.
std::optional<std::string_view> NrbfGraph::StringOf(const NrbfValue& value) const {
    const NrbfObject* o = Deref(value);
    if (!o || o->kind != NrbfObject::Kind::String) return std::nullopt;
    return Text(*o);
}

// Both names lose their assembly part first, so "A.B, X" matches "A.B, Y".
bool NrbfGraph::IsClass(const NrbfObject& object, std::string_view typeName) const {
    return object.kind == NrbfObject::Kind::Class && object.classIndex < classes.size() &&
           TypeNameOnly(classes[object.classIndex].name) == TypeNameOnly(typeName);
}

// Cuts at the first comma outside square brackets, then trims trailing spaces. "Box[[Int, core]],
// lib" becomes "Box[[Int, core]]": the inner comma is at depth 2 and stays. The cut also ends the
// loop, since the shortened name is just i characters long.
std::string_view NrbfGraph::TypeNameOnly(std::string_view name) {
    int depth = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '[') ++depth;
        else if (c == ']') --depth;
        else if (c == ',' && depth <= 0) name = name.substr(0, i);
    }
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

}  // namespace engine

#pragma once
// One slot of a binary object graph: a null, a primitive, or a reference to an object of the graph.
// Values are small and trivially copyable so that members and array elements can be stored flat.
#include <cstdint>
#include <cstring>

namespace engine {

// Primitive type codes as they are stored in the stream.
enum class NrbfPrimitiveType : uint8_t {
    None = 0,
    Boolean = 1,
    Byte = 2,
    Char = 3,
    Decimal = 5,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    TimeSpan = 12,
    DateTime = 13,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
    Null = 17,
    String = 18,
};

// Kind of a class member or array element as declared in the stream's type information.
enum class NrbfBinaryType : uint8_t {
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

// True for the primitive codes that may carry a value (everything but None, Null and String).
bool NrbfIsValuePrimitive(NrbfPrimitiveType type);

class NrbfValue {
public:
    enum class Kind : uint8_t { Null, Primitive, Object };

    NrbfValue() = default;
    static NrbfValue Null() { return {}; }
    static NrbfValue Object(uint32_t objectIndex) { return NrbfValue(Kind::Object, NrbfPrimitiveType::None, objectIndex); }
    // `bits` is the stored value zero-extended to 64 bits: the IEEE bits for Single and Double, the code
    // point for Char, the tick count for TimeSpan and DateTime, and for Decimal an index into
    // NrbfGraph::decimals (the decimal's text).
    static NrbfValue Primitive(NrbfPrimitiveType type, uint64_t bits) { return NrbfValue(Kind::Primitive, type, bits); }
    static NrbfValue Bool(bool v) { return Primitive(NrbfPrimitiveType::Boolean, v ? 1 : 0); }
    static NrbfValue Int32(int32_t v) { return Primitive(NrbfPrimitiveType::Int32, static_cast<uint32_t>(v)); }
    static NrbfValue Int64(int64_t v) { return Primitive(NrbfPrimitiveType::Int64, static_cast<uint64_t>(v)); }
    static NrbfValue Double(double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return Primitive(NrbfPrimitiveType::Double, b);
    }

    Kind kind() const { return m_kind; }
    bool IsNull() const { return m_kind == Kind::Null; }
    bool IsPrimitive() const { return m_kind == Kind::Primitive; }
    bool IsObject() const { return m_kind == Kind::Object; }
    bool Is(NrbfPrimitiveType type) const { return m_kind == Kind::Primitive && m_type == type; }

    NrbfPrimitiveType primitiveType() const { return m_type; }
    uint32_t objectIndex() const { return static_cast<uint32_t>(m_bits); }
    uint64_t bits() const { return m_bits; }

    // Integer view, sign-extended for the signed types.
    int64_t AsInt64() const;
    // Floating view of Single and Double (integers convert); 0 for other kinds.
    double AsDouble() const;
    bool AsBool() const { return m_bits != 0; }

    bool operator==(const NrbfValue&) const = default;

private:
    NrbfValue(Kind kind, NrbfPrimitiveType type, uint64_t bits) : m_bits(bits), m_type(type), m_kind(kind) {}

    uint64_t m_bits = 0;
    NrbfPrimitiveType m_type = NrbfPrimitiveType::None;
    Kind m_kind = Kind::Null;
};

}  // namespace engine

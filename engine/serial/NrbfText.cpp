/*
 * Turns a graph into text with a growing worklist: the root is labelled first, and printing an
 * object labels and queues the objects it refers to. Object writes one line per queued object,
 * Value writes the slots inside that line, and Number links the two by handing out the #n labels.
 * Labels are given at first reference, so one can appear before the line it names. The text
 * gathers in m_out, which Run moves out at the end, so a Renderer serves a single Run.
 */
#include "engine/serial/NrbfText.h"

#include <cstdio>
#include <vector>

namespace engine {
namespace {

// Tag put before primitive values and used in array headings, so i32:1 and i64:1 stay distinct.
// None, Null, String and unknown codes give "?".
const char* PrimitiveName(NrbfPrimitiveType t) {
    switch (t) {
        case NrbfPrimitiveType::Boolean: return "bool";
        case NrbfPrimitiveType::Byte: return "u8";
        case NrbfPrimitiveType::Char: return "char";
        case NrbfPrimitiveType::Decimal: return "decimal";
        case NrbfPrimitiveType::Double: return "f64";
        case NrbfPrimitiveType::Int16: return "i16";
        case NrbfPrimitiveType::Int32: return "i32";
        case NrbfPrimitiveType::Int64: return "i64";
        case NrbfPrimitiveType::SByte: return "i8";
        case NrbfPrimitiveType::Single: return "f32";
        case NrbfPrimitiveType::TimeSpan: return "timespan";
        case NrbfPrimitiveType::DateTime: return "datetime";
        case NrbfPrimitiveType::UInt16: return "u16";
        case NrbfPrimitiveType::UInt32: return "u32";
        case NrbfPrimitiveType::UInt64: return "u64";
        default: return "?";
    }
}

class Renderer {
public:
    explicit Renderer(const NrbfGraph& g) : m_g(g), m_number(g.objects.size(), 0) {}

    std::string Run() {
        // An empty graph ends here too, since no index is below a size of 0.
        if (m_g.root >= m_g.objects.size()) return "(no root)\n";
        Number(m_g.root);
        // Walks by index because Object can append to m_order through Number, which may invalidate
        // iterators.
        for (size_t head = 0; head < m_order.size(); ++head) Object(m_order[head]);
        return std::move(m_out);
    }

private:
    // Returns an object's label and queues the object on first sight. The label is the queue
    // length after the push, so the root gets 1 and the next new object 2, which leaves 0 free to
    // mean unseen. The index must already be checked against the object count.
    uint32_t Number(uint32_t index) {
        if (!m_number[index]) {
            m_order.push_back(index);
            m_number[index] = static_cast<uint32_t>(m_order.size());
        }
        return m_number[index];
    }

    void Quoted(std::string_view s) {
        m_out += '"';
        for (char c : s) {
            if (c == '"' || c == '\\') m_out += '\\';
            m_out += c;
        }
        m_out += '"';
    }

    void Value(const NrbfValue& v) {
        char buf[64];
        switch (v.kind()) {
            case NrbfValue::Kind::Null:
                m_out += "null";
                return;
            case NrbfValue::Kind::Object: {
                if (v.objectIndex() >= m_g.objects.size()) {
                    m_out += "#?";
                    return;
                }
                const NrbfObject& o = m_g.objects[v.objectIndex()];
                // Strings return before Number is called, so they use up no label and get no line
                // of their own.
                if (o.kind == NrbfObject::Kind::String) return Quoted(m_g.Text(o));
                m_out += '#';
                m_out += std::to_string(Number(v.objectIndex()));
                return;
            }
            case NrbfValue::Kind::Primitive:
                break;
        }
        NrbfPrimitiveType t = v.primitiveType();
        m_out += PrimitiveName(t);
        m_out += ':';
        switch (t) {
            case NrbfPrimitiveType::Boolean: m_out += v.AsBool() ? "true" : "false"; return;
            case NrbfPrimitiveType::Double: case NrbfPrimitiveType::Single:
                // 17 significant digits tell any two different finite doubles apart; 0.1 prints as
                // 0.10000000000000001.
                std::snprintf(buf, sizeof buf, "%.17g", v.AsDouble());
                m_out += buf;
                return;
            case NrbfPrimitiveType::Char:
                std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(v.bits()));
                m_out += buf;
                return;
            case NrbfPrimitiveType::Decimal:
                if (v.bits() < m_g.decimals.size()) m_out += m_g.decimals[v.bits()];
                return;
            // A signed view would turn large values negative: 2^64-1 must print as
            // 18446744073709551615, not -1.
            case NrbfPrimitiveType::UInt64: m_out += std::to_string(v.bits()); return;
            default: m_out += std::to_string(v.AsInt64()); return;
        }
    }

    void Type(const NrbfMemberType& t) {
        switch (t.binaryType) {
            case NrbfBinaryType::Primitive: m_out += PrimitiveName(t.primitiveType); break;
            case NrbfBinaryType::String: m_out += "string"; break;
            case NrbfBinaryType::Object: m_out += "object"; break;
            case NrbfBinaryType::SystemClass: case NrbfBinaryType::Class: m_out += t.className; break;
            case NrbfBinaryType::ObjectArray: m_out += "object[]"; break;
            case NrbfBinaryType::StringArray: m_out += "string[]"; break;
            case NrbfBinaryType::PrimitiveArray: m_out += PrimitiveName(t.primitiveType); m_out += "[]"; break;
        }
    }

    // Writes the line of an object that Number has already labelled, for example #1 Point
    // {x=i32:3, next=#2}.
    void Object(uint32_t index) {
        const NrbfObject& o = m_g.objects[index];
        m_out += '#';
        m_out += std::to_string(m_number[index]);
        m_out += ' ';
        // Reached only when the root itself is a string.
        if (o.kind == NrbfObject::Kind::String) {
            Quoted(m_g.Text(o));
        } else if (o.kind == NrbfObject::Kind::Class) {
            const NrbfClass& c = m_g.ClassOf(o);
            m_out += c.name;
            m_out += " {";
            std::span<const NrbfValue> values = m_g.Values(o);
            // Stops at the shorter list, so unequal counts never index past either one.
            for (size_t i = 0; i < values.size() && i < c.memberNames.size(); ++i) {
                m_out += i ? ", " : "";
                m_out += c.memberNames[i];
                m_out += '=';
                Value(values[i]);
            }
            m_out += '}';
        } else {
            std::span<const NrbfValue> values = m_g.Values(o);
            Type(m_g.ElementType(o));
            m_out += '[';
            m_out += std::to_string(values.size());
            // An i32 array of 3 elements with lower bound 5 is headed i32[3 from 5].
            if (o.lowerBound) m_out += " from " + std::to_string(o.lowerBound);
            m_out += "] {";
            for (size_t i = 0; i < values.size(); ++i) {
                m_out += i ? ", " : "";
                Value(values[i]);
            }
            m_out += '}';
        }
        m_out += '\n';
    }

    const NrbfGraph& m_g;
    std::vector<uint32_t> m_number;  // object index -> 1-based number, 0 before first reference
    std::vector<uint32_t> m_order;
    std::string m_out;
};

}  // namespace

std::string NrbfToText(const NrbfGraph& graph) {
    return Renderer(graph).Run();
}

}  // namespace engine

#pragma once
// Reference streams of tests/data/nrbf and a small byte builder for hand-made streams.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/serial/NrbfReader.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {

inline std::string NrbfFixture(const std::string& name) {
    return TempDir::Read(SourceDir() / "tests/data/nrbf" / name);
}

struct StreamBytes {
    std::string s;
    StreamBytes& u8(int v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    StreamBytes& i32(int32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
        return *this;
    }
    StreamBytes& str(std::string_view t) {  // length-prefixed, shorter than 128 bytes
        s.push_back(static_cast<char>(t.size()));
        s.append(t);
        return *this;
    }
    StreamBytes& header(int32_t root = 1) { return u8(0).i32(root).i32(-1).i32(1).i32(0); }
    StreamBytes& end() { return u8(11); }
};

// Member types of the classes in mixed_untyped.bin, the way a program that knows those classes would
// supply them.
inline engine::NrbfReadOptions::MemberTypesOf MixedMemberTypes() {
    return [](std::string_view, const std::vector<std::string>& names) {
        using P = engine::NrbfPrimitiveType;
        std::vector<engine::NrbfMemberType> types;
        for (const auto& n : names) {
            P p = n == "c" ? P::Char : n == "d" ? P::Double : n == "m" ? P::Decimal : n == "when" ? P::DateTime
                : n == "span" ? P::TimeSpan : n == "f" ? P::Single : n == "u16" ? P::UInt16 : n == "s8" ? P::SByte
                : n == "u64" ? P::UInt64 : n == "yes" ? P::Boolean
                : (n == "x" || n == "y" || n == "value__" || n == "_size" || n == "_version") ? P::Int32 : P::None;
            types.push_back(p == P::None ? engine::NrbfMemberType::Object() : engine::NrbfMemberType::Primitive(p));
        }
        return std::optional(types);
    };
}

}  // namespace kelvo::test

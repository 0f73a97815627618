#pragma once
// Decodes a binary object-graph stream (the record format .NET-style binary formatters write) into an
// NrbfGraph. Any thread; no shared state. Never throws and never trusts a length field: every count is
// checked against the bytes left and a slot budget before anything is allocated for it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/serial/NrbfGraph.h"

namespace engine {

struct NrbfReadOptions {
    // Deepest nesting of objects written inline inside other objects.
    int maxDepth = 64;
    // Most member and element slots the whole graph may hold. A run-of-nulls record can stand for
    // billions of slots in five bytes, so the budget, not the input size, bounds the memory used.
    // 0 selects 1,048,576 + 32 per input byte.
    size_t maxSlots = 0;
    // Member types of classes stored by the untyped class records. Those records leave the member
    // types out and write primitive members raw, so such a class can only be read when its types are
    // known here: return one type per stored member name, or nothing for an unknown class (its members
    // are then read as self-describing records, which fails at the first raw primitive).
    using MemberTypesOf = std::function<std::optional<std::vector<NrbfMemberType>>(
        std::string_view typeName, const std::vector<std::string>& memberNames)>;
    MemberTypesOf memberTypesOf;
};

struct NrbfReadResult {
    std::optional<NrbfGraph> graph;
    std::string error;  // set when graph is empty: what was wrong and at which byte offset
    explicit operator bool() const { return graph.has_value(); }
};

class NrbfReader {
public:
    // Reads one complete stream: header, records, end record, and nothing after it. References are
    // resolved to object indices; a reference to an id that no record defines, an object id used
    // twice, or a cycle of references is an error (shared objects are fine).
    static NrbfReadResult Read(std::span<const uint8_t> bytes, const NrbfReadOptions& options = {});
    static NrbfReadResult Read(std::string_view bytes, const NrbfReadOptions& options = {}) {
        return Read(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), options);
    }
};

}  // namespace engine

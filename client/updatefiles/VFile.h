#pragma once
// One record of a resource list ("ver" and its copies) and the list file itself. A record names one
// file relative to the list's directory with its size, CRC-32 text and packed type
// (lanType * 100 + updateType). Plain data; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class BinaryStreamReader;
class BinaryStreamWriter;

// How the hot update treats a file of the resource list.
class UpdateType {
public:
    static constexpr int32_t builtIn = 0;            // shipped in the package
    static constexpr int32_t update = 1;             // downloaded by the hot update
    static constexpr int32_t laterUpdate = 2;        // downloaded later, on demand
    static constexpr int32_t laterSelectUpdate = 3;  // never scheduled by the hot update
};

class VFile {
public:
    std::string hash;     // CRC-32 as 8 hex digits
    int64_t id = 0;       // not stored
    int64_t len = 0;      // size in bytes
    std::string name;     // relative path with "/" separators
    int64_t offset = -1;  // not stored; -1 after reading
    int32_t updateType = 0;
    int32_t lanType = 0;  // 0 every language, 999 shared, otherwise one language type

    // The stored type field: lanType * 100 + updateType (32-bit, wrapping like the reader's inverse).
    int32_t PackedType() const;

    // Reads one record; throws BinaryStreamError on truncated or malformed input.
    void Deserialize(BinaryStreamReader& reader);
    // Writes the record exactly as Deserialize reads it.
    void Serialize(BinaryStreamWriter& writer) const;
};

// A whole resource list: an opaque leading int32, the record count, the records.
class ResourceList {
public:
    int32_t lead = 0;
    std::vector<VFile> records;

    // Every record as stored (no filtering, no record checks). Throws BinaryStreamError on a negative
    // count or truncated data.
    static ResourceList Parse(std::string_view bytes);
    // Why the client may not use `record`, or nothing: its name must be a safe relative path, its
    // hash exactly eight hexadecimal digits (it becomes part of a temporary file's name) and its
    // length within 0..2^40 (SafePath).
    static std::optional<std::string> CheckRecord(const VFile& record);
    std::string Serialize() const;
};

}  // namespace kelvo

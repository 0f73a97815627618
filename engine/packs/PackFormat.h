#pragma once
// The .qpak file layout (docs/formats/qpak.md): reading and checking the header and entry table,
// entry-name rules, checksums. Pure functions on bytes; any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packs/Asset.h"

namespace engine {

struct PackEntry {
    std::string name;  // as stored
    AssetType type = AssetType::TextAsset;
    uint32_t crc = 0;
    uint64_t offset = 0;  // absolute, inside the data area
    uint64_t length = 0;
};

class PackFormat {
public:
    static constexpr char kMagic[4] = {'Q', 'P', 'A', 'K'};
    static constexpr uint16_t kVersion = 1;
    static constexpr size_t kHeaderSize = 32;
    static constexpr size_t kEntryFixedSize = 24;
    static constexpr uint32_t kMaxEntries = 1u << 20;
    static constexpr size_t kMaxNameLength = 1024;

    // Checks the whole pack (header, both checksums, every table record and name) and returns its
    // entries in table order. On failure returns false with a sentence in `error`; never reads
    // outside `bytes`.
    static bool Read(std::string_view bytes, std::vector<PackEntry>* entries, std::string* error);

    // The same checks as Read but for the pack's data checksum, for readers that stream a large
    // pack instead of holding it: `head` is the pack's first bytes, at least the header and then
    // TableSize(header) bytes of table (a shorter `head` fails as truncated), and `packBytes` the
    // size of the whole pack. Checking the data is the caller's: StoredPackCrc(header) must equal
    // Crc32 of the header's first 28 bytes continued over every byte after the header.
    static bool ReadTable(std::string_view head, uint64_t packBytes, std::vector<PackEntry>* entries, std::string* error);
    // Fields of a header (0 when `header` is shorter than kHeaderSize).
    static uint32_t TableSize(std::string_view header);
    static uint32_t StoredPackCrc(std::string_view header);

    // The entry-name rules: UTF-8, relative, no "." / ".." / empty components, no '\', no control
    // characters, 1..kMaxNameLength bytes.
    static bool IsValidName(std::string_view name, std::string* why = nullptr);

    // CRC-32 (reflected 0xEDB88320), continuing from `crc` (0 to start).
    static uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

    // Recomputes tableCrc and packCrc from the bytes as they are, so deliberately malformed tables
    // (tests, the fuzzer) get past the checksums to the structural checks. False when shorter than
    // the header.
    static bool Reseal(std::string& bytes);

    // ASCII letters lower-cased, every other byte kept: the key for name comparison.
    static std::string FoldCase(std::string_view text);
};

}  // namespace engine

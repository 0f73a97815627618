/*
 * Turns the bytes of a pack into checked PackEntry records and computes the two checksums that
 * guard it. Read and ReadTable share one path: CheckHead validates the fixed header and the table
 * checksum, then ParseTable walks the records. Read also compares the whole-pack checksum between
 * those two steps. The order matters, since each step relies on sizes the step before it has
 * proved. No state is kept between calls.
 */
#include "engine/packs/PackFormat.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <unordered_set>

namespace engine {
namespace {

// Integers are stored low byte first and assembled byte by byte, so neither alignment nor host
// byte order matters. The uint8_t casts stop a signed char such as 0xFF from sign-extending over
// the other byte.
uint16_t Read16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
// The upper half is widened before the shift, because a promoted uint16_t shifted by 16 could
// overflow int.
uint32_t Read32(const char* p) { return Read16(p) | static_cast<uint32_t>(Read16(p + 2)) << 16; }
uint64_t Read64(const char* p) { return Read32(p) | static_cast<uint64_t>(Read32(p + 4)) << 32; }
void Write32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Decodes each sequence to its code point, so that well-formed but forbidden encodings are refused
// too. For example C3 A9 gives 0x03 << 6 | 0x29 = 0xE9, which is accepted.
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<uint8_t>(s[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its `extra` followers must all be present: a three-byte lead with two
        // bytes left gives 2 <= 2 and fails before s[i + k] could run past the end.
        if (s.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<uint8_t>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Smallest code point that needs each length, indexed by `extra`. A smaller value is an
        // overlong form: C0 80 decodes to 0, below 0x80, and is refused, as are surrogates and
        // values past 0x10FFFF.
        static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Covers everything except bytes 28 to 31, where the result itself is stored. The table checksum
// at 24 is included, so it must be final first. Needs at least kHeaderSize bytes, or the second
// substr throws.
uint32_t PackCrc(std::string_view bytes) {
    uint32_t crc = PackFormat::Crc32(bytes.substr(0, 28));
    return PackFormat::Crc32(bytes.substr(PackFormat::kHeaderSize), crc);
}

}  // namespace

uint32_t PackFormat::Crc32(std::string_view bytes, uint32_t crc) {
    // zlib takes uInt lengths: feed very large inputs in pieces.
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    size_t left = bytes.size();
    uLong value = crc;
    // Pieces of at most 1 GiB fit uInt; 2.5 GiB takes three rounds, each continuing from the last
    // value. Empty input skips the loop and returns `crc` unchanged.
    while (left > 0) {
        uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        value = crc32(value, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(value);
}

// Bytes of multi-byte UTF-8 characters are all 0x80 or above, so they never match the range and
// the text stays valid with the same length.
std::string PackFormat::FoldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool PackFormat::IsValidName(std::string_view name, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (name.empty()) return fail("is empty");
    if (name.size() > kMaxNameLength) return fail("is longer than 1024 bytes");
    if (!ValidUtf8(name)) return fail("is not valid UTF-8");
    for (char c : name) {
        auto u = static_cast<uint8_t>(c);
        if (u < 0x20 || u == 0x7F) return fail("contains a control character");
        if (c == '\\') return fail("contains a backslash");
    }
    if (name.front() == '/') return fail("is an absolute path");
    // Only a single letter before the colon counts as a drive: "C:tex" is refused, "ab:c" passes.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return fail("starts with a drive letter");
    // Splits on '/' and checks each component. With "a/" the second round starts at the end of the
    // name, finds an empty part and fails, so trailing and doubled slashes are both refused.
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty()) return fail("has an empty path component");
        if (part == "." || part == "..") return fail("has a '.' or '..' component");
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

namespace {

// The header checks and the table checksum. `head` holds at least the header and, when the header
// passes, the whole table; `packBytes` is the size of the whole pack.
bool CheckHead(std::string_view head, uint64_t packBytes, uint32_t* count, uint32_t* tableSize, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (packBytes < PackFormat::kHeaderSize || head.size() < PackFormat::kHeaderSize)
        return fail("truncated pack: " + std::to_string(packBytes) + " bytes is shorter than the 32-byte header");
    const char* h = head.data();
    if (std::memcmp(h, PackFormat::kMagic, 4) != 0) return fail("not a pack (bad magic)");
    const uint16_t version = Read16(h + 4);
    if (version != PackFormat::kVersion) return fail("unsupported pack version " + std::to_string(version));
    const uint16_t flags = Read16(h + 6);
    if (flags != 0) return fail("unsupported pack flags " + std::to_string(flags));
    *count = Read32(h + 8);
    *tableSize = Read32(h + 12);
    const uint64_t packSize = Read64(h + 16);
    // Past these two comparisons packSize equals packBytes, which is at least 32, so the
    // subtraction of kHeaderSize below cannot wrap.
    if (packSize > packBytes)
        return fail("truncated pack: the header says " + std::to_string(packSize) + " bytes, there are " +
                    std::to_string(packBytes));
    if (packSize < packBytes)
        return fail("pack has " + std::to_string(packBytes - packSize) + " trailing bytes after its declared end");
    if (*count > PackFormat::kMaxEntries) return fail("absurd entry count " + std::to_string(*count));
    if (*tableSize > packSize - PackFormat::kHeaderSize || *tableSize < uint64_t{*count} * PackFormat::kEntryFixedSize)
        return fail("entry table does not fit the pack");
    if (head.size() < PackFormat::kHeaderSize + uint64_t{*tableSize}) return fail("truncated pack: the entry table is cut short");
    if (PackFormat::Crc32(head.substr(PackFormat::kHeaderSize, *tableSize)) != Read32(h + 24))
        return fail("entry table is corrupt (CRC mismatch)");
    return true;
}

// Walks exactly `count` variable-length records. Entries are appended as they pass, so after a
// failure the vector may hold the ones before the bad record.
bool ParseTable(std::string_view table, uint32_t count, uint64_t packSize, std::vector<PackEntry>* entries, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    const uint64_t dataStart = PackFormat::kHeaderSize + uint64_t{table.size()};
    std::unordered_set<std::string> seen;
    // CheckHead has already bounded `count` by kMaxEntries and by the table size, so a forged
    // count cannot trigger a huge reservation.
    seen.reserve(count);
    entries->reserve(count);
    // `at` never exceeds table.size(), because it advances only after the fixed part and the name
    // are both known to fit; the unsigned subtractions rely on that.
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string where = "entry " + std::to_string(i);
        if (table.size() - at < PackFormat::kEntryFixedSize) return fail(where + " runs past the end of the entry table");
        const char* r = table.data() + at;
        PackEntry entry;
        const uint8_t type = static_cast<uint8_t>(r[0]);
        const uint8_t entryFlags = static_cast<uint8_t>(r[1]);
        const uint16_t nameLength = Read16(r + 2);
        entry.crc = Read32(r + 4);
        entry.offset = Read64(r + 8);
        entry.length = Read64(r + 16);
        if (!IsStoredAssetTypeCode(type)) return fail(where + " has unknown type code " + std::to_string(type));
        if (entryFlags != 0) return fail(where + " has unsupported flags");
        if (nameLength == 0 || nameLength > PackFormat::kMaxNameLength) return fail(where + " has a name length out of range");
        if (table.size() - at - PackFormat::kEntryFixedSize < nameLength) return fail(where + " runs past the end of the entry table");
        entry.type = static_cast<AssetType>(type);
        entry.name.assign(r + PackFormat::kEntryFixedSize, nameLength);
        at += PackFormat::kEntryFixedSize + nameLength;
        std::string why;
        if (!PackFormat::IsValidName(entry.name, &why)) return fail(where + " name '" + entry.name + "' " + why);
        // Compares length with the space left instead of adding offset and length, whose sum could
        // wrap in 64 bits. An empty entry may sit exactly at packSize.
        if (entry.offset < dataStart || entry.offset > packSize || entry.length > packSize - entry.offset)
            return fail(where + " '" + entry.name + "' lies outside the data area");
        // Names differing only in ASCII case collide: "UI/A.png" and "ui/a.PNG" cannot share a
        // pack.
        if (!seen.insert(PackFormat::FoldCase(entry.name)).second) return fail("duplicate entry name '" + entry.name + "'");
        entries->push_back(std::move(entry));
    }
    if (at != table.size()) return fail("entry table has " + std::to_string(table.size() - at) + " unused bytes");
    return true;
}

}  // namespace

bool PackFormat::Read(std::string_view bytes, std::vector<PackEntry>* entries, std::string* error) {
    entries->clear();
    uint32_t count = 0, tableSize = 0;
    if (!CheckHead(bytes, bytes.size(), &count, &tableSize, error)) return false;
    // CheckHead has proved the header is complete, which both PackCrc and the read at byte 28
    // depend on.
    if (PackCrc(bytes) != Read32(bytes.data() + 28)) {
        if (error) *error = "pack is corrupt (CRC mismatch)";
        return false;
    }
    return ParseTable(bytes.substr(kHeaderSize, tableSize), count, bytes.size(), entries, error);
}

bool PackFormat::ReadTable(std::string_view head, uint64_t packBytes, std::vector<PackEntry>* entries, std::string* error) {
    entries->clear();
    uint32_t count = 0, tableSize = 0;
    if (!CheckHead(head, packBytes, &count, &tableSize, error)) return false;
    return ParseTable(head.substr(kHeaderSize, tableSize), count, packBytes, entries, error);
}

uint32_t PackFormat::TableSize(std::string_view header) { return header.size() >= kHeaderSize ? Read32(header.data() + 12) : 0; }

uint32_t PackFormat::StoredPackCrc(std::string_view header) { return header.size() >= kHeaderSize ? Read32(header.data() + 28) : 0; }

bool PackFormat::Reseal(std::string& bytes) {
    if (bytes.size() < kHeaderSize) return false;
    uint64_t tableSize = Read32(bytes.data() + 12);
    // The size field may be deliberately wrong, so it is clamped to what exists: 50 bytes claiming
    // a 100-byte table checksum only the 18 after the header.
    tableSize = std::min<uint64_t>(tableSize, bytes.size() - kHeaderSize);
    Write32(bytes.data() + 24, Crc32(std::string_view(bytes).substr(kHeaderSize, tableSize)));
    // Must follow the table checksum, since PackCrc covers bytes 24 to 27.
    Write32(bytes.data() + 28, PackCrc(bytes));
    return true;
}

}  // namespace engine

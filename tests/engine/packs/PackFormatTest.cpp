/*
 * Tests the binary pack layout below the level of assets: a 32-byte header, a table of entry
 * records, then the data. Valid packs come from PackWriter; faulty ones are either damaged copies,
 * which the checksums should catch, or are resealed with correct checksums so that the structural
 * checks have to catch them. Nearly all rejections are judged through ReadError, which turns a
 * read into its error text. The last test holds the writer to the naming rules the reader
 * enforces.
 */
#include <gtest/gtest.h>

#include "engine/packs/Pack.h"
#include "engine/packs/PackFormat.h"
#include "engine/packs/PackWriter.h"
#include "engine/packs/TextAsset.h"

using namespace engine;

namespace {

std::string SmallPack() {
    PackWriter writer;
    EXPECT_TRUE(writer.Add("Assets/a.txt", AssetType::TextAsset, "alpha"));
    EXPECT_TRUE(writer.Add("Assets/b.bytes", AssetType::TextAsset, "beta"));
    return writer.Build();
}

// An empty result means the pack was accepted. A rejection without a message would look the same,
// so that case is reported as a failure here.
std::string ReadError(const std::string& bytes) {
    std::vector<PackEntry> entries;
    std::string error;
    if (PackFormat::Read(bytes, &entries, &error)) return {};
    EXPECT_FALSE(error.empty());
    return error;
}

// A pack written record by record, without the writer's checks, then sealed with valid checksums.
struct RawEntry {
    // The defaults describe a valid entry with one byte of data, so a test case overrides just the
    // field it wants to break.
    uint8_t type = 1;
    uint8_t flags = 0;
    std::string name = "x.txt";
    int64_t offset = -1;  // -1: the next free data position
    uint64_t length = 1;
    int nameLength = -1;  // -1: the name's size
};

void Put(std::string& out, uint64_t v, int bytes) {
    // Writes the lowest byte first: the value 0x0102 in two bytes becomes 02 01.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Each record takes 1 + 1 + 2 + 4 + 8 + 8 = 24 bytes plus its name. The data of a single default
// entry therefore starts at 32 + 24 + 5 = 61, the offset used by the wrapping-length case.
std::string RawPack(const std::vector<RawEntry>& entries, int64_t countOverride = -1, std::string tail = {}) {
    size_t tableSize = 0;
    for (const auto& e : entries) tableSize += 24 + e.name.size();
    std::string table;
    uint64_t next = 32 + tableSize;
    uint64_t data = 0;
    for (const auto& e : entries) {
        table.push_back(static_cast<char>(e.type));
        table.push_back(static_cast<char>(e.flags));
        Put(table, e.nameLength < 0 ? e.name.size() : static_cast<uint64_t>(e.nameLength), 2);
        // The data consists of the letter 'd' throughout, so the checksum can be computed before
        // the data exists. Lengths of 64 and above get the checksum of an empty string, which
        // avoids allocating a string of the enormous length some cases claim.
        Put(table, PackFormat::Crc32(std::string(e.length < 64 ? e.length : 0, 'd')), 4);
        Put(table, e.offset < 0 ? next : static_cast<uint64_t>(e.offset), 8);
        Put(table, e.length, 8);
        table += e.name;
        // Entries with an explicit offset add no data, so they may point at any place without
        // making the file longer.
        if (e.offset < 0) next += e.length, data += e.length;
    }
    std::string out("QPAK", 4);
    Put(out, 1, 2);
    Put(out, 0, 2);
    Put(out, countOverride < 0 ? entries.size() : static_cast<uint64_t>(countOverride), 4);
    Put(out, table.size(), 4);
    Put(out, 32 + table.size() + data + tail.size(), 8);
    // These eight zero bytes complete the 32-byte header. Reseal must run last, after every other
    // byte is in place, or the checksums would not match.
    Put(out, 0, 8);
    out += table;
    out += std::string(data, 'd');
    out += tail;
    PackFormat::Reseal(out);
    return out;
}

// Overwrites one little-endian header field in place and reseals, so a rejection is due to the
// field itself and not to a stale checksum.
void SetHeader(std::string& bytes, size_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    PackFormat::Reseal(bytes);
}

TEST(PackFormat, WriterOutputReadsBack) {
    std::vector<PackEntry> entries;
    std::string error;
    const std::string bytes = SmallPack();
    ASSERT_TRUE(PackFormat::Read(bytes, &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "Assets/b.bytes");
    EXPECT_EQ(entries[1].type, AssetType::TextAsset);
    // Entry offsets count from the start of the file, not from the start of the data area.
    EXPECT_EQ(bytes.substr(entries[1].offset, entries[1].length), "beta");
    EXPECT_EQ(entries[1].crc, PackFormat::Crc32("beta"));
    EXPECT_EQ(PackFormat::Crc32("123456789"), 0xCBF43926u) << "the standard CRC-32 check value";
    EXPECT_TRUE(PackFormat::Read(PackWriter().Build(), &entries, &error)) << "an empty pack is valid";
    EXPECT_TRUE(entries.empty());
}

TEST(PackFormat, EveryTruncationAndEveryFlippedBitIsRejected) {
    const std::string bytes = SmallPack();
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(ReadError(bytes.substr(0, length)).empty()) << "truncated to " << length;
    EXPECT_NE(ReadError(bytes.substr(0, 31)).find("shorter than the 32-byte header"), std::string::npos);
    EXPECT_NE(ReadError(bytes.substr(0, 40)).find("truncated pack"), std::string::npos);
    EXPECT_NE(ReadError(bytes + "z").find("trailing bytes"), std::string::npos);
    // Flips the lowest and the highest bit of every byte in turn, each time on a fresh copy, so
    // header, table and data are all covered.
    for (size_t at = 0; at < bytes.size(); ++at)
        for (int bit : {0, 7}) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            EXPECT_FALSE(ReadError(damaged).empty()) << "bit " << bit << " flipped at " << at;
        }
}

TEST(PackFormat, StructuralFaultsBehindValidChecksumsAreRejected) {
    const std::string good = SmallPack();
    auto header = [&](size_t offset, uint64_t value, int width) {
        std::string b = good;
        SetHeader(b, offset, value, width);
        return b;
    };
    std::string badMagic = good;
    badMagic[0] = 'X';
    // The two entries need a table of 24 + 12 + 24 + 14 = 74 bytes. A count of 4 needs at least 96
    // and fails at once; a count of 3 needs 72, passes that estimate and fails while the third
    // record is read. In the wrapping case, 61 plus the largest 64-bit length overflows to 60, so
    // a plain check of the sum would accept it.
    struct Case {
        const char* label;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"bad magic", badMagic, "bad magic"},
        {"version 2", header(4, 2, 2), "unsupported pack version 2"},
        {"unknown flags", header(6, 1, 2), "unsupported pack flags"},
        {"absurd count", header(8, 0xFFFFFFFFu, 4), "absurd entry count"},
        {"count too high for table", header(8, 4, 4), "entry table does not fit"},
        {"count one too high", header(8, 3, 4), "runs past the end of the entry table"},
        {"count too low", header(8, 1, 4), "unused bytes"},
        {"table larger than file", header(12, 1u << 30, 4), "entry table does not fit"},
        {"unknown type", RawPack({{.type = 11}}), "unknown type code 11"},
        {"type Object", RawPack({{.type = 0}}), "unknown type code 0"},
        {"entry flags", RawPack({{.flags = 4}}), "unsupported flags"},
        {"empty name", RawPack({{.name = ""}}), "name length out of range"},
        {"name past table", RawPack({{.nameLength = 200}}), "runs past the end of the entry table"},
        {"offset past end", RawPack({{.offset = 5000}}), "outside the data area"},
        {"offset into table", RawPack({{.offset = 32}}), "outside the data area"},
        {"length wraps", RawPack({{.offset = 61, .length = ~uint64_t{0}}}), "outside the data area"},
        {"length past end", RawPack({{.length = 1}, {.name = "y.txt", .offset = 90, .length = 2}}),
         "outside the data area"},
        {"parent escape", RawPack({{.name = "../evil.txt"}}), "'.' or '..' component"},
        {"inner parent", RawPack({{.name = "Assets/../../evil.txt"}}), "'.' or '..' component"},
        {"absolute", RawPack({{.name = "/etc/passwd"}}), "absolute path"},
        {"drive", RawPack({{.name = "C:/evil.txt"}}), "drive letter"},
        {"backslash", RawPack({{.name = "a\\..\\b"}}), "backslash"},
        {"empty component", RawPack({{.name = "a//b"}}), "empty path component"},
        {"control character", RawPack({{.name = std::string("a\0b", 3)}}), "control character"},
        {"not UTF-8", RawPack({{.name = "caf\xe9"}}), "not valid UTF-8"},
        {"overlong UTF-8", RawPack({{.name = "\xc0\xaf"}}), "not valid UTF-8"},
        {"duplicate ignoring case", RawPack({{.name = "A.txt"}, {.name = "a.TXT"}}), "duplicate entry name 'a.TXT'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error = ReadError(c.bytes);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // A hand-built pack with an unusual but valid name must be accepted. This shows that RawPack
    // itself is sound and that the rejections above come from the planted faults.
    EXPECT_TRUE(ReadError(RawPack({{.name = "Assets/UI/\xe4\xb8\xad\xe6\x96\x87.png"}})).empty())
        << "non-ASCII UTF-8 names are fine";
}

TEST(PackFormat, WriterRefusesWhatReadersWouldReject) {
    PackWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Add("Assets/Manifest.bytes", AssetType::TextAsset, "m"));
    for (const char* name : {"", "../x", "/x", "a//b", "a/./b", "a\\b", "C:/x", "a/"}) {
        EXPECT_FALSE(writer.Add(name, AssetType::TextAsset, "x", &error)) << name;
        EXPECT_NE(error.find("entry name"), std::string::npos) << error;
    }
    // Differs from the first entry in letter case alone, and names are compared without regard to
    // case.
    EXPECT_FALSE(writer.Add("assets/manifest.BYTES", AssetType::TextAsset, "m", &error));
    EXPECT_NE(error.find("duplicate"), std::string::npos);
    EXPECT_FALSE(writer.Add("any", AssetType::Object, "m", &error));
    // Just the first Add counts: a refused entry must leave nothing behind in the writer.
    EXPECT_EQ(writer.entryCount(), 1u);
}

}  // namespace

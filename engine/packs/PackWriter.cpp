/*
 * Collects named blobs in memory and serialises them as header, entry table and data, in the
 * layout PackFormat reads back. Add enforces the name, type, count and duplicate rules up front,
 * so Build can write records without checking them again. Build leaves the writer unchanged, and
 * WriteFile hands its result to AtomicFile.
 */
#include "engine/packs/PackWriter.h"

#include <algorithm>
#include <cstring>

#include "engine/core/AtomicFile.h"
#include "engine/packs/PackFormat.h"

namespace engine {
namespace {
void Put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}
void Put64(std::string& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v & 0xFFFFFFFFu));
    Put32(out, static_cast<uint32_t>(v >> 32));
}
}  // namespace

bool PackWriter::Add(std::string name, AssetType type, std::string bytes, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::string why;
    if (!PackFormat::IsValidName(name, &why)) return fail("entry name '" + name + "' " + why);
    if (!IsStoredAssetTypeCode(static_cast<uint8_t>(type)))
        return fail("entry '" + name + "' needs a concrete asset type");
    if (m_entries.size() >= PackFormat::kMaxEntries) return fail("a pack holds at most 1048576 entries");
    // The insert is the last check that can fail, so a refused entry leaves neither a reserved
    // name nor a stored blob.
    if (!m_foldedNames.insert(PackFormat::FoldCase(name)).second) return fail("duplicate entry name '" + name + "'");
    m_entries.push_back({std::move(name), type, std::move(bytes)});
    return true;
}

std::string PackWriter::Build() const {
    std::string table;
    uint64_t dataSize = 0;
    size_t tableSize = 0;
    // Offsets are absolute, so the full table size must be known before the first record is
    // written. Entries "a" (3 bytes) and "bc" (5 bytes) need 25 + 26 = 51 table bytes, giving
    // offsets 83 and 86 and a 91-byte pack.
    for (const auto& e : m_entries) tableSize += PackFormat::kEntryFixedSize + e.name.size();
    uint64_t offset = PackFormat::kHeaderSize + tableSize;
    table.reserve(tableSize);
    for (const auto& e : m_entries) {
        // Field order and widths must match the offsets ParseTable reads: type 0, flags 1, name
        // length 2, CRC 4, offset 8, length 16, name from 24.
        table.push_back(static_cast<char>(e.type));
        table.push_back(0);
        Put16(table, static_cast<uint16_t>(e.name.size()));
        Put32(table, PackFormat::Crc32(e.bytes));
        Put64(table, offset);
        Put64(table, e.bytes.size());
        table += e.name;
        offset += e.bytes.size();
        dataSize += e.bytes.size();
    }
    std::string out;
    out.reserve(PackFormat::kHeaderSize + table.size() + dataSize);
    out.append(PackFormat::kMagic, 4);
    Put16(out, PackFormat::kVersion);
    Put16(out, 0);
    Put32(out, static_cast<uint32_t>(m_entries.size()));
    Put32(out, static_cast<uint32_t>(table.size()));
    Put64(out, PackFormat::kHeaderSize + table.size() + dataSize);
    Put32(out, 0);  // checksums are sealed below, once every byte is in place
    Put32(out, 0);
    out += table;
    // Same order as the table loop, or the recorded offsets would point at other entries' data.
    for (const auto& e : m_entries) out += e.bytes;
    PackFormat::Reseal(out);
    return out;
}

bool PackWriter::WriteFile(const std::string& path, std::string* error) const {
    return AtomicFile::Write(path, Build(), error);
}

}  // namespace engine

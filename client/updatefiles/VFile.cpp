/*
 * Converts resource-list records between their stored bytes and memory, and judges whether a
 * record may be used. Parse reads the lead value and the count, then each record reads its own
 * fields from the same reader, so the order of the calls here is the file format and the writing
 * side has to mirror it. Parse does not call CheckRecord; a caller applies that itself before
 * using a name as a path.
 */
#include "client/updatefiles/VFile.h"

#include <algorithm>

#include "client/updatefiles/BinaryStream.h"
#include "client/updatefiles/SafePath.h"

namespace kelvo {

int32_t VFile::PackedType() const {
    // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined. For
    // example, lanType 999 with updateType 2 gives 99902.
    return static_cast<int32_t>(static_cast<uint32_t>(lanType) * 100u + static_cast<uint32_t>(updateType));
}

void VFile::Deserialize(BinaryStreamReader& reader) {
    name = reader.ReadString();
    len = reader.ReadInt64();
    hash = reader.ReadString();
    int32_t packed = reader.ReadInt32();
    // Both operations truncate toward zero, so PackedType restores negative values too: -205
    // splits into -5 and -2, and -2 * 100 - 5 is -205 again.
    updateType = packed % 100;
    lanType = packed / 100;
    offset = -1;
}

void VFile::Serialize(BinaryStreamWriter& writer) const {
    writer.WriteString(name);
    writer.WriteInt64(len);
    writer.WriteString(hash);
    writer.WriteInt32(PackedType());
}

ResourceList ResourceList::Parse(std::string_view bytes) {
    BinaryStreamReader reader(bytes);
    ResourceList list;
    list.lead = reader.ReadInt32();
    int32_t count = reader.ReadInt32();
    if (count < 0) throw BinaryStreamError("negative record count " + std::to_string(count));
    // The smallest record takes 1 + 8 + 1 + 4 bytes; never trust the count for the allocation.
    list.records.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), reader.remaining() / 14));
    for (int32_t i = 0; i < count; ++i) list.records.emplace_back().Deserialize(reader);
    return list;
}

namespace {

// Outside text quoted in a refusal, cut short: a hostile list may hold megabytes in one field.
std::string Quoted(const std::string& text) {
    constexpr std::size_t kShown = 64;
    return "\"" + (text.size() <= kShown ? text : text.substr(0, kShown) + "...") + "\"";
}

}  // namespace

std::optional<std::string> ResourceList::CheckRecord(const VFile& record) {
    if (!SafePath::IsSafeRelative(record.name)) return "unsafe name " + Quoted(record.name);
    if (!SafePath::IsCrcText(record.hash)) return "hash " + Quoted(record.hash) + " is not 8 hexadecimal digits";
    if (!SafePath::IsListedLength(record.len)) return "length " + std::to_string(record.len) + " outside 0..2^40";
    return std::nullopt;
}

std::string ResourceList::Serialize() const {
    BinaryStreamWriter writer;
    writer.WriteInt32(lead);
    writer.WriteInt32(static_cast<int32_t>(records.size()));
    for (const VFile& record : records) record.Serialize(writer);
    return writer.Take();
}

}  // namespace kelvo

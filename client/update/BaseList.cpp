/*
 * Turns the bytes of a binary resource list into a lookup from name to hash, keeping just the
 * records whose type is built in. Parse fills a heap-held table once, and Find and Ships then
 * answer from it without copying text. Views handed out last only as long as that table's bytes.
 */
#include "client/update/BaseList.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include "client/update/BinaryStream.h"
#include "client/update/VFile.h"

namespace kelvo {

// Held by pointer so that moving a list leaves the string object where it is; moving a short
// string itself could relocate its characters and break the views.
struct BaseList::Table {
    std::string bytes;  // the list file; the views point into it
    boost::unordered_flat_map<std::string_view, std::string_view> map;
};

BaseList::BaseList() : m_table(std::make_unique<Table>()) {}
BaseList::~BaseList() = default;
// The source gets a fresh table because the other methods dereference the pointer unchecked.
BaseList::BaseList(BaseList&& other) noexcept : m_table(std::move(other.m_table)) { other.m_table = std::make_unique<Table>(); }
BaseList& BaseList::operator=(BaseList&& other) noexcept {
    std::swap(m_table, other.m_table);
    return *this;
}

BaseList BaseList::Parse(std::string bytes) {
    BaseList list;
    Table& table = *list.m_table;
    table.bytes = std::move(bytes);
    ByteReader reader(table.bytes);
    reader.ReadInt32();
    const int32_t count = reader.ReadInt32();
    if (count < 0) throw BinaryStreamError("negative record count " + std::to_string(count));
    // The smallest record takes 1 + 8 + 1 + 4 bytes; never trust the count for the allocation.
    table.map.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), reader.remaining() / 14));
    for (int32_t i = 0; i < count; ++i) {
        const std::string_view name = reader.ReadStringView();
        // Unused, but it must be read to reach the hash.
        reader.ReadInt64();
        const std::string_view hash = reader.ReadStringView();
        const int32_t packed = reader.ReadInt32();
        // The first record is skipped whatever its type. The type is the last two decimal digits:
        // 1203 gives 3.
        if (i == 0 || packed % 100 != UpdateType::builtIn) continue;
        // For a repeated name the later record wins.
        table.map.insert_or_assign(name, hash);
    }
    return list;
}

std::optional<std::string_view> BaseList::Find(std::string_view name) const {
    auto it = m_table->map.find(name);
    if (it == m_table->map.end()) return std::nullopt;
    return it->second;
}

bool BaseList::Ships(std::string_view name, std::string_view hash) const {
    auto it = m_table->map.find(name);
    return it != m_table->map.end() && it->second == hash;
}

std::size_t BaseList::size() const { return m_table->map.size(); }

void BaseList::clear() {
    Table& table = *m_table;
    // Emptied before the bytes its views point into.
    table.map.clear();
    table.bytes.clear();
    table.bytes.shrink_to_fit();
}

}  // namespace kelvo

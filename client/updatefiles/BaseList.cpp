#include "client/updatefiles/BaseList.h"

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <limits>

#include "client/updatefiles/BinaryStream.h"
#include "client/updatefiles/VFile.h"

namespace kelvo {

namespace {

// A string of the list file by the offset of its length prefix, which Parse has checked. Slots of
// two such offsets keep the table at eight bytes a record: it is built, paged in and probed in a
// fraction of the memory that views or copies would take.
std::string_view StringAt(const char* bytes, uint32_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes) + offset;
    uint32_t length = 0;
    int shift = 0;
    while (*p & 0x80) {
        length |= static_cast<uint32_t>(*p++ & 0x7F) << shift;
        shift += 7;
    }
    length |= static_cast<uint32_t>(*p++) << shift;
    return {reinterpret_cast<const char*>(p), length};
}

// Names hashed and compared by their text, so that a name is looked up as a string_view.
struct NameHash {
    using is_transparent = void;
    const std::string* bytes;
    std::size_t operator()(uint32_t offset) const { return (*this)(StringAt(bytes->data(), offset)); }
    std::size_t operator()(std::string_view name) const { return boost::hash<std::string_view>()(name); }
};

struct NameEqual {
    using is_transparent = void;
    const std::string* bytes;
    std::string_view View(uint32_t offset) const { return StringAt(bytes->data(), offset); }
    bool operator()(uint32_t a, uint32_t b) const { return View(a) == View(b); }
    bool operator()(std::string_view a, uint32_t b) const { return a == View(b); }
    bool operator()(uint32_t a, std::string_view b) const { return View(a) == b; }
};

}  // namespace

struct BaseList::Table {
    std::string bytes;  // the list file; the table holds offsets into it
    // name offset -> hash offset
    boost::unordered_flat_map<uint32_t, uint32_t, NameHash, NameEqual> map;

    Table() : map(0, NameHash{&bytes}, NameEqual{&bytes}) {}
};

BaseList::BaseList() : m_table(std::make_unique<Table>()) {}
BaseList::~BaseList() = default;
BaseList::BaseList(BaseList&& other) noexcept : m_table(std::move(other.m_table)) { other.m_table = std::make_unique<Table>(); }
BaseList& BaseList::operator=(BaseList&& other) noexcept {
    std::swap(m_table, other.m_table);
    return *this;
}

BaseList BaseList::Parse(std::string bytes) {
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) throw BinaryStreamError("list file over 4 GiB");
    BaseList list;
    Table& table = *list.m_table;
    table.bytes = std::move(bytes);
    BinaryStreamReader reader(table.bytes);
    reader.ReadInt32();
    const int32_t count = reader.ReadInt32();
    if (count < 0) throw BinaryStreamError("negative record count " + std::to_string(count));
    // The smallest record takes 1 + 8 + 1 + 4 bytes; never trust the count for the allocation.
    table.map.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), reader.remaining() / 14));
    for (int32_t i = 0; i < count; ++i) {
        const auto name = static_cast<uint32_t>(reader.position());
        reader.ReadStringView();
        reader.ReadInt64();
        const auto hash = static_cast<uint32_t>(reader.position());
        reader.ReadStringView();
        const int32_t packed = reader.ReadInt32();
        if (i == 0 || packed % 100 != UpdateType::builtIn) continue;
        table.map.insert_or_assign(name, hash);
    }
    return list;
}

std::optional<std::string_view> BaseList::Find(std::string_view name) const {
    auto it = m_table->map.find(name);
    if (it == m_table->map.end()) return std::nullopt;
    return StringAt(m_table->bytes.data(), it->second);
}

bool BaseList::Ships(std::string_view name, std::string_view hash) const {
    auto it = m_table->map.find(name);
    return it != m_table->map.end() && StringAt(m_table->bytes.data(), it->second) == hash;
}

std::size_t BaseList::size() const { return m_table->map.size(); }

void BaseList::clear() {
    Table& table = *m_table;
    table.map.clear();
    table.bytes.clear();
    table.bytes.shrink_to_fit();
}

}  // namespace kelvo

#pragma once
// The package's base list as the comparison asks it: name → hash of the records that ship built in
// (update type 0), for one look-up per record of the server's list. Parsed from the list file's
// bytes, which it keeps: a flat hash table holds the offsets of each name and hash in them, eight
// bytes a record, so a list of 100,000 records costs two allocations rather than two per record.
// Later records of a name win, as they would in a map filled in list order. Any thread; not shared
// while being filled.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

class BaseList {
public:
    BaseList();
    ~BaseList();
    BaseList(BaseList&&) noexcept;
    BaseList& operator=(BaseList&&) noexcept;

    // Reads a resource list (its head record skipped). Throws BinaryStreamError on malformed bytes.
    static BaseList Parse(std::string bytes);
    // The built-in hash of `name`; nothing when the package does not ship it.
    std::optional<std::string_view> Find(std::string_view name) const;
    // The package ships `name` with exactly `hash`.
    bool Ships(std::string_view name, std::string_view hash) const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    void clear();

private:
    struct Table;
    std::unique_ptr<Table> m_table;
};

}  // namespace kelvo

#pragma once
// The downloaded list in memory: name → hash of every pack the update has put in the writable
// directory. The comparison looks up every record of the server's list in it, so it is kept
// compact: the names and hashes live in one text buffer (the file the list was read from, then
// whatever was set since); a flat hash table and the listing order hold offsets into it, about
// forty bytes a record and no allocation per name. Any thread; not shared while being changed.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvo {

class DownloadedList {
public:
    DownloadedList();
    ~DownloadedList();
    DownloadedList(const DownloadedList& other);
    DownloadedList& operator=(const DownloadedList& other);
    DownloadedList(DownloadedList&& other) noexcept;
    DownloadedList& operator=(DownloadedList&& other) noexcept;
    DownloadedList(std::initializer_list<std::pair<std::string_view, std::string_view>> entries);

    // Reads the file's text: "name,hash" lines ("\n", "\r\n" or "\r"; a leading byte-order mark is
    // dropped; anything after a second comma is ignored) set entries, a later line of a name wins,
    // other lines are ignored. Throws std::length_error for text over 4 GiB.
    static DownloadedList Parse(std::string text);

    std::optional<std::string_view> Find(std::string_view name) const;
    bool Contains(std::string_view name) const;
    // Listed with exactly `hash`.
    bool Has(std::string_view name, std::string_view hash) const;
    // Adds the name or gives it a new hash (it keeps its place in the order).
    void Set(std::string_view name, std::string_view hash);
    // False when the name was not listed.
    bool Erase(std::string_view name);
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    void clear();

    // Every entry, in the order the names were first listed.
    void ForEach(const std::function<void(std::string_view name, std::string_view hash)>& each) const;
    // The file text for the list: "name,hash\n" per entry, in that order.
    std::string Format() const;

    // The same names with the same hashes.
    bool operator==(const DownloadedList& other) const;

private:
    struct Table;
    std::unique_ptr<Table> m_table;
};

}  // namespace kelvo

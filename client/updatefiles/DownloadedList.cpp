/*
 * Keeps a name-to-hash table whose strings all sit in one text buffer, while the map and the order
 * vector hold 32-bit offsets into it. Parse takes over the file's text as that buffer, Set appends
 * new bytes at its end, and Erase only marks the order slot. Bytes no entry refers to pile up
 * until a Set finds too many and rebuilds buffer, map and order together. Views given out by Find
 * and ForEach point into the buffer, so a later Set, clear or assignment can invalidate them.
 */
#include "client/updatefiles/DownloadedList.h"

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "client/updatefiles/TextLines.h"

namespace kelvo {

namespace {

// A stretch of the list's text.
struct Ref {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Names are hashed and compared by their text, so that a name is looked up as a string_view.
struct NameHash {
    using is_transparent = void;
    // Points at the string object, not its characters, so the functor stays right when the buffer
    // grows or is refilled.
    const std::string* text;
    std::size_t operator()(std::string_view name) const { return boost::hash<std::string_view>()(name); }
    // Goes through the string_view overload because a stored name and a looked-up one with the
    // same text must hash alike.
    std::size_t operator()(Ref name) const { return (*this)(std::string_view(text->data() + name.offset, name.length)); }
};

struct NameEqual {
    using is_transparent = void;
    const std::string* text;
    std::string_view View(Ref r) const { return {text->data() + r.offset, r.length}; }
    bool operator()(Ref a, Ref b) const { return View(a) == View(b); }
    bool operator()(std::string_view a, Ref b) const { return a == View(b); }
    bool operator()(Ref a, std::string_view b) const { return View(a) == b; }
};

// Offsets below this bound; an erased entry of the order is marked with it.
constexpr uint32_t kErased = std::numeric_limits<uint32_t>::max();
// One below the mark, so the offset of a stored name can never equal kErased.
constexpr std::size_t kMaxText = kErased - 1;

struct Entry {
    Ref hash;
    // Lets Replace and Erase reach the order slot without a search. It stays right because slots
    // are marked, not removed, between compactions.
    uint32_t place;  // in `order`
};

}  // namespace

// Must stay at one address, since the map's functors hold a pointer to `text`. The list therefore
// owns it through a unique_ptr, and moving a list moves only that pointer.
struct DownloadedList::Table {
    std::string text;  // the names and hashes the refs point into
    boost::unordered_flat_map<Ref, Entry, NameHash, NameEqual> map;  // name -> hash
    // name and hash of every entry in the order the names were first listed; erased ones keep
    // their place, marked, until the list is compacted.
    std::vector<std::pair<Ref, Ref>> order;
    // Leaves out separators and abandoned bytes, so comparing it with text.size() shows how much
    // of the buffer is waste.
    std::size_t liveBytes = 0;  // names and hashes of the listed entries

    Table() : map(0, NameHash{&text}, NameEqual{&text}) {}

    std::string_view View(Ref r) const { return {text.data() + r.offset, r.length}; }

    // `part` must be a view into `text`, because the offset is a pointer difference.
    Ref RefTo(std::string_view part) const {
        return {static_cast<uint32_t>(part.data() - text.data()), static_cast<uint32_t>(part.size())};
    }

    // May reallocate `text`: existing Refs stay right, but string_views into it do not. The limit
    // is tested before anything changes.
    Ref Append(std::string_view part) {
        if (text.size() + part.size() > kMaxText) throw std::length_error("downloaded list over 4 GiB");
        const Ref ref{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(part.size())};
        text.append(part);
        return ref;
    }

    // Testing the first character is enough to recognise a view into the buffer. std::less gives a
    // defined order even for pointers into unrelated strings, which the plain operator does not
    // promise.
    bool Inside(std::string_view part) const {
        const std::less<const char*> before;
        return !part.empty() && !before(part.data(), text.data()) && before(part.data(), text.data() + text.size());
    }

    // `name` must not be in the map yet: emplace would keep the old entry while the order gained a
    // second slot for it.
    void Add(Ref name, Ref hash) {
        map.emplace(name, Entry{hash, static_cast<uint32_t>(order.size())});
        order.emplace_back(name, hash);
        liveBytes += name.length + hash.length;
    }

    // Map entry and order slot both hold the hash and must change together, or Find and ForEach
    // would disagree. The old hash's bytes stay behind in `text`.
    void Replace(Entry& entry, Ref hash) {
        liveBytes = liveBytes - entry.hash.length + hash.length;
        entry.hash = hash;
        order[entry.place].second = hash;
    }

    template <class F>
    void ForEachLive(F&& each) const {
        for (const auto& [name, hash] : order)
            if (name.offset != kErased) each(name, hash);
    }

    // Text left behind by erased entries and replaced hashes, and the marks of erased entries, are
    // dropped once they outweigh the rest. The table is refilled in place: its functors read `text`.
    void CompactIfWasteful() {
        // The constants keep small lists from being rebuilt over and over. With 100000 live bytes
        // the text may reach 265536 before a rebuild; with 500 names the order may reach 2024
        // slots.
        if (text.size() <= 2 * liveBytes + 65536 && order.size() <= 2 * map.size() + 1024) return;
        std::string old;
        // The old text is kept alive in `old` while its live parts are copied, since the entries'
        // offsets refer to it and not to the new buffer.
        old.swap(text);
        std::vector<std::pair<Ref, Ref>> entries;
        entries.swap(order);
        text.reserve(liveBytes);
        order.reserve(map.size());
        map.clear();
        liveBytes = 0;
        const std::string_view from(old);
        for (const auto& [name, hash] : entries) {
            if (name.offset == kErased) continue;
            const Ref n = Append(from.substr(name.offset, name.length));
            Add(n, Append(from.substr(hash.offset, hash.length)));
        }
    }
};

DownloadedList::DownloadedList() : m_table(std::make_unique<Table>()) {}
DownloadedList::~DownloadedList() = default;

DownloadedList::DownloadedList(const DownloadedList& other) : DownloadedList() { *this = other; }

// Copies only live entries, so the copy starts compacted. The new table is completed before it
// replaces the current one, so an exception leaves this list as it was.
DownloadedList& DownloadedList::operator=(const DownloadedList& other) {
    if (this == &other) return *this;
    auto table = std::make_unique<Table>();
    table->text.reserve(other.m_table->liveBytes);
    table->map.reserve(other.size());
    table->order.reserve(other.size());
    other.m_table->ForEachLive([&](Ref name, Ref hash) {
        const Ref n = table->Append(other.m_table->View(name));
        table->Add(n, table->Append(other.m_table->View(hash)));
    });
    m_table = std::move(table);
    return *this;
}

DownloadedList::DownloadedList(DownloadedList&& other) noexcept : m_table(std::move(other.m_table)) {
    // The source gets a fresh table because the methods dereference m_table without a null test.
    other.m_table = std::make_unique<Table>();
}

DownloadedList& DownloadedList::operator=(DownloadedList&& other) noexcept {
    // Swapping leaves both lists with a table; `other` ends up holding this list's former entries.
    std::swap(m_table, other.m_table);
    return *this;
}

DownloadedList::DownloadedList(std::initializer_list<std::pair<std::string_view, std::string_view>> entries)
    : DownloadedList() {
    for (const auto& [name, hash] : entries) Set(name, hash);
}

DownloadedList DownloadedList::Parse(std::string text) {
    if (text.size() > kMaxText) throw std::length_error("downloaded list over 4 GiB");
    DownloadedList list;
    Table& table = *list.m_table;
    table.text = std::move(text);
    const std::string_view all = TextLines::StripBom(table.text);
    // Only a size hint: a file with bare "\r" line ends is undercounted, and the containers then
    // simply grow.
    const auto lines = static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1;
    table.map.reserve(lines);
    table.order.reserve(lines);
    TextLines::ForEachLine(all, [&table](std::string_view line) {
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) return;
        std::string_view hash = line.substr(comma + 1);
        hash = hash.substr(0, hash.find(','));
        const Ref name = table.RefTo(line.substr(0, comma)), value = table.RefTo(hash);
        // For the lines "a,1", "b,2", "a,3,x" the third finds `a` already present, so its hash
        // becomes "3" while it keeps place 0 ahead of `b`. liveBytes stays 4, as one hash byte
        // replaces another.
        auto [it, added] = table.map.try_emplace(name, Entry{value, static_cast<uint32_t>(table.order.size())});
        if (added) {
            table.order.emplace_back(name, value);
            table.liveBytes += name.length + value.length;
        } else {
            table.Replace(it->second, value);
        }
    });
    return list;
}

std::optional<std::string_view> DownloadedList::Find(std::string_view name) const {
    auto it = m_table->map.find(name);
    if (it == m_table->map.end()) return std::nullopt;
    return m_table->View(it->second.hash);
}

bool DownloadedList::Contains(std::string_view name) const { return m_table->map.contains(name); }

bool DownloadedList::Has(std::string_view name, std::string_view hash) const {
    auto it = m_table->map.find(name);
    return it != m_table->map.end() && m_table->View(it->second.hash) == hash;
}

void DownloadedList::Set(std::string_view name, std::string_view hash) {
    Table& table = *m_table;
    // Appending may move the text: parts of it are copied out first.
    std::string copy;
    // Callers may pass views obtained from this same list, for example a hash returned by Find.
    if (table.Inside(name) || table.Inside(hash)) {
        copy.append(name).append(hash);
        name = std::string_view(copy).substr(0, name.size());
        hash = std::string_view(copy).substr(name.size());
    }
    auto it = table.map.find(name);
    if (it != table.map.end()) {
        // An unchanged hash returns before appending, so repeating a Set adds no waste and leaves
        // existing views valid.
        if (table.View(it->second.hash) == hash) return;
        table.Replace(it->second, table.Append(hash));
    } else {
        const Ref n = table.Append(name);
        table.Add(n, table.Append(hash));
    }
    table.CompactIfWasteful();
}

// Leaves `text` untouched and does not compact; the waste is weighed at the next Set that changes
// something.
bool DownloadedList::Erase(std::string_view name) {
    Table& table = *m_table;
    auto it = table.map.find(name);
    if (it == table.map.end()) return false;
    table.liveBytes -= it->first.length + it->second.hash.length;
    // Done before map.erase, which invalidates `it`. Removing the slot instead would shift the
    // places of all later entries.
    table.order[it->second.place].first.offset = kErased;
    table.map.erase(it);
    return true;
}

std::size_t DownloadedList::size() const { return m_table->map.size(); }

void DownloadedList::clear() { m_table = std::make_unique<Table>(); }

void DownloadedList::ForEach(const std::function<void(std::string_view, std::string_view)>& each) const {
    m_table->ForEachLive([&](Ref name, Ref hash) { each(m_table->View(name), m_table->View(hash)); });
}

std::string DownloadedList::Format() const {
    std::string text;
    // Two extra bytes per entry cover the comma and the newline: "a" with hash "1" has 2 live
    // bytes and makes the 4 bytes of "a,1\n".
    text.reserve(m_table->liveBytes + 2 * size());
    m_table->ForEachLive([&](Ref name, Ref hash) {
        text.append(m_table->View(name)).append(",").append(m_table->View(hash)).append("\n");
    });
    return text;
}

// Ignores the listing order. Names are unique, so equal sizes plus every entry found in `other`
// prove the lists equal.
bool DownloadedList::operator==(const DownloadedList& other) const {
    if (size() != other.size()) return false;
    for (const auto& [name, entry] : m_table->map)
        if (!other.Has(m_table->View(name), m_table->View(entry.hash))) return false;
    return true;
}

}  // namespace kelvo

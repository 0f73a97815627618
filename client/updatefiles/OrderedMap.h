#pragma once
// A map from text keys to values that iterates in the order keys were first added. Version files are
// written back in the order their keys were read, and the deferred-download list is walked in the order
// the comparison filled it, so both need more than a hash map; both also take many removals (every
// verified download leaves the deferred list), so removal is O(1) and the storage compacts itself.
// Not thread-safe.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvo {

template <class V>
class OrderedMap {
public:
    using Entry = std::pair<std::string, V>;

    // Sets the value; a new key goes to the end, an existing one keeps its place.
    void Set(const std::string& key, V value) {
        auto it = m_index.find(key);
        if (it != m_index.end()) {
            m_slots[it->second]->second = std::move(value);
            return;
        }
        m_index.emplace(key, m_slots.size());
        m_slots.emplace_back(Entry{key, std::move(value)});
    }

    bool Contains(const std::string& key) const { return m_index.count(key) != 0; }

    const V* Find(const std::string& key) const {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &m_slots[it->second]->second;
    }
    V* Find(const std::string& key) {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &m_slots[it->second]->second;
    }

    // The value, or `fallback` for a missing key.
    V Get(const std::string& key, V fallback = V{}) const {
        const V* v = Find(key);
        return v ? *v : fallback;
    }

    bool Remove(const std::string& key) {
        auto it = m_index.find(key);
        if (it == m_index.end()) return false;
        m_slots[it->second].reset();
        m_index.erase(it);
        if (m_slots.size() > 32 && m_index.size() * 2 < m_slots.size()) Compact();
        return true;
    }

    void Clear() {
        m_slots.clear();
        m_index.clear();
    }

    std::size_t size() const { return m_index.size(); }
    bool empty() const { return m_index.empty(); }

    // Visits the entries in order. The visitor must not change the map.
    template <class F>
    void ForEach(F&& visit) const {
        for (const auto& slot : m_slots)
            if (slot) visit(slot->first, slot->second);
    }

    std::vector<Entry> Entries() const {
        std::vector<Entry> out;
        out.reserve(size());
        ForEach([&](const std::string& k, const V& v) { out.emplace_back(k, v); });
        return out;
    }

private:
    void Compact() {
        std::vector<std::optional<Entry>> kept;
        kept.reserve(m_index.size());
        for (auto& slot : m_slots)
            if (slot) {
                m_index[slot->first] = kept.size();
                kept.push_back(std::move(slot));
            }
        m_slots = std::move(kept);
    }

    std::vector<std::optional<Entry>> m_slots;
    std::unordered_map<std::string, std::size_t> m_index;
};

}  // namespace kelvo

#include "client/diagnostics/BoundedLog.h"

#include <algorithm>

namespace kelvo {

BoundedLog::BoundedLog(size_t capacity) : m_ring(std::max<size_t>(capacity, 1)) {}

void BoundedLog::Append(std::string text) { Append(std::make_shared<const std::string>(std::move(text))); }

void BoundedLog::Append(Text text) {
    Text evicted;
    {
        std::lock_guard lock(m_mutex);
        const size_t slot = (m_head + m_count) % m_ring.size();
        if (m_count == m_ring.size()) m_head = (m_head + 1) % m_ring.size();
        else ++m_count;
        evicted = std::move(m_ring[slot].text);
        m_ring[slot].seq = m_nextSeq++;
        m_ring[slot].text = std::move(text);
        m_version.fetch_add(1, std::memory_order_release);
    }
}

void BoundedLog::Clear() {
    std::vector<Text> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.reserve(m_count);
        for (size_t i = 0; i < m_count; ++i) dropped.push_back(std::move(m_ring[(m_head + i) % m_ring.size()].text));
        m_head = 0;
        m_count = 0;
        m_version.fetch_add(1, std::memory_order_release);
    }
}

size_t BoundedLog::size() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

std::vector<BoundedLog::Text> BoundedLog::Snapshot() const {
    std::vector<Text> out;
    std::lock_guard lock(m_mutex);
    out.reserve(m_count);
    for (size_t i = 0; i < m_count; ++i) out.push_back(m_ring[(m_head + i) % m_ring.size()].text);
    return out;
}

void BoundedLog::Since(uint64_t afterSeq, std::vector<Entry>* out, uint64_t* oldestSeq) const {
    out->clear();
    std::lock_guard lock(m_mutex);
    *oldestSeq = m_count ? m_ring[m_head].seq : m_nextSeq;
    // Entries are in sequence order from the head: skip the ones already seen.
    const uint64_t first = std::max(afterSeq + 1, *oldestSeq);
    for (uint64_t seq = first; seq < m_nextSeq; ++seq) out->push_back(m_ring[(m_head + (seq - *oldestSeq)) % m_ring.size()]);
}

}  // namespace kelvo

/*
 * Collects texts from many writing threads into one bounded, numbered sequence. Append touches
 * just the calling thread's ring; entries get their place and number when a call that looks at the
 * log runs Collect, which empties the rings and merges them by time stamp. That is why const
 * methods change the mutable members. Where locks nest, the order is m_readLock, then m_ringsLock,
 * then a ring's own lock.
 */
#include "client/diagnostics/BoundedLog.h"

#include <algorithm>
#include <chrono>

namespace kelvo {

namespace {

// A steady clock cannot be set back, so stamps from different threads can be compared when the
// rings are merged.
uint64_t StampNow() {
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Ids are not reused, so a new log at a destroyed log's address cannot pick up that log's rings.
std::atomic<uint64_t> g_nextLogId{1};

}  // namespace

// One writing thread's newest entries for one log.
struct BoundedLog::Ring {
    explicit Ring(size_t capacity) : slots(capacity) {}
    struct Slot {
        uint64_t stamp = 0;
        Text text;
    };
    SpinLock lock;
    std::vector<Slot> slots;
    size_t head = 0, count = 0;
    std::atomic<bool> threadGone{false};
};

namespace {

// The rings of this thread, one per log it wrote to; a log is known by its id.
struct ThreadRings {
    std::vector<std::pair<uint64_t, std::shared_ptr<BoundedLog::Ring>>> rings;
    // An ending thread only flags its rings, because they may hold entries nobody has collected;
    // the log's own shared_ptr keeps them alive until then.
    ~ThreadRings() {
        for (auto& [id, ring] : rings) ring->threadGone.store(true, std::memory_order_release);
    }
};
thread_local ThreadRings t_rings;

}  // namespace

// A capacity of 0 becomes 1, which keeps the modulo operations on the ring valid.
BoundedLog::BoundedLog(size_t capacity)
    : m_capacity(std::max<size_t>(capacity, 1)), m_id(g_nextLogId.fetch_add(1)), m_entries(m_capacity) {}

BoundedLog::~BoundedLog() = default;

BoundedLog::Ring& BoundedLog::RingOfThisThread() {
    // Needs no lock, since the list belongs to this thread alone.
    for (auto& [id, ring] : t_rings.rings)
        if (id == m_id) return *ring;
    auto ring = std::make_shared<Ring>(m_capacity);
    {
        std::lock_guard lock(m_ringsLock);
        m_rings.push_back(ring);
    }
    t_rings.rings.emplace_back(m_id, ring);
    return *ring;
}

void BoundedLog::Append(std::string text) { Append(std::make_shared<const std::string>(std::move(text))); }

void BoundedLog::Append(Text text) {
    Ring& ring = RingOfThisThread();
    const uint64_t stamp = StampNow();
    Text dropped;  // freed after the lock
    {
        std::lock_guard lock(ring.lock);
        const size_t n = ring.slots.size();
        // With 3 slots, head 0 and count 2 the text goes to slot 2. Once full with head 1, (1 + 3)
        // % 3 is slot 1, the oldest, which is replaced while head moves on to 2.
        const size_t slot = (ring.head + ring.count) % n;
        if (ring.count == n) ring.head = (ring.head + 1) % n;
        else ++ring.count;
        dropped = std::move(ring.slots[slot].text);
        ring.slots[slot].stamp = stamp;
        ring.slots[slot].text = std::move(text);
    }
}

void BoundedLog::Collect() const {
    std::vector<std::shared_ptr<Ring>> rings;
    {
        // Copies the list so that draining the rings does not hold up a thread registering its
        // first one.
        std::lock_guard lock(m_ringsLock);
        rings = m_rings;
    }
    std::vector<Ring::Slot> taken;
    for (const auto& ring : rings) {
        std::lock_guard lock(ring->lock);
        for (size_t i = 0; i < ring->count; ++i) taken.push_back(std::move(ring->slots[(ring->head + i) % ring->slots.size()]));
        ring->head = ring->count = 0;
    }
    // Rings of threads that ended and hold nothing more go.
    {
        std::lock_guard lock(m_ringsLock);
        std::erase_if(m_rings, [](const std::shared_ptr<Ring>& r) {
            // The flag is tested before the count: once it is seen, no more appends can come, so
            // an empty ring stays empty.
            if (!r->threadGone.load(std::memory_order_acquire)) return false;
            std::lock_guard inner(r->lock);
            return r->count == 0;
        });
    }
    if (taken.empty()) return;
    // Stable, so entries of one thread with equal stamps keep the order they were written in.
    std::stable_sort(taken.begin(), taken.end(), [](const Ring::Slot& a, const Ring::Slot& b) { return a.stamp < b.stamp; });
    // Only the newest `capacity` can stay.
    const size_t skip = taken.size() > m_capacity ? taken.size() - m_capacity : 0;
    // Entries skipped here still use up numbers: with capacity 100 and 130 taken, the first 30
    // leave a gap that a reader can notice.
    m_nextSeq += skip;
    std::vector<Text> dropped;
    for (size_t i = skip; i < taken.size(); ++i) {
        const size_t slot = (m_head + m_count) % m_capacity;
        if (m_count == m_capacity) m_head = (m_head + 1) % m_capacity;
        else ++m_count;
        dropped.push_back(std::move(m_entries[slot].text));
        m_entries[slot] = {m_nextSeq++, std::move(taken[i].text)};
    }
    ++m_version;
}

void BoundedLog::Clear() {
    std::lock_guard lock(m_readLock);
    // Brings in what still waits in the rings, or those older entries would turn up at the next
    // look.
    Collect();
    std::vector<Text> dropped;
    for (size_t i = 0; i < m_count; ++i) dropped.push_back(std::move(m_entries[(m_head + i) % m_capacity].text));
    m_head = m_count = 0;
    ++m_version;
}

size_t BoundedLog::size() const {
    std::lock_guard lock(m_readLock);
    Collect();
    return m_count;
}

uint64_t BoundedLog::version() const {
    std::lock_guard lock(m_readLock);
    Collect();
    return m_version;
}

std::vector<BoundedLog::Text> BoundedLog::Snapshot() const {
    std::lock_guard lock(m_readLock);
    Collect();
    std::vector<Text> out;
    out.reserve(m_count);
    for (size_t i = 0; i < m_count; ++i) out.push_back(m_entries[(m_head + i) % m_capacity].text);
    return out;
}

// Passing 0 returns all that is held, since numbers start at 1. On an empty log *oldestSeq is the
// next number to be given, which tells a reader that everything it had seen is gone.
void BoundedLog::Since(uint64_t afterSeq, std::vector<Entry>* out, uint64_t* oldestSeq) const {
    out->clear();
    std::lock_guard lock(m_readLock);
    Collect();
    *oldestSeq = m_count ? m_entries[m_head].seq : m_nextSeq;
    for (size_t i = 0; i < m_count; ++i) {
        const Entry& e = m_entries[(m_head + i) % m_capacity];
        if (e.seq > afterSeq) out->push_back(e);
    }
}

}  // namespace kelvo

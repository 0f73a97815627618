#pragma once
// The newest `capacity` texts of a log, appended from any thread.
//
// Writers build their text before they come here; Append only moves it into a slot of a ring under
// a short lock (no allocation, no copy, no wait for a reader's drawing). A text pushed out of the
// ring is freed after the lock is released. Entries are immutable once appended and shared, so a
// reader keeps them alive for as long as it shows them.
//
// Readers on the main thread follow the log with a `BoundedLogView`, which takes only the entries
// appended since its last look (each entry carries a sequence number), so a full log costs a
// reader nothing on frames in which nothing changed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvo {

class BoundedLog {
public:
    using Text = std::shared_ptr<const std::string>;
    struct Entry {
        uint64_t seq = 0;  // 1 for the first entry ever appended, then one more for each
        Text text;
    };

    explicit BoundedLog(size_t capacity);
    BoundedLog(const BoundedLog&) = delete;
    BoundedLog& operator=(const BoundedLog&) = delete;

    size_t capacity() const { return m_ring.size(); }

    // Any thread. The oldest entry goes when the log is full.
    void Append(std::string text);
    void Append(Text text);
    // Any thread: forgets every entry (sequence numbers go on counting).
    void Clear();

    size_t size() const;
    // Changes with every Append and Clear; a cheap "anything new?" for readers.
    uint64_t version() const { return m_version.load(std::memory_order_acquire); }
    // Oldest first.
    std::vector<Text> Snapshot() const;
    // Entries with a sequence number above `afterSeq`, oldest first, and the oldest sequence number
    // still held (entries below it are gone).
    void Since(uint64_t afterSeq, std::vector<Entry>* out, uint64_t* oldestSeq) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_ring;
    size_t m_head = 0;   // slot of the oldest entry
    size_t m_count = 0;
    uint64_t m_nextSeq = 1;
    std::atomic<uint64_t> m_version{0};
};

}  // namespace kelvo

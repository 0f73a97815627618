#pragma once
// The newest `capacity` texts of a log, appended from any thread.
//
// Writers build their text before they come here. Each writing thread has a ring of its own (the
// log's capacity, so the newest entries overall are always among what the rings hold): Append
// stamps the text with the time and moves it into that ring under the ring's own spin lock, which
// only a reader taking entries out ever shares (no allocation after the first, no system call, no
// line shared with other writers, no wait for a reader's drawing). A text pushed out is freed after
// the lock is released. Readers take the rings' entries into the log in time order and hand out
// sequence numbers then. Entries are immutable once appended and shared, so a reader keeps them
// alive for as long as it shows them.
//
// Readers on the main thread follow the log with a `BoundedLogView`, which takes only the entries
// appended since its last look (each entry carries a sequence number), so a full log costs a
// reader nothing on frames in which nothing changed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace kelvo {

// A lock for sections of a few instructions that many threads enter at once: a sleeping lock's
// system calls would cost more than the section. Spins, then yields to a holder that was preempted.
class SpinLock {
public:
    void lock() {
        for (int spins = 0; m_locked.exchange(true, std::memory_order_acquire);) {
            while (m_locked.load(std::memory_order_relaxed)) {
                if (++spins < 64) Pause();
                else std::this_thread::yield();
            }
        }
    }
    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    std::atomic<bool> m_locked{false};
};

class BoundedLog {
public:
    using Text = std::shared_ptr<const std::string>;
    struct Entry {
        uint64_t seq = 0;  // 1 for the first entry the log took in, then one more for each
        Text text;
    };

    explicit BoundedLog(size_t capacity);
    ~BoundedLog();
    BoundedLog(const BoundedLog&) = delete;
    BoundedLog& operator=(const BoundedLog&) = delete;

    size_t capacity() const { return m_capacity; }

    // Any thread. The oldest entry goes when the log is full.
    void Append(std::string text);
    void Append(Text text);
    // Any thread: forgets every entry appended before the call (sequence numbers go on counting).
    void Clear();

    size_t size() const;
    // Changes whenever entries arrived or went since the last look; a cheap "anything new?".
    uint64_t version() const;
    // Oldest first.
    std::vector<Text> Snapshot() const;
    // Entries with a sequence number above `afterSeq`, oldest first, and the oldest sequence number
    // still held (entries below it are gone).
    void Since(uint64_t afterSeq, std::vector<Entry>* out, uint64_t* oldestSeq) const;

    struct Ring;

private:
    // Moves what the writers' rings hold into the log, oldest first. Under m_readLock.
    void Collect() const;
    Ring& RingOfThisThread();

    const size_t m_capacity;
    const uint64_t m_id;  // tells this log's rings apart in a thread's list, whatever its address
    mutable SpinLock m_ringsLock;  // guards m_rings
    mutable std::vector<std::shared_ptr<Ring>> m_rings;
    mutable std::mutex m_readLock;  // readers take entries in one at a time
    mutable std::vector<Entry> m_entries;  // ring of m_capacity, taken in order
    mutable size_t m_head = 0, m_count = 0;
    mutable uint64_t m_nextSeq = 1;
    mutable uint64_t m_version = 0;
};

}  // namespace kelvo

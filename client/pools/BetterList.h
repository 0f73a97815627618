#pragma once
// A growable array whose backing arrays are recycled through one pool per element type, so lists
// that grow, shrink and are released over and over stop allocating once the pool holds arrays of
// the lengths they need.
//
// Unlike std::vector the backing array is public (`buffer`, `size`): indexing is checked against
// the array's length, not against `size`; Clear keeps the array and its old contents; ToArray
// hands out the list's own array. A recycled array is never cleared, so slots at or beyond `size`
// of a pooled or reused array may still hold old values.
//
// Arrays are shared_ptr-held: an array handed out by ToArray stays valid after the list lets go
// of it, and may be handed to another list once it is back in the pool (the caller must drop it
// before releasing the list if that matters).
//
// Not thread-safe: the pool of one element type is shared by every list of that type, main thread.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvo {

template <class T>
class BetterList {
    static_assert(!std::is_same_v<T, bool>, "std::vector<bool> has no addressable slots");

public:
    using Array = std::shared_ptr<std::vector<T>>;

    // One spare-array bucket of the shared pool: every array in it is exactly `bufferLength` long.
    struct BufferPoolNode {
        int bufferLength = 0;
        std::list<Array> bufferPool;
    };

    Array buffer;  // absent until the first growth
    int size = 0;

    BetterList() = default;
    // Copies share nothing: the copy gets its own array of exactly the used length.
    BetterList(const BetterList& other) { AddRange(other); }
    BetterList& operator=(const BetterList& other) {
        if (this != &other) {
            Clear();
            AddRange(other);
        }
        return *this;
    }
    BetterList(BetterList&& other) noexcept : buffer(std::move(other.buffer)), size(std::exchange(other.size, 0)) {}
    BetterList& operator=(BetterList&& other) noexcept {
        if (this != &other) {
            buffer = std::move(other.buffer);
            size = std::exchange(other.size, 0);
        }
        return *this;
    }
    // A list dropped without Release simply lets its array go; only Release feeds the pool.
    ~BetterList() = default;

    int length() const { return buffer ? static_cast<int>(buffer->size()) : 0; }

    T& operator[](int i) { return Slot(i); }
    const T& operator[](int i) const { return const_cast<BetterList*>(this)->Slot(i); }

    // Range-for walks buffer[0 .. size - 1], re-reading `size` (and the array) at every step, so
    // a loop body that adds or removes elements sees the list as it is at that moment.
    class Iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        explicit Iterator(BetterList* list) : m_list(list) {}
        T& operator*() const { return (*m_list->buffer)[m_index]; }
        Iterator& operator++() {
            ++m_index;
            return *this;
        }
        void operator++(int) { ++m_index; }
        bool operator==(std::default_sentinel_t) const { return !m_list->buffer || m_index >= m_list->size; }

    private:
        BetterList* m_list = nullptr;
        int m_index = 0;
    };
    Iterator begin() { return Iterator(this); }
    std::default_sentinel_t end() { return {}; }

    void Clear() { size = 0; }

    void Release() {
        size = 0;
        if (buffer) RecycleBuffer(std::move(buffer));
        buffer.reset();
    }

    void Add(const T& item) {
        if (!buffer || size == length()) AllocateMore(1, false);
        (*buffer)[size++] = item;
    }
    void Add(T&& item) {
        if (!buffer || size == length()) AllocateMore(1, false);
        (*buffer)[size++] = std::move(item);
    }

    void AddRange(const std::vector<T>* array, int count) { InsertRange(size, 0, array, count); }

    // Grows to exactly the combined length with an ordinary resize (not through the pool).
    void AddRange(const BetterList& other) {
        const int otherSize = other.size;
        const int total = size + otherSize;
        if (!buffer || length() < total) {
            auto grown = std::make_shared<std::vector<T>>(static_cast<size_t>(total));
            if (buffer) std::copy_n(buffer->begin(), std::min(length(), total), grown->begin());
            // A list appended to itself reads its elements from the new array.
            const bool self = &other == this;
            buffer = std::move(grown);
            if (self) {
                std::copy_n(buffer->begin(), otherSize, buffer->begin() + size);
                size = total;
                return;
            }
        }
        if (otherSize > 0) std::copy_n(other.buffer->begin(), otherSize, buffer->begin() + size);
        size = total;
    }

    void Insert(int index, T item) {
        if (!buffer || size == length()) AllocateMore(1, false);
        if (index >= 0 && index < size) {
            std::move_backward(buffer->begin() + index, buffer->begin() + size, buffer->begin() + size + 1);
            (*buffer)[index] = std::move(item);
            ++size;
        } else {
            (*buffer)[size++] = std::move(item);
        }
    }

    // Inserts array[start .. start + n - 1] at `index`, n = min(array length, count). Throws
    // std::out_of_range for an index or start above `size` (or negative), or a source range that
    // runs past the end of `array`.
    void InsertRange(int index, int start, const std::vector<T>* array, int count) {
        if (!array) return;
        if (index < 0 || index > size) throw std::out_of_range("BetterList.InsertRange: index out of range");
        if (start < 0 || start > size) throw std::out_of_range("BetterList.InsertRange: start out of range");
        const int n = std::min(static_cast<int>(array->size()), count);
        if (n <= 0) return;
        if (start + n > static_cast<int>(array->size()))
            throw std::out_of_range("BetterList.InsertRange: source range past the end of the array");
        if (buffer && array == buffer.get()) {
            // Inserting part of our own array: growth may replace it and the tail shift may move
            // over the source, so the source range is copied out first.
            const std::vector<T> source(array->begin() + start, array->begin() + start + n);
            InsertCopied(index, source.data(), n);
        } else {
            InsertCopied(index, array->data() + start, n);
        }
    }

    bool Contains(const T& item) const { return IndexOf(item) >= 0; }

    int IndexOf(const T& item) const {
        if (!buffer) return -1;
        for (int i = 0; i < size; ++i)
            if ((*buffer)[i] == item) return i;
        return -1;
    }

    bool Remove(const T& item) {
        const int index = IndexOf(item);
        if (index < 0) return false;
        RemoveAt(index);
        return true;
    }

    void RemoveAt(int index) {
        if (index < 0 || !buffer || index >= size) return;
        std::move(buffer->begin() + index + 1, buffer->begin() + size, buffer->begin() + index);
        --size;
        (*buffer)[size] = T{};
    }

    T Pop() {
        if (!buffer || size == 0) return T{};
        --size;
        T item = std::move((*buffer)[size]);
        (*buffer)[size] = T{};
        return item;
    }

    // The list's own array after trimming it to `size`; null when the list is empty.
    Array ToArray() {
        Trim();
        return buffer;
    }

    // Stable: only strictly greater neighbours are swapped. `compare` returns <0, 0 or >0.
    void Sort(const std::function<int(const T&, const T&)>& compare) {
        if (!buffer) return;
        std::vector<T>& a = *buffer;
        int start = 0;
        const int last = size - 1;
        bool changed = true;
        while (changed && start < last) {
            changed = false;
            for (int i = start; i < last; ++i) {
                if (compare(a[i], a[i + 1]) > 0) {
                    std::swap(a[i], a[i + 1]);
                    changed = true;
                } else if (!changed) {
                    // Everything before i is already in order: the next pass starts just before.
                    start = i == 0 ? 0 : i - 1;
                }
            }
        }
    }

    void Trim() {
        if (size == 0) {
            if (buffer) RecycleBuffer(std::move(buffer));
            buffer.reset();
            return;
        }
        if (size == length()) return;
        auto trimmed = std::make_shared<std::vector<T>>(buffer->begin(), buffer->begin() + size);
        RecycleBuffer(std::exchange(buffer, std::move(trimmed)));
    }

    // Grows the array to at least `min` slots. Not precise: double the length (at least 32), and
    // when that is still short, a multiple of 64 well above `min`. Precise: max(min, 32). Never
    // below `size`: a `min` under the used length would not hold the elements that move over.
    void AllocateMore(int min, bool precise) {
        int wanted;
        if (precise) {
            wanted = std::max(min, 32);
        } else {
            wanted = buffer ? std::max(2 * length(), 32) : 32;
            if (wanted < min) wanted = std::max(32, min) / 32 * 64;
        }
        wanted = std::max(wanted, size);
        Pool& pool = SharedPool();
        auto node = pool.bufferMap.begin();
        while (node != pool.bufferMap.end() && node->bufferLength < wanted) ++node;
        if (node == pool.bufferMap.end()) node = pool.bufferMap.insert(node, BufferPoolNode{wanted, {}});

        if (!node->bufferPool.empty()) {
            // A pooled array may be longer than wanted; the old array is simply let go here.
            Array reused = std::move(node->bufferPool.front());
            pool.invalidNode.splice(pool.invalidNode.end(), node->bufferPool, node->bufferPool.begin());
            if (buffer) std::copy_n(buffer->begin(), size, reused->begin());
            buffer = std::move(reused);
            return;
        }
        auto fresh = std::make_shared<std::vector<T>>(static_cast<size_t>(wanted));
        if (buffer) std::copy_n(buffer->begin(), size, fresh->begin());
        Array old = std::exchange(buffer, std::move(fresh));
        if (old) RecycleBuffer(std::move(old));
    }

    // The shared pool of this element type, shortest bucket first. Exposed for inspection.
    static const std::list<BufferPoolNode>& bufferMap() { return SharedPool().bufferMap; }
    // Spare list cells kept so that putting an array back allocates nothing.
    static size_t invalidNodeCount() { return SharedPool().invalidNode.size(); }

private:
    struct Pool {
        std::list<BufferPoolNode> bufferMap;  // _bufferMap
        std::list<Array> invalidNode;         // _invalidNode
    };
    static Pool& SharedPool() {
        static Pool pool;
        return pool;
    }

    void InsertCopied(int index, const T* source, int n) {
        if (!buffer || length() < size + n) AllocateMore(size + n, false);
        if (index < size)
            std::move_backward(buffer->begin() + index, buffer->begin() + size, buffer->begin() + size + n);
        std::copy_n(source, n, buffer->begin() + index);
        size += n;
    }

    T& Slot(int i) {
        if (!buffer) throw std::out_of_range("BetterList: no buffer");
        if (i < 0 || i >= length()) throw std::out_of_range("BetterList: index outside the buffer");
        return (*buffer)[i];
    }

    static void RecycleBuffer(Array array) {
        Pool& pool = SharedPool();
        const int len = static_cast<int>(array->size());
        auto node = pool.bufferMap.begin();
        while (node != pool.bufferMap.end() && node->bufferLength < len) ++node;
        if (node == pool.bufferMap.end() || node->bufferLength != len)
            node = pool.bufferMap.insert(node, BufferPoolNode{len, {}});
        if (!pool.invalidNode.empty()) {
            auto cell = std::prev(pool.invalidNode.end());
            *cell = std::move(array);
            node->bufferPool.splice(node->bufferPool.end(), pool.invalidNode, cell);
        } else {
            node->bufferPool.push_back(std::move(array));
        }
    }
};

}  // namespace kelvo

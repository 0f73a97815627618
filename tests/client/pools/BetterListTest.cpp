#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/pools/BetterList.h"

using namespace kelvo;

namespace {

// Every element type has a pool of its own; a tag per test keeps one test's pooled arrays out of
// another's growth.
template <int Tag>
struct Item {
    int v = 0;
    bool operator==(const Item&) const = default;
};

template <int Tag>
int LengthAfterAdds(int count) {
    BetterList<Item<Tag>> list;
    for (int i = 0; i < count; ++i) list.Add({i});
    return list.length();
}

template <int Tag>
int LengthAfterAllocate(int min, bool precise) {
    BetterList<Item<Tag>> list;
    list.AllocateMore(min, precise);
    return list.length();
}

TEST(BetterList, GrowthRule) {
    EXPECT_EQ(LengthAfterAdds<1>(1), 32);
    EXPECT_EQ(LengthAfterAdds<2>(32), 32);
    EXPECT_EQ(LengthAfterAdds<3>(33), 64);
    EXPECT_EQ(LengthAfterAdds<4>(65), 128);
    EXPECT_EQ(LengthAfterAllocate<5>(100, false), 192);
    EXPECT_EQ(LengthAfterAllocate<6>(100, true), 100);
    EXPECT_EQ(LengthAfterAllocate<7>(10, true), 32);
    EXPECT_EQ(LengthAfterAllocate<8>(63, false), 64);

    // Growing past 64 with AddRange: doubling is not enough, so 70 rounds to 2 x 64.
    BetterList<Item<9>> list;
    list.Add({1});
    std::vector<Item<9>> many(69);
    list.AddRange(&many, 69);
    EXPECT_EQ(list.size, 70);
    EXPECT_EQ(list.length(), 128);
}

TEST(BetterList, AllocatingBelowTheSizeKeepsEveryElement) {
    using L = BetterList<Item<10>>;
    // A pooled 32-slot spare, the first bucket a small request would take.
    L spare;
    spare.Add({-1});
    spare.Release();
    for (bool precise : {true, false}) {
        L list;
        for (int i = 0; i < 50; ++i) list.Add({i});
        list.AllocateMore(10, precise);
        ASSERT_GE(list.length(), 50) << "precise " << precise;
        EXPECT_EQ(list.size, 50);
        for (int i = 0; i < 50; ++i) ASSERT_EQ(list[i].v, i) << "precise " << precise;
        list.Release();
    }
}

TEST(BetterList, ReleasedArraysAreReusedByLaterLists) {
    using L = BetterList<Item<20>>;
    L first;
    first.AllocateMore(100, true);
    for (int i = 0; i < 5; ++i) first.Add({i});
    const auto* released = first.buffer.get();
    first.Release();
    EXPECT_EQ(first.buffer, nullptr);
    EXPECT_EQ(first.size, 0);

    // Wants 32; the shortest pooled length above it is 100, so that array is taken, old contents and all.
    L second;
    second.Add({42});
    EXPECT_EQ(second.buffer.get(), released);
    EXPECT_EQ(second.length(), 100);
    EXPECT_EQ(second[0].v, 42);
    EXPECT_EQ(second[1].v, 1);
    // The emptied list cell is kept and goes back into service on the next recycle.
    EXPECT_EQ(L::invalidNodeCount(), 1u);
    second.Release();
    EXPECT_EQ(L::invalidNodeCount(), 0u);

    L third;
    third.Add({7});
    EXPECT_EQ(third.buffer.get(), released);
}

TEST(BetterList, GrowingIntoAPooledArrayLetsTheOldOneGo) {
    using L = BetterList<Item<22>>;
    L list;
    for (int i = 0; i < 32; ++i) list.Add({i});
    L spare;
    spare.AllocateMore(64, true);
    const auto* pooled = spare.buffer.get();
    spare.Release();

    list.Add({32});
    EXPECT_EQ(list.buffer.get(), pooled);
    EXPECT_EQ(list[32].v, 32);
    ASSERT_EQ(L::bufferMap().front().bufferLength, 32);
    EXPECT_TRUE(L::bufferMap().front().bufferPool.empty());
    EXPECT_TRUE(L::bufferMap().back().bufferPool.empty());
}

TEST(BetterList, AnEmptyShorterBucketShadowsLongerSpares) {
    using L = BetterList<Item<21>>;
    L grown;
    for (int i = 0; i < 32; ++i) grown.Add({i});
    const auto* thirtyTwo = grown.buffer.get();
    grown.Add({32});  // the 32-slot array goes back to the pool
    grown.Release();  // and now the 64-slot one
    ASSERT_EQ(L::bufferMap().size(), 2u);
    EXPECT_EQ(L::bufferMap().front().bufferLength, 32);
    EXPECT_EQ(L::bufferMap().back().bufferLength, 64);

    L a;
    a.Add({1});
    EXPECT_EQ(a.buffer.get(), thirtyTwo);
    // The 32 bucket is empty now but is still the first that fits: a new array, the 64 stays pooled.
    L b;
    b.Add({1});
    EXPECT_EQ(b.length(), 32);
    EXPECT_NE(b.buffer.get(), thirtyTwo);
    EXPECT_EQ(L::bufferMap().back().bufferPool.size(), 1u);
}

TEST(BetterList, ToArrayHandsOutTheListsOwnTrimmedStorage) {
    using L = BetterList<Item<30>>;
    L list;
    for (int i = 1; i <= 3; ++i) list.Add({i});
    const auto* untrimmed = list.buffer.get();
    auto array = list.ToArray();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->size(), 3u);
    EXPECT_EQ(array, list.buffer);
    (*array)[0].v = 99;
    EXPECT_EQ(list[0].v, 99);
    EXPECT_EQ(array->size(), 3u);
    // The 32-slot array it was trimmed from is pooled.
    const auto& bucket = L::bufferMap().back();
    EXPECT_EQ(bucket.bufferLength, 32);
    ASSERT_EQ(bucket.bufferPool.size(), 1u);
    EXPECT_EQ(bucket.bufferPool.front().get(), untrimmed);

    // A full list is not copied again; an empty one has no array at all.
    EXPECT_EQ(list.ToArray(), array);
    list.Clear();
    EXPECT_EQ(list.ToArray(), nullptr);
    EXPECT_EQ(list.buffer, nullptr);
}

TEST(BetterList, ClearKeepsTheArrayAndItsOldElements) {
    BetterList<std::string> list;
    list.Add("a");
    list.Add("b");
    list.Add("c");
    const auto* before = list.buffer.get();
    list.Clear();
    EXPECT_EQ(list.size, 0);
    EXPECT_EQ(list.buffer.get(), before);
    EXPECT_EQ(list[1], "b");
    EXPECT_EQ(list[2], "c");
    int seen = 0;
    for (auto& s : list) seen += static_cast<int>(s.size());
    EXPECT_EQ(seen, 0);
    list.Add("z");
    EXPECT_EQ(list[0], "z");
    EXPECT_EQ(list[1], "b");
    // Indexing is checked against the array's length only.
    EXPECT_THROW(list[32], std::out_of_range);
    EXPECT_THROW(BetterList<std::string>()[0], std::out_of_range);
}

TEST(BetterList, EditingOperations) {
    BetterList<std::string> list;
    for (const char* s : {"a", "b", "c", "d"}) list.Add(s);

    list.Insert(1, "x");   // a x b c d
    list.Insert(99, "e");  // out of range appends
    list.Insert(-1, "f");
    EXPECT_EQ(list.size, 7);
    EXPECT_EQ(std::vector<std::string>(list.buffer->begin(), list.buffer->begin() + 7),
              (std::vector<std::string>{"a", "x", "b", "c", "d", "e", "f"}));

    EXPECT_TRUE(list.Remove("x"));
    EXPECT_FALSE(list.Remove("nope"));
    // The slot that fell out of use is cleared, unlike Clear.
    EXPECT_EQ((*list.buffer)[6], "");
    EXPECT_EQ(list.IndexOf("c"), 2);
    EXPECT_EQ(list.IndexOf("f"), 5);
    EXPECT_TRUE(list.Contains("a"));
    EXPECT_FALSE(list.Contains(""));  // cleared slots are outside the used part

    list.RemoveAt(-1);
    list.RemoveAt(6);
    EXPECT_EQ(list.size, 6);

    EXPECT_EQ(list.Pop(), "f");
    EXPECT_EQ((*list.buffer)[5], "");
    EXPECT_EQ(list.size, 5);

    const std::vector<std::string> extra{"p", "q", "r"};
    list.InsertRange(1, 1, &extra, 2);  // n = min(3, 2): extra[1], extra[2]
    EXPECT_EQ(std::vector<std::string>(list.buffer->begin(), list.buffer->begin() + list.size),
              (std::vector<std::string>{"a", "q", "r", "b", "c", "d", "e"}));
    list.InsertRange(0, 0, nullptr, 5);
    list.InsertRange(0, 0, &extra, 0);
    EXPECT_EQ(list.size, 7);
    EXPECT_THROW(list.InsertRange(8, 0, &extra, 1), std::out_of_range);
    EXPECT_THROW(list.InsertRange(0, 8, &extra, 1), std::out_of_range);
    EXPECT_THROW(list.InsertRange(0, 2, &extra, 3), std::out_of_range);

    // Inserting a slice of its own array into itself.
    list.InsertRange(0, 5, list.buffer.get(), 2);
    EXPECT_EQ(std::vector<std::string>(list.buffer->begin(), list.buffer->begin() + 3),
              (std::vector<std::string>{"d", "e", "a"}));

    BetterList<int> numbers;
    for (int v : {1, 2, 3}) numbers.Add(v);
    numbers.RemoveAt(0);
    EXPECT_EQ(numbers[1], 3);
    EXPECT_EQ(numbers[2], 0);
    EXPECT_EQ(numbers.Pop(), 3);
    EXPECT_EQ(numbers[1], 0);

    BetterList<std::string> empty;
    EXPECT_EQ(empty.Pop(), "");
    EXPECT_EQ(empty.IndexOf("a"), -1);
    empty.RemoveAt(0);
    EXPECT_EQ(empty.size, 0);
}

TEST(BetterList, AddRangeOfAListResizesToExactlyTheCombinedLength) {
    BetterList<int> small;
    for (int i = 0; i < 3; ++i) small.Add(i);
    BetterList<int> big;
    for (int i = 0; i < 40; ++i) big.Add(100 + i);

    small.AddRange(big);
    EXPECT_EQ(small.size, 43);
    EXPECT_EQ(small.length(), 43);
    EXPECT_EQ(small[2], 2);
    EXPECT_EQ(small[3], 100);
    EXPECT_EQ(small[42], 139);

    BetterList<int> none;
    none.AddRange(small);
    EXPECT_EQ(none.length(), 43);
    EXPECT_NE(none.buffer, small.buffer);

    BetterList<int> self;
    self.Add(1);
    self.Add(2);
    self.AddRange(self);  // fits in the 32 slots: no resize
    EXPECT_EQ(self.length(), 32);
    ASSERT_EQ(self.size, 4);
    EXPECT_EQ(self[2], 1);
    EXPECT_EQ(self[3], 2);
}

TEST(BetterList, EnumerationRereadsTheSize) {
    BetterList<int> list;
    for (int i = 0; i < 5; ++i) list.Add(i);
    std::vector<int> seen;
    for (int v : list) {
        seen.push_back(v);
        if (v == 1) list.Pop();   // drops 4
        if (v == 2) list.Add(7);  // seen at the end
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 7}));
}

TEST(BetterList, SortIsAStableAscendingSort) {
    BetterList<int> three;
    for (int v : {3, 1, 2}) three.Add(v);
    three.Sort([](int a, int b) { return a - b; });
    EXPECT_EQ(std::vector<int>(three.buffer->begin(), three.buffer->begin() + 3), (std::vector<int>{1, 2, 3}));

    // Against std::stable_sort on random keys with many ties; the second field tells equal keys apart.
    using Pair = std::pair<int, int>;
    auto byKey = [](const Pair& a, const Pair& b) { return a.first - b.first; };
    std::mt19937 rng(12345);
    for (int n : {0, 1, 2, 5, 17, 64, 200}) {
        for (int round = 0; round < 5; ++round) {
            std::vector<Pair> input;
            for (int i = 0; i < n; ++i) input.emplace_back(static_cast<int>(rng() % 7), i);
            BetterList<Pair> list;
            for (auto& p : input) list.Add(p);
            list.Sort(byKey);
            std::stable_sort(input.begin(), input.end(), [](auto& a, auto& b) { return a.first < b.first; });
            std::vector<Pair> sorted;
            for (auto& p : list) sorted.push_back(p);
            EXPECT_EQ(sorted, input) << "n=" << n;
        }
    }
    // Slots beyond the size are not touched.
    BetterList<int> cleared;
    for (int v : {5, 4, 3, 2, 1}) cleared.Add(v);
    cleared.RemoveAt(4);
    cleared.RemoveAt(3);
    cleared[4] = -1;
    cleared.Sort([](int a, int b) { return a - b; });
    EXPECT_EQ(cleared[0], 3);
    EXPECT_EQ(cleared[2], 5);
    EXPECT_EQ(cleared[4], -1);
}

}  // namespace

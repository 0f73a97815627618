/*
 * Checks a cache of texts kept in public maps, keyed by a text, by an integer, or by an outer and
 * an inner key. Each test fills a fresh cache through the setters, clears entries, then looks at
 * the getters, which give null for an absent key, or straight at the maps.
 */
#include "client/i18n/StringCache.h"

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

TEST(StringCache, TextAndIntegerMapsClearOneKeyOrEverything) {
    StringCache cache;
    cache.SetStringCache("a", "1");
    cache.SetStringCache("b", "2");
    ASSERT_NE(cache.GetStringCache("a"), nullptr);
    EXPECT_EQ(*cache.GetStringCache("a"), "1");
    EXPECT_EQ(cache.GetStringCache("zz"), nullptr);
    cache.ClearStringCache("a");
    EXPECT_EQ(cache.GetStringCache("a"), nullptr);
    EXPECT_NE(cache.GetStringCache("b"), nullptr);
    cache.ClearStringCache("");
    EXPECT_TRUE(cache.strTodic.empty());

    cache.SetIntCache(5, "five");
    cache.SetIntCache(6, "six");
    cache.ClearIntCache(5);
    EXPECT_EQ(cache.GetIntCache(5), nullptr);
    ASSERT_NE(cache.GetIntCache(6), nullptr);
    EXPECT_EQ(*cache.GetIntCache(6), "six");
    cache.SetIntCache(-3, "minus three");
    // The largest int clears the whole map instead of one key: 6 and -3 are both still cached
    // here, and neither is named.
    cache.ClearIntCache(2147483647);
    EXPECT_TRUE(cache.intTodic.empty());
}

TEST(StringCache, NumberTextsAreMadeOnce) {
    StringCache cache;
    const std::string& first = cache.GetNumStr(-12);
    EXPECT_EQ(first, "-12");
    cache.GetNumStr(7);
    // Comparing addresses shows that the second request returns the stored text. The request for 7
    // in between adds an entry, so references must also survive later insertions.
    EXPECT_EQ(&cache.GetNumStr(-12), &first);
    EXPECT_EQ(cache.numStrDic.size(), 2u);
}

TEST(StringCache, TwoLevelMapsDropEmptiedInnerMaps) {
    StringCache cache;
    cache.SetStrStrCache("ui", "a", "1");
    cache.SetStrStrCache("ui", "b", "2");
    cache.SetStrStrCache("fx", "a", "3");
    EXPECT_EQ(*cache.GetStrStrCache("ui", "b"), "2");
    EXPECT_EQ(cache.GetStrStrCache("ui", "zz"), nullptr);
    EXPECT_EQ(cache.GetStrStrCache("zz", "a"), nullptr);
    cache.ClearStrStrCache("ui", "a");
    EXPECT_EQ(cache.strToStrDic.count("ui"), 1u);
    // The first clear left "b" under "ui", so the outer entry stayed. This one removes the last
    // inner key, and the outer entry has to go with it.
    cache.ClearStrStrCache("ui", "b");
    EXPECT_EQ(cache.strToStrDic.count("ui"), 0u) << "emptied inner map is dropped";
    cache.ClearStrStrCache("fx", "");
    EXPECT_TRUE(cache.strToStrDic.empty());
    cache.SetStrStrCache("x", "y", "z");
    cache.ClearStrStrCache("", "y");
    EXPECT_TRUE(cache.strToStrDic.empty());

    cache.SetIntStrCache(1, "a", "1");
    cache.SetIntStrCache(1, "b", "2");
    cache.SetIntStrCache(2, "a", "3");
    EXPECT_EQ(*cache.GetIntStrCache(2, "a"), "3");
    cache.ClearIntStrCache(1, "a");
    EXPECT_EQ(*cache.GetIntStrCache(1, "b"), "2");
    cache.ClearIntStrCache(1, "b");
    EXPECT_EQ(cache.intToStrDic.count(1), 0u);
    // Only the entry 2/"a" is left, yet the largest int as outer key removes it.
    cache.ClearIntStrCache(2147483647, "a");
    EXPECT_TRUE(cache.intToStrDic.empty());
    cache.SetIntStrCache(3, "a", "1");
    cache.ClearIntStrCache(3, "");
    EXPECT_TRUE(cache.intToStrDic.empty());
}

}  // namespace

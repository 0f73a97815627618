// The in-memory downloaded list: the file's line rules, changes, the order it is written in, and
// its text kept compact through many changes.
#include "client/updatefiles/DownloadedList.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using kelvo::DownloadedList;

namespace kelvo {
void PrintTo(const DownloadedList& list, std::ostream* out) { *out << '"' << list.Format() << '"'; }
}  // namespace kelvo

TEST(DownloadedList, ReadsTheFileLinesWithLaterLinesWinningInTheFirstLinesPlace) {
    struct Case {
        std::string text;
        std::string formatted;
    };
    for (const Case& c : {
             Case{"", ""},
             Case{"\xEF\xBB\xBF" "b.qpak,11111111\r\nnoComma\na.qpak,22222222,extra\rc.qpak,33333333\n",
                  "b.qpak,11111111\na.qpak,22222222\nc.qpak,33333333\n"},
             Case{"b.qpak,1\n\nd.qpak,5\nb.qpak,4", "b.qpak,4\nd.qpak,5\n"},
             Case{",nameless\nnohash,\n", ",nameless\nnohash,\n"},
         }) {
        const DownloadedList list = DownloadedList::Parse(c.text);
        EXPECT_EQ(list.Format(), c.formatted) << c.text;
        EXPECT_EQ(DownloadedList::Parse(list.Format()), list) << "reads back as the same list: " << c.text;
    }
    const DownloadedList list = DownloadedList::Parse("a.qpak,33333333\nb/c.qpak,2\n");
    EXPECT_EQ(list.Find("b/c.qpak"), "2");
    EXPECT_EQ(list.Find("b/c"), std::nullopt);
    EXPECT_TRUE(list.Has("a.qpak", "33333333"));
    EXPECT_FALSE(list.Has("a.qpak", "3333333"));
    EXPECT_FALSE(list.Has("z.qpak", ""));
    EXPECT_TRUE(list.Contains("a.qpak"));
    EXPECT_FALSE(list.Contains("A.qpak"));
}

TEST(DownloadedList, ChangesKeepTheOrderAndEqualityIgnoresIt) {
    DownloadedList list = DownloadedList::Parse("a.qpak,1\nb.qpak,2\nc.qpak,3\n");
    list.Set("d.qpak", "4");
    list.Set("a.qpak", "9");   // keeps its place
    list.Set("c.qpak", "3");   // unchanged
    EXPECT_TRUE(list.Erase("b.qpak"));
    EXPECT_FALSE(list.Erase("b.qpak"));
    EXPECT_FALSE(list.Erase("zz.qpak"));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.Format(), "a.qpak,9\nc.qpak,3\nd.qpak,4\n");
    list.Set("b.qpak", "2");  // back at the end
    EXPECT_EQ(list.Format(), "a.qpak,9\nc.qpak,3\nd.qpak,4\nb.qpak,2\n");

    EXPECT_EQ(list, (DownloadedList{{"b.qpak", "2"}, {"d.qpak", "4"}, {"c.qpak", "3"}, {"a.qpak", "9"}}));
    EXPECT_NE(list, (DownloadedList{{"b.qpak", "2"}, {"d.qpak", "4"}, {"c.qpak", "3"}, {"a.qpak", "1"}}));
    EXPECT_NE(list, (DownloadedList{{"b.qpak", "2"}, {"d.qpak", "4"}, {"c.qpak", "3"}}));

    std::vector<std::string> seen;
    list.ForEach([&seen](std::string_view name, std::string_view hash) { seen.push_back(std::string(name) + "=" + std::string(hash)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"a.qpak=9", "c.qpak=3", "d.qpak=4", "b.qpak=2"}));
}

TEST(DownloadedList, CopiesAndMovesAreListsOfTheirOwn) {
    DownloadedList list = DownloadedList::Parse("a.qpak,1\nb.qpak,2\n");
    DownloadedList copy = list;
    copy.Set("a.qpak", "7");
    copy.Erase("b.qpak");
    EXPECT_EQ(list.Format(), "a.qpak,1\nb.qpak,2\n");
    EXPECT_EQ(copy.Format(), "a.qpak,7\n");

    DownloadedList moved = std::move(list);
    EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty and usable
    list.Set("c.qpak", "3");
    EXPECT_EQ(list.Format(), "c.qpak,3\n");
    EXPECT_EQ(moved.Format(), "a.qpak,1\nb.qpak,2\n");
    moved = copy;
    EXPECT_EQ(moved, copy);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.Find("a.qpak"), std::nullopt);
    EXPECT_EQ(copy.Find("a.qpak"), "7");
}

// A list that keeps changing (the update replacing hashes, the comparison dropping names) holds the
// same entries as a plain map would, also across the points where its text is compacted, and also
// when a change is given views into the list itself.
TEST(DownloadedList, ManyChangesGiveTheSameEntriesAsAPlainMap) {
    DownloadedList list;
    std::map<std::string, std::string> plain;
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < 500; ++i) {
            const std::string name = "pack" + std::to_string(i) + ".qpak";
            const std::string hash = std::to_string(round * 1000 + i) + std::string(static_cast<size_t>(i % 7), 'x');
            if ((i + round) % 5 == 0) {
                EXPECT_EQ(list.Erase(name), plain.erase(name) == 1);
            } else {
                list.Set(name, hash);
                plain[name] = hash;
            }
        }
    }
    // The list's own text as the new name and hash.
    const std::optional<std::string_view> found = list.Find("pack2.qpak");
    ASSERT_TRUE(found);
    const std::string_view own = *found;
    const std::string ownText(own);
    list.Set(own, own);
    plain[ownText] = ownText;

    ASSERT_EQ(list.size(), plain.size());
    for (const auto& [name, hash] : plain) EXPECT_EQ(list.Find(name), hash) << name;
    EXPECT_EQ(DownloadedList::Parse(list.Format()), list);
}

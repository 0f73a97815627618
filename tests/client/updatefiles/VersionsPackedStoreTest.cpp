// The packed resource store (index and containers) and the extra pack list.
#include <gtest/gtest.h>

#include <fstream>

#include "client/updatefiles/ExtraList.h"
#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/packs/Pack.h"
#include "engine/packs/PackWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"


using kelvo::EnvConfig;
using kelvo::ExtraList;
using kelvo::HashUtility;
using kelvo::Versions;
using kelvo::test::LogCapture;
using kelvo::test::TempDir;

namespace {

std::string Cipher(std::string_view plain) {
    std::vector<uint8_t> out =
        HashUtility::AESEncrypt(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
    return std::string(out.begin(), out.end());
}

std::string Text(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

class PackedStore : public ::testing::Test {
protected:
    kelvo::test::FreshUpdateStore updateStore;
    void SetUp() override {
        Versions::SetPaths(dir.str() + "base/", dir.str());
    }
    TempDir dir;
    LogCapture log;
};

}  // namespace

TEST_F(PackedStore, IndexLinesOfThreeFourAndFiveFields) {
    log.Expect("read index error");
    Versions::ReadGameResIndex(
        "a.qpak C1 0 10\r\n"
        "\n"
        "two fields\n"
        "b.qpak C1 10 5 extra\n"  // five fields: skipped, reading goes on
        "d.qpak C2 20 5\r"
        "e.qpak C1 3\n"  // three fields: the reading ends here
        "f.qpak C1 0 1\n");
    EXPECT_EQ(Versions::store().packed().gameFile, (std::unordered_map<std::string, std::string>{{"a.qpak", "C1"}, {"d.qpak", "C2"}}));
    EXPECT_EQ(Versions::store().packed().gameSet.at("d.qpak"), 20);
    EXPECT_EQ(Versions::store().packed().gameMap.at("a.qpak"), 10);
    EXPECT_EQ(log.Count("read index error"), 2) << log.Dump();

    // A number that does not parse ends the reading as well.
    log.Clear();
    Versions::ReadGameResIndex("a.qpak C1 0 10\nb.qpak C1 zero 10\nc.qpak C1 0 1\n");
    EXPECT_EQ(Versions::store().packed().gameFile.size(), 1u);
    EXPECT_EQ(log.Count("read index error"), 1);
}

TEST_F(PackedStore, PathEscapingIndexEntriesAreSkipped) {
    log.Expect("read index error");
    Versions::ReadGameResIndex(
        "../x.qpak C1 0 1\n"
        "ok.qpak ../../etc/passwd 0 1\n"
        "ok2.qpak /abs/C 0 1\n"
        "neg.qpak C1 -1 4\n"
        "good.qpak sub/C1 0 1\n");
    EXPECT_EQ(Versions::store().packed().gameFile, (std::unordered_map<std::string, std::string>{{"good.qpak", "sub/C1"}}));
    EXPECT_EQ(log.Count("unsafe name skipped"), 3) << log.Dump();
    EXPECT_EQ(log.Count("negative range skipped"), 1);
}

TEST_F(PackedStore, InitGameResDeciphersTheIndexAndServesEntriesLargerThanTheBuffer) {
    std::string big;
    for (int i = 0; big.size() < 10000; ++i) big += std::to_string(i) + ",";
    const std::string small = "tiny entry";
    const std::string first = Cipher(big), second = Cipher(small);
    const std::string container = HashUtility::GetHashName("1");
    dir.Write(container, "junk" + first + second);
    const std::string index = "ui/big.qpak " + container + " 4 " + std::to_string(first.size()) + "\n" + "ui/small.qpak " +
                              container + " " + std::to_string(4 + first.size()) + " " + std::to_string(second.size()) +
                              "\n";
    dir.Write(HashUtility::GetHashName("index"), Cipher(index));

    Versions::InitGameRes(dir.str());
    ASSERT_EQ(Versions::store().packed().gameFile.size(), 2u) << log.Dump();
    EXPECT_EQ(log.Count("read index entries: 2"), 1);
    EXPECT_EQ(Text(Versions::ReadFromFile("ui/big.qpak")), big);
    EXPECT_EQ(Text(Versions::ReadFromFile("ui/small.qpak")), small);

    log.Expect("ReadFromFile error");
    EXPECT_EQ(Versions::ReadFromFile("ui/none.qpak"), std::nullopt);
    // An entry that runs past the end of its container is refused, not read short.
    Versions::store().packed().gameMap["ui/small.qpak"] += 16;
    EXPECT_EQ(Versions::ReadFromFile("ui/small.qpak"), std::nullopt);
    // Bytes that do not decipher.
    Versions::store().packed().gameSet["ui/small.qpak"] = 0;
    Versions::store().packed().gameMap["ui/small.qpak"] = 4;
    EXPECT_EQ(Versions::ReadFromFile("ui/small.qpak"), std::nullopt);
}

TEST_F(PackedStore, InitGameResWithoutIndexOrWithAnIndexThatDoesNotDecipher) {
    Versions::InitGameRes(dir.str());
    EXPECT_TRUE(Versions::store().packed().gameFile.empty());
    EXPECT_EQ(log.Lines().size(), 0u) << log.Dump();

    dir.Write(HashUtility::GetHashName("index"), "plain text, not enciphered");
    log.Expect("read index error");
    Versions::InitGameRes(dir.str());
    EXPECT_TRUE(Versions::store().packed().gameFile.empty());
    EXPECT_EQ(log.Count("read index error"), 1);
}

TEST_F(PackedStore, PacksOpenFromTheStoreOnlyWhenItIsInUseAndHoldsThem) {
    auto packWith = [](const std::string& entry) {
        engine::PackWriter w;
        w.Add(entry, engine::AssetType::TextAsset, "x");
        return w.Build();
    };
    const std::string base = dir.str() + "base/";
    dir.Write("base/ui.qpak", packWith("from-file"));
    dir.Write("base/other.qpak", packWith("other-file"));
    dir.Write("elsewhere/ui.qpak", packWith("elsewhere-file"));
    const std::string stored = Cipher(packWith("from-store"));
    dir.Write("C1", stored);
    Versions::ReadGameResIndex("ui.qpak C1 0 " + std::to_string(stored.size()) + "\n");

    struct Case {
        bool initGameRes;
        std::string url;
        const char* entry;
    };
    const Case cases[] = {
        {true, base + "ui.qpak", "from-store"},
        {false, base + "ui.qpak", "from-file"},
        {true, base + "other.qpak", "other-file"},           // not in the index
        {true, dir.str() + "elsewhere/ui.qpak", "elsewhere-file"},  // not under the base path
    };
    auto config = std::make_shared<EnvConfig>();
    EnvConfig::SetInstance(config);
    kelvo::test::TestPlayer player;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.initGameRes ? " with the store" : " without the store"));
        config->initGameRes = c.initGameRes;
        auto pack = Versions::LoadAssetBundleFromFile(c.url);
        ASSERT_TRUE(pack);
        EXPECT_TRUE(pack->Contains(c.entry));
        pack->Unload(true);

        auto open = Versions::LoadAssetBundleFromFileAsync(c.url);
        ASSERT_TRUE(player.Until([&] { return open->isDone(); }));
        ASSERT_TRUE(open->pack()) << open->error();
        EXPECT_TRUE(open->pack()->Contains(c.entry));
        open->pack()->Unload(true);
    }
    EnvConfig::SetInstance(nullptr);
}

// Malformed lines, unsafe names and sizes outside 0..2^40 are left out and mark the list corrupt
// (the client refuses a corrupt list from a server whole); empty lines are only skipped.
TEST(ExtraList, ReadsVersionAndEntriesAndMarksMalformedAndUnsafeLinesAsCorrupt) {
    LogCapture log;
    log.Expect("extra list");
    ExtraList list = ExtraList::Parse(
        "\xEF\xBB\xBF" "12\r\n"
        "ui_dl_bg_01.jpg 2048\r\n"
        "\n"
        "voice_en 123456789012\n"
        "nosize\n"
        "bad -4\n"
        "../escape 10\n"
        "/abs 10\n"
        "huge 1099511627777\n"
        "sub/ok 1\n");
    EXPECT_EQ(list.version, 12);
    EXPECT_EQ(list.entries, (std::vector<ExtraList::Entry>{{"ui_dl_bg_01.jpg", 2048}, {"voice_en", 123456789012}, {"sub/ok", 1}}));
    EXPECT_EQ(log.Count("extra list line skipped"), 3) << log.Dump();
    EXPECT_EQ(log.Count("extra list entry skipped, unsafe name"), 2);
    EXPECT_EQ(list.error, "extra list line skipped (expected \"name size\"): line 5");
    EXPECT_EQ(ExtraList::Parse("3\nbg 1099511627776\n\n").error, "") << "2^40 itself is a size a list may give";

    EXPECT_EQ(ExtraList::Parse(list.Serialize()).entries, list.entries);
    EXPECT_EQ(ExtraList::PackFileName(3, "voice_en"), "extra/3/voice_en.qpak");
    EXPECT_EQ(ExtraList::ListFileName(3), "extra/3/extra_version");

    TempDir dir;
    EXPECT_EQ(ExtraList::ReadVersion(dir.str() + "missing"), 0);
    EXPECT_EQ(ExtraList::ReadVersion(dir.Write("v1", "x\n")), 0);
    EXPECT_EQ(ExtraList::ReadVersion(dir.Write("v2", "5\nname 1\n")), 5);
    EXPECT_EQ(ExtraList::Load(dir.str() + "v2").entries.size(), 1u);
}

// Resource lists: the record layout, the language filter, the records that refuse a list, and
// the base list the comparison asks.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "client/updatefiles/BaseList.h"
#include "client/updatefiles/BinaryStream.h"
#include "client/updatefiles/SafePath.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

using namespace kelvo;

using kelvo::ResourceList;
using kelvo::Versions;
using kelvo::VFile;
using kelvo::test::LogCapture;
using kelvo::test::TempDir;
namespace fs = std::filesystem;

namespace {

VFile Record(std::string name, int32_t lanType, int32_t updateType, int64_t len = 10, std::string hash = "0badf00d") {
    VFile f;
    f.name = std::move(name);
    f.lanType = lanType;
    f.updateType = updateType;
    f.len = len;
    f.hash = std::move(hash);
    return f;
}

std::string ListBytes(const std::vector<VFile>& records, int32_t lead = 7) {
    ResourceList list;
    list.lead = lead;
    list.records = records;
    return list.Serialize();
}

std::vector<std::string> Names(const std::vector<VFile>& files) {
    std::vector<std::string> out;
    for (const VFile& f : files) out.push_back(f.name);
    return out;
}

class ResourceLists : public ::testing::Test {
protected:
    kelvo::test::FreshUpdateStore updateStore;
    void SetUp() override {
        config = std::make_shared<EnvConfig>();
        EnvConfig::SetInstance(config);
    }
    void TearDown() override {
        EnvConfig::SetInstance(nullptr);
    }
    std::shared_ptr<EnvConfig> config;
    TempDir dir;
    LogCapture log;
};

}  // namespace

TEST_F(ResourceLists, RecordLayoutOnDisk) {
    // lanType 2, updateType 1 → packed 201; a 200-byte name takes a two-byte length prefix (0xC8 0x01).
    const std::string longName = std::string(195, 'n') + ".qpak";
    const std::string bytes = ListBytes({Record(longName, 2, 1, 0x0102030405, "352441c2")}, -5);
    std::string expected;
    expected += std::string("\xFB\xFF\xFF\xFF", 4);  // lead -5
    expected += std::string("\x01\x00\x00\x00", 4);  // one record
    expected += "\xC8\x01" + longName;
    expected += std::string("\x05\x04\x03\x02\x01\x00\x00\x00", 8);
    expected += "\x08" "352441c2";
    expected += std::string("\xC9\x00\x00\x00", 4);  // 201
    EXPECT_EQ(bytes, expected);

    ResourceList back = ResourceList::Parse(bytes);
    EXPECT_EQ(back.lead, -5);
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0].name, longName);
    EXPECT_EQ(back.records[0].len, 0x0102030405);
    EXPECT_EQ(back.records[0].hash, "352441c2");
    EXPECT_EQ(back.records[0].lanType, 2);
    EXPECT_EQ(back.records[0].updateType, 1);
    EXPECT_EQ(back.records[0].offset, -1);
    EXPECT_EQ(back.records[0].PackedType(), 201);
    EXPECT_EQ(back.Serialize(), bytes);
}

TEST_F(ResourceLists, SingleLanguageFilter) {
    const std::string path = dir.Write("ver", ListBytes({Record("first", 0, 0), Record("all", 0, 1), Record("lang1", 1, 1),
                                                         Record("lang2", 2, 1), Record("shared", 999, 2)}));
    struct Case {
        bool single;
        int language;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {true, 1, {"first", "all", "lang1", "shared"}},
        {true, 2, {"first", "all", "lang2", "shared"}},
        {true, 0, {"first", "all", "shared"}},
        {false, 1, {"first", "all", "lang1", "lang2", "shared"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.single) + " " + std::to_string(c.language));
        config->isSingleLanguage = c.single;
        config->language = c.language;
        EXPECT_EQ(Names(Versions::LoadVersions(path)), c.kept);
    }
}

// Directories are made when a file is written into them, never for the records of a list read.
TEST_F(ResourceLists, ReadingAListMakesNoDirectory) {
    const std::string path = dir.Write("u/ver.tmp", ListBytes({Record("top.qpak", 0, 1), Record("a/b/c.qpak", 0, 3)}));
    EXPECT_EQ(Names(Versions::LoadVersions(path)), (std::vector<std::string>{"top.qpak", "a/b/c.qpak"}));
    EXPECT_FALSE(fs::exists(dir / "u/a"));
}

// One record the client may not use (a name that leaves the directory, a hash that is not eight
// hexadecimal digits and so could not be part of a file name, a length outside 0..2^40) makes the
// whole list corrupt; the records at the edges of what is allowed are read.
TEST_F(ResourceLists, AListWithOneRecordTheClientMayNotUseIsRefusedWhole) {
    struct Case {
        VFile record;
        std::string why;  // empty: accepted
    };
    const int64_t max = int64_t{1} << 40;
    const Case cases[] = {
        {Record("../out/evil.qpak", 0, 1), "unsafe name"},
        {Record("/abs/evil.qpak", 0, 1), "unsafe name"},
        {Record("a/../../up/evil.qpak", 0, 1), "unsafe name"},
        {Record("..\\win\\evil.qpak", 0, 1), "unsafe name"},
        {Record("C:/evil.qpak", 0, 1), "unsafe name"},
        {Record("", 0, 1), "unsafe name"},
        {Record(std::string("nul\0/../../x", 12), 0, 1), "unsafe name"},
        {Record("p.qpak", 0, 1, 10, "/../../../victim"), "is not 8 hexadecimal digits"},
        {Record("p.qpak", 0, 1, 10, "0badf00"), "is not 8 hexadecimal digits"},
        {Record("p.qpak", 0, 1, 10, "0badf00d0"), "is not 8 hexadecimal digits"},
        {Record("p.qpak", 0, 1, 10, "0badf00g"), "is not 8 hexadecimal digits"},
        {Record("p.qpak", 0, 1, 10, ""), "is not 8 hexadecimal digits"},
        {Record("p.qpak", 0, 1, -1), "outside 0..2^40"},
        {Record("p.qpak", 0, 1, -1000000000000), "outside 0..2^40"},
        {Record("p.qpak", 0, 1, max + 1), "outside 0..2^40"},
        {Record("p.qpak", 0, 1, INT64_MAX), "outside 0..2^40"},
        {Record("in/../still/inside.qpak", 0, 1), ""},
        {Record("p.qpak", 0, 1, 0, "0BADF00D"), ""},
        {Record("p.qpak", 0, 3, max, "0badf00d"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.name + " " + c.record.hash + " " + std::to_string(c.record.len));
        const std::string path = dir.Write("u/ver", ListBytes({Record("version", 0, 0), Record("ok/fine.qpak", 0, 1), c.record}));
        if (c.why.empty()) {
            EXPECT_EQ(Versions::LoadVersions(path).size(), 3u);
            continue;
        }
        try {
            Versions::LoadVersions(path);
            ADD_FAILURE() << "accepted";
        } catch (const kelvo::BinaryStreamError& e) {
            EXPECT_NE(std::string(e.what()).find("record 2 of " + path + ": "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "u/ok"));
}

TEST_F(ResourceLists, MissingFileIsEmptyAndBrokenFilesThrow) {
    EXPECT_TRUE(Versions::LoadVersions(dir.str() + "none").empty());

    const std::string good = ListBytes({Record("a.qpak", 0, 1), Record("b.qpak", 0, 1)});
    std::string negativeCount = good;
    negativeCount[7] = '\xFF';
    std::string badPrefix = good.substr(0, 8) + std::string(6, '\xFF');
    for (const std::string& bytes : {good.substr(0, good.size() - 1), good.substr(0, 6), negativeCount, badPrefix}) {
        const std::string path = dir.Write("bad", bytes);
        EXPECT_THROW(Versions::LoadVersions(path), kelvo::BinaryStreamError);
    }
    // A count larger than the data must fail cleanly rather than allocate for it.
    std::string huge = good;
    huge[4] = '\xFF';
    huge[5] = '\xFF';
    huge[6] = '\xFF';
    huge[7] = '\x7F';
    EXPECT_THROW(Versions::ParseVersions(huge, "mem"), kelvo::BinaryStreamError);
}

// Every path built from outside text is built by SafePath::Join: a name that leaves the directory,
// or a suffix that holds a separator, gives no path at all.
TEST(SafePath, JoinsOnlyNamesAndSuffixesThatStayInTheirDirectory) {
    using kelvo::SafePath;
    EXPECT_EQ(SafePath::Join("/data/", "extra/7/a.qpak"), "/data/extra/7/a.qpak");
    EXPECT_EQ(SafePath::Join("/data/", "packs/p.qpak", ".tmp0badf00d"), "/data/packs/p.qpak.tmp0badf00d");
    for (const char* name : {"../x", "/etc/passwd", "a/../../x", "", "C:x", "..\\x"})
        EXPECT_FALSE(SafePath::Join("/data/", name)) << name;
    for (const char* suffix : {"/../../victim", "\\..\\x", ".", ".."}) EXPECT_FALSE(SafePath::Join("/data/", "p.qpak", suffix)) << suffix;
    EXPECT_FALSE(SafePath::Join("/data/", "p.qpak", std::string_view("a\0b", 3)));
}

// The base list keeps the built-in records only (its head record skipped), later records of a name
// winning; names and hashes of any length (a length prefix of several bytes) read back; the list
// stays valid when moved; broken bytes throw like the full reader.
TEST(BaseList, KeepsBuiltInRecordsWithLaterOnesWinningAndRefusesBrokenBytes) {
    const std::string longName = std::string(300, 'n') + ".qpak", longHash(20000, 'h');
    const std::string bytes = ListBytes({Record("head", 0, 0, 0, "ffffffff"), Record("a.qpak", 0, 0, 1, "aaaaaaaa"),
                                         Record(longName, 0, 0, 1, longHash), Record("", 0, 0, 1, "empty"),
                                         Record("b.qpak", 1, 1, 1, "bbbbbbbb"), Record("c.qpak", 2, 0, 1, "cccccccc"),
                                         Record("a.qpak", 0, 0, 1, "a2a2a2a2"), Record("d.qpak", 0, 2, 1, "dddddddd"),
                                         Record("e.qpak", 0, 3, 1, "eeeeeeee")});
    kelvo::BaseList parsed = kelvo::BaseList::Parse(bytes);
    kelvo::BaseList list = std::move(parsed);
    EXPECT_EQ(list.size(), 4u);
    EXPECT_FALSE(list.Find("head"));
    EXPECT_TRUE(list.Ships(longName, longHash));
    EXPECT_FALSE(list.Ships(longName, longHash.substr(1)));
    EXPECT_EQ(list.Find(""), "empty");
    EXPECT_EQ(list.Find("a.qpak"), "a2a2a2a2");
    EXPECT_TRUE(list.Ships("a.qpak", "a2a2a2a2"));
    EXPECT_FALSE(list.Ships("a.qpak", "aaaaaaaa"));
    EXPECT_TRUE(list.Ships("c.qpak", "cccccccc")) << "the language is no concern of the base list";
    for (const char* name : {"b.qpak", "d.qpak", "e.qpak", "zz.qpak"}) EXPECT_FALSE(list.Find(name)) << name;
    EXPECT_TRUE(parsed.empty());
    list.clear();
    EXPECT_TRUE(list.empty());

    std::string negativeCount = bytes;
    negativeCount[7] = '\xFF';
    std::string huge = bytes;
    huge[4] = huge[5] = huge[6] = '\xFF';
    huge[7] = '\x7F';
    for (const std::string& broken : {bytes.substr(0, bytes.size() - 1), bytes.substr(0, 6), negativeCount, huge})
        EXPECT_THROW(kelvo::BaseList::Parse(broken), kelvo::BinaryStreamError);
}

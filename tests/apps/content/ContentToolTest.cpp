// kelvo-content as users run it: the built binary on a small source tree, then its inspect commands,
// and the client's readers on what it wrote.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <rapidjson/document.h>
#include <zlib.h>
#include <zip.h>

#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "client/util/Settings.h"
#include "engine/packs/Font.h"
#include "engine/packs/Pack.h"
#include "engine/packs/Material.h"
#include "engine/packs/PackFormat.h"
#include "engine/packs/PackWriter.h"
#include "engine/packs/Shader.h"
#include "engine/packs/TextAsset.h"
#include "tests/apps/content/TestPictures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

using namespace kelvo;

using kelvo::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Outcome of one run of the tool. `code` stays -1 when the child did not exit by itself, for
// example when a signal ended it, so a crash cannot pass for one of the tool's own exit codes 0, 1
// and 2.
struct Result {
    int code = -1;
    std::string out, err;
};

// The fallback `build/bin` is relative, so without KELVO_BIN_DIR the tests must be started from
// the directory that holds `build`.
std::string Binary() {
    const char* dir = std::getenv("KELVO_BIN_DIR");
    return (fs::path(dir ? dir : "build/bin") / "kelvo-content").string();
}

// Runs the tool through the shell and waits for it. The path and the arguments are quoted one by
// one, so spaces, braces or quotes in them reach the tool unchanged. A shell that cannot find the
// binary exits with 127, which then shows up as `code`.
Result RunTool(const TempDir& scratch, const std::vector<std::string>& args) {
    std::string command = kelvo::test::ShellQuote(Binary());
    for (const std::string& a : args) command += " " + kelvo::test::ShellQuote(a);
    // The capture files have fixed names inside `scratch`, so a second run in the same directory
    // overwrites them. That is why their text is read into the Result before returning, and why
    // two runs sharing a directory must not overlap.
    const fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    command += " >" + kelvo::test::ShellQuote(out.string()) + " 2>" + kelvo::test::ShellQuote(err.string());
    Result r;
    int status = std::system(command.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = TempDir::Read(out);
    r.err = TempDir::Read(err);
    return r;
}

// Runs the tool with its output discarded; returns the exit code and the child's peak resident
// set in KiB (from wait4, so earlier children of the test do not count).
std::pair<int, long> RunMeasured(const std::vector<std::string>& args) {
    const std::string binary = Binary();
    // execv takes non-const pointers but does not write through them, hence the casts. The
    // pointers refer into `binary` and `args`, so both have to stay alive and unmodified until the
    // fork, and the list must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execv(binary.c_str(), argv.data());
        // Reached only if execv failed. `_exit` leaves without running the exit handlers the child
        // inherited from the test process; 127 follows the shell's convention for a command that
        // could not be run.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports usage for exactly this pid. If the fork or the wait fails, the code is -1, so
    // callers that check the code do not take the zero memory figure for a real measurement.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {-1, 0};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// Overwrites `width` bytes at `at` with `value`, lowest byte first. The string must already reach
// at + width, since nothing is appended. Example: value 90000 is 0x15F90, so with width 4 the
// bytes become 90 5F 01 00.
void Put(std::string& bytes, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A valid pack of one text entry of `dataSize` zero bytes, written sparse: the file is large, the
// disk use and the test's memory small.
void WriteLargePack(const fs::path& path, uint64_t dataSize) {
    // The file is laid out as header, table, data. The table holds one fixed-size record followed
    // directly by the entry's name.
    const std::string name = "Assets/big.bytes";
    std::string table(engine::PackFormat::kEntryFixedSize, '\0');
    // Byte 0 of the record is the asset type, bytes 2-3 the name length (16 here), bytes 8-15 the
    // data's offset from the start of the file and bytes 16-23 its length. The other bytes stay
    // zero.
    table[0] = static_cast<char>(engine::AssetType::TextAsset);
    Put(table, 2, name.size(), 2);
    const uint64_t dataStart = engine::PackFormat::kHeaderSize + engine::PackFormat::kEntryFixedSize + name.size();
    Put(table, 8, dataStart, 8);
    Put(table, 16, dataSize, 8);
    table += name;
    std::string header(engine::PackFormat::kHeaderSize, '\0');
    header.replace(0, 4, engine::PackFormat::kMagic, 4);
    // Header fields after the 4-byte magic: version at 4, entry count at 8, table size at 12,
    // total file size at 16, checksum of the table at 24 and checksum of the whole pack at 28.
    Put(header, 4, engine::PackFormat::kVersion, 2);
    Put(header, 8, 1, 4);
    Put(header, 12, table.size(), 4);
    Put(header, 16, dataStart + dataSize, 8);
    Put(header, 24, engine::PackFormat::Crc32(table), 4);
    // The pack checksum runs over the first 28 header bytes, then the table, then the data, and
    // leaves out its own field at 28. The fields before it must therefore be final at this point;
    // changing one later would make the pack invalid.
    uint32_t crc = engine::PackFormat::Crc32(std::string_view(header).substr(0, 28));
    crc = engine::PackFormat::Crc32(table, crc);
    const std::string zeros(1 << 20, '\0');
    // Continues the checksum over the data one MiB at a time, reusing one block of zeros. For 256
    // MiB that is 256 rounds; the min() handles a last block shorter than 1 MiB.
    for (uint64_t left = dataSize; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, zeros.size());
        crc = engine::PackFormat::Crc32(std::string_view(zeros).substr(0, n), crc);
        left -= n;
    }
    Put(header, 28, crc, 4);
    {
        // The inner scope closes the stream, so the header and table are written out before the
        // file is extended.
        std::ofstream out(path, std::ios::binary);
        out << header << table;
    }
    // Growing a file this way fills the new part with zeros, which are the bytes the checksum
    // above was computed over.
    fs::resize_file(path, dataStart + dataSize);
}

// A parse error is recorded with EXPECT because gtest's ASSERT macros work only in functions
// returning void. The caller goes on after a failure, so a test that indexes into the document
// should first assert that the tool succeeded.
rapidjson::Document Json(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    EXPECT_FALSE(d.HasParseError()) << text;
    return d;
}

// The same JSON value (object members in the same order).
void ExpectJson(const std::string& actual, const std::string& expected) {
    // rapidjson's equality compares arrays by position but looks object members up by name, and
    // both objects must have the same number of members. Whitespace and layout in `expected`
    // therefore do not matter.
    rapidjson::Document a = Json(actual), e = Json(expected);
    EXPECT_TRUE(a == e) << "actual:\n" << actual << "\nexpected:\n" << expected;
}

// The layout behind all ContentBuild tests, with one feature per pack: ui.qpak depends on a pack
// declared after it, shaders.qpak goes to the "art" manifest, the lang_2 pack has a language and
// an update type, and the Lua pack uses module names. The ".bin" rule turns font.bin into a Font.
// A change here shifts the record order, ids and types that the tests spell out.
constexpr const char* kLayout = R"({
  "packs": [
    { "name": "ui.qpak", "sources": ["Assets/UI"], "deps": ["shaders.qpak"], "updateType": 1 },
    { "name": "shaders.qpak", "sources": ["Assets/Shaders"], "manifest": "art" },
    { "name": "lang_2/words.qpak", "sources": ["Assets/lang_2"], "lanType": 2, "updateType": 2 },
    { "name": "lua/game.qpak", "sources": ["Lua/Game"], "naming": "module" }
  ],
  "types": { ".bin": "Font" },
  "lead": 42,
  "extra": { "package": 0, "version": 3, "packs": [ { "name": "ui_dl_bg_01.jpg", "sources": ["Extra/ui_dl_bg_01.jpg"] } ] },
  "version": { "dll": 3, "res": 1, "apkFlag": 0, "apk0": 9 },
  "files": [ { "source": "Config/sdkConfig.txt", "name": "sdkConfig.txt" } ],
  "perVersion": "Config/PerVersion"
})";

// Builds one source tree once and lets several tests examine the result. The output under
// `scratch` is shared, so a test that changes it must put it back before any check that can end
// the test early; files of its own belong in `local`.
class ContentBuild : public ::testing::Test {
protected:
    kelvo::test::FreshUpdateStore updateStore;
    static void SetUpTestSuite() {
        scratch = new TempDir;
        const TempDir& d = *scratch;
        d.Write("src/Assets/UI/Common/a.txt", "alpha");
        d.Write("src/Assets/UI/Common/sub/b.bytes", "beta");
        d.Write("src/Assets/UI/icon.png", contenttest::Png(2, 2));
        // A font is decoded before it is packed, so this has to be a real one. It is read from the
        // system's DejaVu package, which the machine running the tests needs to have installed.
        d.Write("src/Assets/UI/font.bin", TempDir::Read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        d.Write("src/Assets/Shaders/s.txt", "shader");
        d.Write("src/Assets/lang_2/hello.txt", "bonjour");
        d.Write("src/Lua/Game/Game.lua", "return {}");
        d.Write("src/Lua/Game/UI/Main.lua", "return 1");
        d.Write("src/Extra/ui_dl_bg_01.jpg", contenttest::Jpeg(4, 4));
        d.Write("src/Config/sdkConfig.txt", "channel=nosdk\n");
        d.Write("src/Config/PerVersion/sdkConfig.txt", "channel=test\n");
        d.Write("src/Config/PerVersion/sub/x.txt", "x");
        d.Write("layout.json", kLayout);
        // Must hold the same salt as SaltSettings(); the packed store's file names are derived
        // from it, and the test computes them again in its own process.
        d.Write("settings.json", R"({"hashedNames": {"salt": "saltsalt"}})");
        // The result is only stored here; SetUp checks it. `--version 7` is meant to win over the
        // layout's "res": 1, which VersionAndResourceList verifies.
        build = new Result(RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out",
                                   d.str() + "out", "--packed-store", "--version", "7", "--settings", d.str() + "settings.json"}));
    }
    static void TearDownTestSuite() {
        delete build;
        delete scratch;
    }
    // Runs before each test of the fixture. A fatal failure here makes gtest skip the test body,
    // so the bodies can take a finished output tree for granted, and a failed build shows the
    // tool's own message in every test.
    void SetUp() override {
        ASSERT_EQ(build->code, 0) << build->err;
    }
    void TearDown() override {
        // EnvConfig's instance is shared by the whole process. Some tests install their own, and
        // without this reset its language or store settings would carry over into later tests.
        EnvConfig::SetInstance(nullptr);
    }
    // Out("") gives the output directory with a trailing slash, the form the packed store test
    // passes as a base path.
    static std::string Out(const std::string& rel) { return (*scratch / "out" / rel).string(); }
    // Runs in `local`, so the captured stdout and stderr files do not land in the shared tree.
    Result Tool(const std::vector<std::string>& args) { return RunTool(local, args); }

    // Static because gtest calls SetUpTestSuite without a fixture object and creates a new object
    // for each test. `local`, being an ordinary member, starts out fresh in each test.
    static TempDir* scratch;
    static Result* build;
    TempDir local;
};

TempDir* ContentBuild::scratch = nullptr;
Result* ContentBuild::build = nullptr;

// The in-process counterpart of the settings file written by the tests. Names computed by
// HashUtility match the tool's only while the two salts are equal.
Settings SaltSettings() {
    Settings s;
    s.hashNameSalt = "saltsalt";
    return s;
}

}  // namespace

TEST(ContentTool, EveryCommandAnswersHelp) {
    TempDir d;
    for (const char* command : {"build", "crc32", "hashname", "dump-manifest", "dump-ver", "dump-version", "list-pack"}) {
        SCOPED_TRACE(command);
        Result r = RunTool(d, {command, "--help"});
        EXPECT_EQ(r.code, 0);
        // rfind with position 0 can match only at the start, so this checks that the help text
        // begins with "kelvo-content" and the command's name.
        EXPECT_EQ(r.out.rfind(std::string("kelvo-content ") + command, 0), 0u) << r.out;
    }
    Result top = RunTool(d, {"--help"});
    EXPECT_EQ(top.code, 0);
    EXPECT_NE(top.out.find("dump-manifest"), std::string::npos);
    // Exit code 2 stands for a wrong command line, here an unknown command and a build with too
    // few options. Input that was named properly but cannot be used gives 1, as the other tests
    // check.
    EXPECT_EQ(RunTool(d, {"frobnicate"}).code, 2);
    EXPECT_EQ(RunTool(d, {"build", "--source", "x"}).code, 2);
}

TEST(ContentTool, Crc32AndHashName) {
    TempDir d;
    const std::string abc = d.Write("abc.txt", "abc"), empty = d.Write("empty", "");
    Result crc = RunTool(d, {"crc32", abc, empty});
    ASSERT_EQ(crc.code, 0) << crc.err;
    // The keys are the paths exactly as given on the command line. The digest is eight lower-case
    // hex digits with leading zeros kept; an empty file gives 00000000 because CRC-32's initial
    // and final inversions cancel out when no byte lies between them.
    ExpectJson(crc.out, "{\"" + abc + "\": \"352441c2\", \"" + empty + "\": \"00000000\"}");
    EXPECT_EQ(RunTool(d, {"crc32", d.str() + "missing"}).code, 1);

    Result names = RunTool(d, {"hashname", "index", "1"});
    ASSERT_EQ(names.code, 0) << names.err;
    // Computed before the salted settings are installed further down, so both the tool and this
    // process use their defaults here. Moving this below the override would compare unsalted names
    // with salted ones.
    ExpectJson(names.out, "{\"index\": \"" + kelvo::HashUtility::GetHashName("index") + "\", \"1\": \"" +
                              kelvo::HashUtility::GetHashName("1") + "\"}");
    // The salt comes from the settings file.
    d.Write("s.json", R"({"hashedNames": {"salt": "saltsalt"}})");
    Result salted = RunTool(d, {"hashname", "index", "--settings", d.str() + "s.json"});
    Settings::Override salt(SaltSettings());
    ExpectJson(salted.out, "{\"index\": \"" + kelvo::HashUtility::GetHashName("index") + "\"}");
    // A settings file that was named but does not exist is an error; the tool does not fall back
    // to its default salt.
    EXPECT_EQ(RunTool(d, {"hashname", "index", "--settings", d.str() + "none.json"}).code, 1);
}

TEST(ContentTool, InspectCommandsRefuseWhatIsNotAFile) {
    TempDir d;
    fs::create_directories(d / "folder");
    const std::string folder = (d / "folder").string(), missing = d.str() + "missing";
    // The commands that take a file to read. `hashname` is left out because its arguments are
    // plain names, and `build` because it has its own options.
    for (const char* command : {"crc32", "dump-manifest", "dump-ver", "dump-version", "list-pack"}) {
        SCOPED_TRACE(command);
        Result dir = RunTool(d, {command, folder});
        EXPECT_EQ(dir.code, 1);
        // On Linux a directory can be opened for reading and only the read itself fails. A tool
        // that overlooked this would see an empty file and report the believable checksum
        // 00000000.
        EXPECT_EQ(dir.out, "") << "nothing is printed as if the directory were an empty file";
        EXPECT_NE(dir.err.find(folder + ": it is a directory, not a file"), std::string::npos) << dir.err;
        Result gone = RunTool(d, {command, missing});
        EXPECT_EQ(gone.code, 1);
        EXPECT_NE(gone.err.find(missing + ": no such file"), std::string::npos) << gone.err;
    }
}

// list-pack checks the header and table, then streams the data through the pack checksum: it must
// reject exactly what the in-memory reader rejects, with the same reason.
TEST(ContentTool, ListPackRejectsWhatThePackReaderRejects) {
    // Two entries, one of 3000 bytes and one of three, so the damaged variants below can hit the
    // header, the table or the data of the same pack.
    engine::PackWriter writer;
    ASSERT_TRUE(writer.Add("Assets/a.txt", engine::AssetType::TextAsset, std::string(3000, 'a')));
    ASSERT_TRUE(writer.Add("Assets/b.txt", engine::AssetType::TextAsset, "bee"));
    const std::string good = writer.Build();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Most cases are cut from or patched into `good`. The two changed-byte cases keep the length
    // the same, so the sizes still agree and the damage has to be found through the contents.
    std::vector<Case> cases = {
        {"short of a header", good.substr(0, 20)},
        {"cut in the table", good.substr(0, 40)},
        {"cut in the data", good.substr(0, good.size() - 1)},
        {"trailing bytes", good + "xx"},
        {"bad magic", "QPAX" + good.substr(4)},
        {"data byte changed", good.substr(0, good.size() - 2) + "Z" + good.substr(good.size() - 1)},
        {"table byte changed", good.substr(0, 60) + "#" + good.substr(61)},
    };
    // A table declared far larger than its entries could fill, on an otherwise sealed pack.
    std::string huge = good + std::string(100000, '\0');
    // Declares a 90000-byte table and corrects the total size. The 100000 added zeros keep that
    // table inside the file, so it is not refused as cut off. Both fields lie in the checksummed
    // part of the header, so they must be set before Reseal; otherwise the pack would be rejected
    // for its checksum and not for its table size.
    Put(huge, 12, 90000, 4);
    Put(huge, 16, huge.size(), 8);
    ASSERT_TRUE(engine::PackFormat::Reseal(huge));
    cases.push_back({"table larger than its entries", huge});
    TempDir d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<engine::PackEntry> entries;
        std::string expected;
        // Runs the in-memory reader first. It proves that the case really is invalid and supplies
        // the reason that the tool's message must contain.
        ASSERT_FALSE(engine::PackFormat::Read(c.bytes, &entries, &expected));
        const std::string path = d.Write("p.qpak", c.bytes);
        Result r = RunTool(d, {"list-pack", path});
        EXPECT_EQ(r.code, 1);
        // A rejected pack must leave stdout empty, so a script cannot pick up a partial listing
        // from a file whose checksum fails at the very end.
        EXPECT_EQ(r.out, "");
        // For this case the tool's wording is checked against a fixed text and not against the
        // reader's reason.
        if (std::string(c.name) == "table larger than its entries")
            EXPECT_NE(r.err.find("the entry table is larger than its entries"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find(expected), std::string::npos) << "reader: " << expected << "\ntool: " << r.err;
    }
    // The undamaged pack has to pass, or a tool that rejects everything would satisfy the loop
    // above.
    const std::string path = d.Write("good.qpak", good);
    Result ok = RunTool(d, {"list-pack", path});
    ASSERT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(Json(ok.out)["entries"].Size(), 2u);
}

// The inspect commands stream: a large input costs no more memory than a small one.
TEST(ContentTool, LargeInputsAreStreamedWithFlatMemory) {
    // 256 x 1048576 = 268435456 bytes, far beyond the 16 MiB allowance below, so holding the input
    // in memory cannot go unnoticed.
    constexpr uint64_t kSize = 256ull << 20;
    TempDir d;
    const fs::path sparse = d / "zeros.bin";
    { std::ofstream(sparse, std::ios::binary).put('\0'); }
    // The tool's own footprint on a one-byte input (a sanitizer build adds tens of MiB of its own);
    // a 256 MiB input may add no more than a little buffer space to it.
    auto [smallCode, smallRss] = RunMeasured({"crc32", sparse.string()});
    ASSERT_EQ(smallCode, 0);
    // ru_maxrss is in KiB on Linux, so 16 * 1024 is 16 MiB. Loading the whole file would add about
    // 262144 KiB against the 16384 allowed.
    const long kFlatKiB = smallRss + 16 * 1024;
    // The file grows only after the baseline run has measured it at one byte. The new part is
    // zeros and needs no buffer in this process.
    fs::resize_file(sparse, kSize);
    const fs::path pack = d / "big.qpak";
    WriteLargePack(pack, kSize);

    auto [crcCode, crcRss] = RunMeasured({"crc32", sparse.string()});
    EXPECT_EQ(crcCode, 0);
    EXPECT_LT(crcRss, kFlatKiB) << "crc32 of 256 MiB peaked at " << crcRss << " KiB";
    // RunMeasured throws the output away, so a second run is needed to check the checksum itself.
    Result crc = RunTool(d, {"crc32", sparse.string()});
    const std::string zeros(1 << 20, '\0');
    uint32_t expected = 0;
    // 268435456 / 1048576 = 256 rounds, each continuing from the last value. This gives the
    // checksum of the whole file without holding it in memory.
    for (uint64_t i = 0; i < kSize / zeros.size(); ++i) expected = engine::PackFormat::Crc32(zeros, expected);
    // Eight hex digits and the terminating null. The %08x format keeps leading zeros, as the tool
    // does.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", expected);
    ExpectJson(crc.out, "{\"" + sparse.string() + "\": \"" + hex + "\"}");

    auto [listCode, listRss] = RunMeasured({"list-pack", pack.string()});
    EXPECT_EQ(listCode, 0);
    EXPECT_LT(listRss, kFlatKiB) << "list-pack of a 256 MiB pack peaked at " << listRss << " KiB";
    Result list = RunTool(d, {"list-pack", pack.string()});
    ASSERT_EQ(list.code, 0) << list.err;
    // The listed length comes from the 64-bit field that WriteLargePack put into the table.
    EXPECT_EQ(Json(list.out)["entries"][0]["length"].GetUint64(), kSize);
    // Rejecting needs only the header.
    auto [rejectCode, rejectRss] = RunMeasured({"list-pack", sparse.string()});
    // The file of zeros does not start with the pack magic, so it can be refused without reading
    // its 256 MiB.
    EXPECT_EQ(rejectCode, 1);
    EXPECT_LT(rejectRss, kFlatKiB);
}

TEST_F(ContentBuild, VersionAndResourceList) {
    Result version = Tool({"dump-version", Out("version")});
    ASSERT_EQ(version.code, 0) << version.err;
    // `res` is 7 from the command line where the layout says 1; the other values pass through from
    // the layout. The file itself, checked next, has one key=value line per field in the layout's
    // order.
    ExpectJson(version.out, R"({"dll": 3, "res": 7, "apkFlag": 0, "apk0": 9})");
    EXPECT_EQ(TempDir::Read(Out("version")), "dll=3\nres=7\napkFlag=0\napk0=9\n");

    Result ver = Tool({"dump-ver", Out("ver")});
    ASSERT_EQ(ver.code, 0) << ver.err;
    rapidjson::Document d = Json(ver.out);
    EXPECT_EQ(d["lead"].GetInt(), 42);
    struct Row {
        const char* name;
        int updateType, lanType;
    };
    // The expected order is the version file, the packs as the layout declares them, then the
    // three manifest packs. A pack without updateType or lanType is recorded with 0. The extra
    // pack and the copied sdkConfig.txt are not in this list.
    const Row rows[] = {{"version", 0, 0},           {"ui.qpak", 1, 0},       {"shaders.qpak", 0, 0},
                        {"lang_2/words.qpak", 2, 2}, {"lua/game.qpak", 0, 0}, {"manifest.qpak", 0, 0},
                        {"artresmanifest.qpak", 0, 0}, {"unresmanifest.qpak", 0, 0}};
    const auto& records = d["records"];
    // Has to be fatal, because the loop below indexes `records` by the row number.
    ASSERT_EQ(records.Size(), std::size(rows)) << ver.out;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(records[i]["name"].GetString(), rows[i].name);
        EXPECT_EQ(records[i]["updateType"].GetInt(), rows[i].updateType);
        EXPECT_EQ(records[i]["lanType"].GetInt(), rows[i].lanType);
        // The length and checksum in each record are compared with the file on disk, the checksum
        // by way of the tool's own crc32 command, whose output is keyed by the path passed in.
        EXPECT_EQ(records[i]["len"].GetInt64(), static_cast<int64_t>(fs::file_size(Out(rows[i].name))));
        Result crc = Tool({"crc32", Out(rows[i].name)});
        EXPECT_EQ(Json(crc.out)[Out(rows[i].name).c_str()].GetString(), std::string(records[i]["hash"].GetString()));
    }

    // The client reads the same list, filtered for a single-language client of language 1.
    auto config = std::make_shared<EnvConfig>();
    config->isSingleLanguage = true;
    config->language = 1;
    EnvConfig::SetInstance(config);
    std::vector<kelvo::VFile> files = kelvo::Versions::LoadVersions(Out("ver"));
    // Of the eight rows, one drops out: lang_2/words.qpak has lanType 2 while the client runs in
    // language 1. Rows with lanType 0 belong to every language and stay, which leaves seven.
    EXPECT_EQ(files.size(), std::size(rows) - 1);
    for (const kelvo::VFile& f : files) EXPECT_NE(f.name, "lang_2/words.qpak");

    // The version file is readable text but has the wrong format, so the command must refuse it
    // for its content.
    Result broken = Tool({"dump-ver", Out("version")});
    EXPECT_EQ(broken.code, 1);
    EXPECT_NE(broken.err.find("is not a resource list"), std::string::npos) << broken.err;
}

TEST_F(ContentBuild, ManifestsDumpAndDecodeThroughTheClient) {
    // The hashes are computed from the packs on disk with the client's own function, so the
    // manifest is checked against what a client would calculate.
    const std::string ui = kelvo::HashUtility::GetCRC32Hash(std::string_view(TempDir::Read(Out("ui.qpak"))));
    const std::string shaders = kelvo::HashUtility::GetCRC32Hash(std::string_view(TempDir::Read(Out("shaders.qpak"))));
    const std::string words = kelvo::HashUtility::GetCRC32Hash(std::string_view(TempDir::Read(Out("lang_2/words.qpak"))));
    const auto len = [](const std::string& rel) { return std::to_string(fs::file_size(Out(rel))); };

    Result main = Tool({"dump-manifest", Out("manifest.qpak")});
    ASSERT_EQ(main.code, 0) << main.err;
    // `bundle`, `dir` and `deps` are indexes: b.bytes with dir 1 and bundle 0 is
    // Assets/UI/Common/sub/b.bytes in ui.qpak. The asset of shaders.qpak is listed in the art
    // manifest, yet its bundle also has a row here, so that dependency 1 of ui.qpak resolves. The
    // Lua pack does not appear.
    ExpectJson(main.out,
               R"({"activeVariants": [], "dirs": ["Assets/UI/Common", "Assets/UI/Common/sub", "Assets/UI", "Assets/lang_2"],
                   "assets": [{"name": "a.txt", "bundle": 0, "dir": 0}, {"name": "b.bytes", "bundle": 0, "dir": 1},
                              {"name": "font.bin", "bundle": 0, "dir": 2}, {"name": "icon.png", "bundle": 0, "dir": 2},
                              {"name": "hello.txt", "bundle": 2, "dir": 3}],
                   "bundles": [{"name": "ui.qpak", "id": 0, "deps": [1], "len": )" +
                   len("ui.qpak") + R"(, "hash": ")" + ui + R"("},
                               {"name": "shaders.qpak", "id": 1, "deps": [], "len": )" +
                   len("shaders.qpak") + R"(, "hash": ")" + shaders + R"("},
                               {"name": "lang_2/words.qpak", "id": 2, "deps": [], "len": )" +
                   len("lang_2/words.qpak") + R"(, "hash": ")" + words + R"("}]})");

    Result art = Tool({"dump-manifest", Out("artresmanifest.qpak")});
    ASSERT_EQ(art.code, 0) << art.err;
    // Ids are local to a manifest: shaders.qpak is bundle 0 here and bundle 1 in the main
    // manifest.
    ExpectJson(art.out, R"({"activeVariants": [], "dirs": ["Assets/Shaders"], "assets": [{"name": "s.txt", "bundle": 0, "dir": 0}],
                            "bundles": [{"name": "shaders.qpak", "id": 0, "deps": [], "len": )" +
                            len("shaders.qpak") + R"(, "hash": ")" + shaders + R"("}]})");
    Result unres = Tool({"dump-manifest", Out("unresmanifest.qpak")});
    // No pack in the layout is assigned to this manifest, yet it is written, with empty lists.
    ExpectJson(unres.out, R"({"activeVariants": [], "dirs": [], "assets": [], "bundles": []})");

    // The client path: open the pack, load the text asset, decode it.
    auto pack = engine::Pack::LoadFromFile(Out("manifest.qpak"));
    ASSERT_TRUE(pack);
    auto text = pack->LoadAsset<engine::TextAsset>("Assets/Manifest.bytes");
    ASSERT_TRUE(text);
    std::optional<kelvo::Manifest> m = kelvo::Versions::LoadByteToManifest(text.get());
    // The pack is unloaded before the manifest is examined, so the checks that follow read the
    // decoded data without the pack behind it.
    pack->Unload(true);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->bundles->size(), 3u);
    EXPECT_EQ((*m->bundles)[0]->deps, (std::vector<int32_t>{1}));
    EXPECT_EQ((*m->assets)[4]->name, "hello.txt");

    // Raw bytes work as well as the pack.
    local.Write("raw.bytes", std::string(text->text()));
    // Both runs go through the same printer, so the two outputs are compared as exact text.
    Result raw = Tool({"dump-manifest", local.str() + "raw.bytes"});
    EXPECT_EQ(raw.out, main.out);
}

TEST_F(ContentBuild, PackEntriesTypesAndExtraPacks) {
    Result ui = Tool({"list-pack", Out("ui.qpak")});
    ASSERT_EQ(ui.code, 0) << ui.err;
    rapidjson::Document d = Json(ui.out);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& e : d["entries"].GetArray()) entries.emplace_back(e["name"].GetString(), e["type"].GetString());
    // Entries come sorted by path and keep their full source path as name. font.bin is a Font only
    // through the layout's ".bin" rule, while .txt and .bytes become TextAsset without one.
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"Assets/UI/Common/a.txt", "TextAsset"},
                                                                          {"Assets/UI/Common/sub/b.bytes", "TextAsset"},
                                                                          {"Assets/UI/font.bin", "Font"},
                                                                          {"Assets/UI/icon.png", "Texture2D"}}));
    Result lua = Tool({"list-pack", Out("lua/game.qpak")});
    rapidjson::Document l = Json(lua.out);
    ASSERT_EQ(l["entries"].Size(), 2u) << lua.out;
    // With "module" naming the source folder and the extension are dropped and slashes become
    // dots: Lua/Game/UI/Main.lua is stored as UI.Main.
    EXPECT_STREQ(l["entries"][0]["name"].GetString(), "Game");
    EXPECT_STREQ(l["entries"][1]["name"].GetString(), "UI.Main");

    const std::string extra = Out("extra/0/ui_dl_bg_01.jpg.qpak");
    // Extra packs go into a folder named after the layout's package number. The first line of
    // extra_version is the version 3; the next gives the pack's name as the layout spells it,
    // without .qpak, and the size of the .qpak file.
    EXPECT_EQ(TempDir::Read(Out("extra/0/extra_version")), "3\nui_dl_bg_01.jpg " + std::to_string(fs::file_size(extra)) + "\n");
    Result e = Tool({"list-pack", extra});
    EXPECT_STREQ(Json(e.out)["entries"][0]["name"].GetString(), "Extra/ui_dl_bg_01.jpg");
    EXPECT_EQ(TempDir::Read(Out("sdkConfig.txt")), "channel=nosdk\n");

    EXPECT_EQ(Tool({"list-pack", Out("ver")}).code, 1);
}

TEST_F(ContentBuild, PackedStoreServesEveryPackToTheClient) {
    // Installed first, because the names of the store's files are computed in this process and
    // must use the salt the build used.
    Settings::Override salt(SaltSettings());
    using kelvo::HashUtility;
    // The store's containers are files named by the hash of the numbers 1 to 19. All nineteen must
    // exist, although the build has just eight packs to put into them.
    for (int n = 1; n <= 19; ++n) EXPECT_TRUE(fs::exists(Out(HashUtility::GetHashName(std::to_string(n))))) << n;

    // The output directory serves as both paths, and InitGameRes then reads the store found there.
    // The paths have to be set before that call.
    kelvo::Versions::SetPaths(Out(""), Out(""));
    kelvo::Versions::InitGameRes(Out(""));
    std::vector<std::string> stored;
    for (const auto& [name, container] : kelvo::Versions::store().packed().gameFile) stored.push_back(name);
    // Sorted so that the comparison does not depend on the order in which the store's index is
    // walked.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"artresmanifest.qpak", "extra/0/ui_dl_bg_01.jpg.qpak", "lang_2/words.qpak",
                                                "lua/game.qpak", "manifest.qpak", "shaders.qpak", "ui.qpak",
                                                "unresmanifest.qpak"}));
    for (const std::string& name : stored) {
        std::optional<std::vector<uint8_t>> bytes = kelvo::Versions::ReadFromFile(name);
        ASSERT_TRUE(bytes) << name;
        // What the store returns must be byte for byte the loose file written by the same build.
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), TempDir::Read(Out(name))) << name;
    }

    // With the store in use, a pack under the base path opens from the store even without its file.
    auto config = std::make_shared<EnvConfig>();
    config->initGameRes = true;
    EnvConfig::SetInstance(config);
    // Takes the loose file away, so the load can succeed only through the packed store.
    fs::rename(Out("ui.qpak"), Out("ui.qpak.moved"));
    auto pack = kelvo::Versions::LoadAssetBundleFromFile(Out("ui.qpak"));
    // Put back before the first ASSERT: a fatal failure returns at once, and the shared output
    // would then lack ui.qpak for the tests that follow.
    fs::rename(Out("ui.qpak.moved"), Out("ui.qpak"));
    ASSERT_TRUE(pack);
    // Loaded by its bare file name, although the pack stores it as Assets/UI/Common/a.txt.
    auto a = pack->LoadAsset<engine::TextAsset>("a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(), "alpha");
    pack->Unload(true);

    // The per-version zip: directory entries before the files inside them.
    int code = 0;
    // The archive of the layout's perVersion folder is stored under the hash of this fixed name.
    // On failure zip_open returns null and puts the reason in `code`, which the assertion prints.
    zip_t* zip = zip_open(Out(HashUtility::GetHashName("need_rename2")).c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(zip, nullptr) << code;
    std::vector<std::string> names;
    // The names are copied into strings here because libzip owns the returned pointers, and they
    // end with zip_close.
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.push_back(zip_get_name(zip, i, 0));
    zip_close(zip);
    // The order is part of the check: "sub/" comes before "sub/x.txt", so an unpacker that works
    // through the entries in turn can create the folder first.
    EXPECT_EQ(names, (std::vector<std::string>{"sdkConfig.txt", "sub/", "sub/x.txt"}));
}

TEST(ContentTool, TemplatesAndScenesAreKnownByTheProjectsOwnExtensions) {
    TempDir d;
    d.Write("src/T/panel.kasto", R"({"name": "panel"})");
    d.Write("src/T/lobby.scene", "{}");
    d.Write("src/T/panel.prefab", "{}");  // no extension of ours: plain text
    d.Write("layout.json", R"({"packs": [{"name": "t.qpak", "sources": ["T"]}]})");
    Result build = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
    ASSERT_EQ(build.code, 0) << build.err;
    Result list = RunTool(d, {"list-pack", d.str() + "out/t.qpak"});
    ASSERT_EQ(list.code, 0) << list.err;
    // Collected in a map, so this test checks the type of each file and leaves the entry order to
    // other tests.
    std::map<std::string, std::string> types;
    rapidjson::Document doc = Json(list.out);
    for (const auto& e : doc["entries"].GetArray()) types[e["name"].GetString()] = e["type"].GetString();
    EXPECT_EQ(types, (std::map<std::string, std::string>{
                         {"T/lobby.scene", "Scene"}, {"T/panel.kasto", "Template"}, {"T/panel.prefab", "TextAsset"}}));
}

TEST(ContentTool, BadLayoutsAreRefusedWithTheReason) {
    TempDir d;
    // The source tree is valid and has one file, so a refusal must come from the layout.
    d.Write("src/Assets/a.txt", "a");
    struct Case {
        const char* layout;
        const char* reason;
    };
    // Each layout carries one fault, next to a distinctive part of the message it must cause. The
    // path cases cover both directions: a pack name leading out of the output folder and a source
    // leading out of the source folder. The last case expects the full path of the field inside
    // the layout.
    const Case cases[] = {
        {"[1]", "must be a JSON object"},
        {"{\"packs\": [{\"name\": \"a.qpak\", \"deps\": [\"b.qpak\"]}]}", "depends on unknown \"b.qpak\""},
        {"{\"packs\": [{\"name\": \"../a.qpak\"}]}", "inside the output"},
        {"{\"packs\": [{\"name\": \"a.qpak\", \"sources\": [\"../etc\"]}]}", "inside the source"},
        {"{\"packs\": [{\"name\": \"a.qpak\", \"sources\": [\"Assets/none\"]}]}", "does not exist"},
        {"{\"packs\": [{\"name\": \"a\"}]}", "must end in \".qpak\""},
        {"{\"packs\": [{\"name\": \"manifest.qpak\"}]}", "written by the build itself"},
        {"{\"types\": {\".x\": \"Nope\"}}", "must name a stored asset type"},
        {"{\"version\": {\"res\": \"1\"}}", "layout.version.res: must be a 32-bit integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        d.Write("layout.json", c.layout);
        Result r = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
        // A bad layout counts as unusable input, hence 1 and not the 2 of a wrong command line.
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

namespace {

// Shader and material sources are decoded at build time: a fault fails the build naming the file,
// and a good source is stored in the form the client reads.
TEST(ContentTool, ShaderAndMaterialSourcesAreCheckedAtBuildTime) {
    TempDir d;
    // The sources stay the same through the test while the files below them change. "none" keeps
    // the pack out of the manifests.
    d.Write("layout.json", R"({"packs": [{"name": "m.qpak", "sources": ["Assets/M"], "manifest": "none"}]})");
    struct BadSource {
        const char* source;
        const char* reason;
    };
    // The faults are a pass with a vertex stage but no fragment stage, a value that is not one of
    // the allowed words, and a shader without a name.
    const BadSource kBroken[] = {
        {R"({"name": "S", "passes": [{"name": "p", "vertex": "void main() {}"}]})", "needs 'source', or both 'vertex' and 'fragment'"},
        {R"({"name": "S", "passes": [{"source": "x", "zTest": "Sometimes"}]})", "unknown value 'Sometimes'"},
        {R"({"source": "x"})", "shader has no name"},
    };
    for (const BadSource& c : kBroken) {
        SCOPED_TRACE(c.source);
        std::filesystem::remove_all(d.path() / "src");
        d.Write("src/Assets/M/bad.shader", c.source);
        Result r = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
        EXPECT_EQ(r.code, 1);
        // The path, the kind of asset and the detailed reason are looked for separately, so the
        // words between them may change.
        EXPECT_NE(r.err.find("Assets/M/bad.shader"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("is not a valid Shader"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    // The broken shader has to go before the material is tried. If it stayed, the build would
    // still fail, but possibly over the wrong file.
    std::filesystem::remove_all(d.path() / "src");
    d.Write("src/Assets/M/bad.mat", R"({"shader": "S", "queue": 77777})");
    Result bad = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("'queue' must be -1"), std::string::npos) << bad.err;

    std::filesystem::remove_all(d.path() / "src");
    // The extra "comment" key is there on purpose: unknown keys must not fail the build.
    d.Write("src/Assets/M/gray.shader", R"({"name": "UI/Gray", "passes": [{"source": "void main() {}", "blend": ["SrcAlpha", "OneMinusSrcAlpha"]}],
                                          "comment": "unknown keys are dropped"})");
    d.Write("src/Assets/M/gray.mat", R"({"shader": "UI/Gray", "keywords": ["CLIP_RECT"]})");
    Result good = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
    ASSERT_EQ(good.code, 0) << good.err;
    // Declared before the pack and its assets, so it is destroyed after them.
    kelvo::test::TestPlayer player;
    auto pack = engine::Pack::LoadFromFile(d.str() + "out/m.qpak");
    ASSERT_TRUE(pack);
    auto shader = pack->LoadAsset<engine::Shader>("gray.shader");
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->name(), "UI/Gray");
    ASSERT_EQ(shader->passCount(), 1);
    // The source never says that blending is on; giving a pair of blend factors is enough to set
    // the flag.
    EXPECT_TRUE(shader->pass(0)->state.blend);
    auto material = pack->LoadAsset<engine::Material>("gray.mat");
    ASSERT_TRUE(material);
    EXPECT_TRUE(material->IsKeywordEnabled("CLIP_RECT"));
    pack->Unload(true);
}

}  // namespace

namespace {

// Appends `v` with the highest byte first, as PNG requires, which is the reverse of Put. Example:
// 16384 is 0x4000 and becomes 00 00 40 00.
void PutBigEndian(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A white RGBA PNG of the given size, written with zlib.
std::string WhitePng(uint32_t width, uint32_t height) {
    // Writes one PNG chunk: length, type, data, checksum. The length counts the data alone, while
    // the checksum covers type and data but not the length. PNG uses the same CRC-32 as zlib, so
    // the pack function can serve here.
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        PutBigEndian(out, uint32_t(data.size()));
        const std::string body = type + data;
        out += body;
        PutBigEndian(out, engine::PackFormat::Crc32(body));
    };
    std::string header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    // The explicit length 5 is needed because the literal contains zero bytes, at which a plain
    // conversion would stop.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, adaptive filtering, no interlace
    std::string rows;
    // PNG puts a filter byte before each row, and 0 means no filter. A 4 x 4 picture therefore
    // gives 4 x (1 + 16) = 68 bytes. With height 0 nothing is added, and the result is still a
    // well-formed file declaring 0 x 0.
    for (uint32_t y = 0; y < height; ++y) rows += '\0' + std::string(width * 4, '\xff');  // each row unfiltered
    // compressBound gives the largest size the result can have. compress() then replaces
    // packedSize with the real size, and the resize below cuts off the unused rest.
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
                       uLong(rows.size())),
              Z_OK);
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

// Every picture, outline font, sprite and atlas is decoded before it is packed: an unusable one
// fails the build naming the file and the reason, and nothing is written for its pack.
TEST(ContentTool, UnusablePicturesFontsAndAtlasesFailTheBuildNamingTheFileAndTheReason) {
    TempDir d;
    d.Write("layout.json", R"({"packs": [{"name": "p.qpak", "sources": ["Assets"], "manifest": "none"}]})");
    const std::string font = TempDir::Read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    std::string huge = WhitePng(1, 1);  // a header declaring 16384 x 16384 (the decoder reads no further)
    // The width starts at byte 16, after the 8-byte signature, the 4-byte chunk length and the
    // 4-byte type. Eight bytes replace width and height with 16384 each. The chunk's checksum is
    // not recomputed.
    huge.replace(16, 8, std::string("\x00\x00\x40\x00\x00\x00\x40\x00", 8));
    const std::string atlas = R"({"textures": ["Assets/UI/ok.png"], "sprites": [{"name": "s", "texture": 0, "rect": RECT}]})";
    // RECT is a placeholder for the sprite's rectangle, so the broken and the good atlas differ in
    // nothing else.
    auto atlasWith = [&](const std::string& rect) { return std::regex_replace(atlas, std::regex("RECT"), rect); };
    // The two size limits are tested apart. 20000 x 1 breaks the limit per side but has few
    // pixels; 16384 x 16384 just meets the limit per side but has 268435456 pixels against
    // 67108864 allowed. The rectangle [2, 0, 4, 4] ends at x = 6 on a picture 4 wide.
    struct Case {
        const char* file;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"Assets/Fonts/cut.ttf", font.substr(0, 40000), "is not a usable Font: truncated: table"},
        {"Assets/Fonts/junk.ttf", "this is only text, not a font", "is not a usable Font: not a font"},
        {"Assets/UI/empty.png", WhitePng(0, 0), "is not a usable Texture2D: texture 'Assets/UI/empty.png': image is 0x0"},
        {"Assets/UI/junk.png", "plain text, not a picture", "not a decodable PNG or JPEG"},
        {"Assets/UI/wide.png", WhitePng(20000, 1), "over the limit of 16384 pixels per side"},
        {"Assets/UI/huge.png", huge, "16384x16384 is 268435456 pixels, over the limit of 67108864 pixels in all"},
        {"Assets/UI/a.spriteatlas", atlasWith("[2, 0, 4, 4]"), "is not a usable SpriteAtlas: sprite 's': rectangle leaves the 4x4"},
        {"Assets/UI/b.spriteatlas", R"({"textures": ["Assets/UI/none.png"], "sprites": []})", "texture 'Assets/UI/none.png' is not in the pack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(d.path() / "src");
        // The old output is removed as well, so the final check that p.qpak does not exist speaks
        // about this run alone.
        fs::remove_all(d.path() / "out");
        // A good picture goes with every case, which gives the first atlas a real 4 x 4 texture to
        // be measured against. It also shows that one bad file is enough to stop the whole pack.
        d.Write("src/Assets/UI/ok.png", WhitePng(4, 4));
        d.Write(std::string("src/") + c.file, c.bytes);
        Result r = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(std::string("pack p.qpak: ") + c.file + " ("), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(d.path() / "out/p.qpak"));
    }

    // The same kinds whole: the build packs them and the client reads them.
    fs::remove_all(d.path() / "src");
    d.Write("src/Assets/UI/ok.png", WhitePng(4, 4));
    // The rectangle covers the 4 x 4 texture exactly, so this also tests that touching the edge is
    // allowed.
    d.Write("src/Assets/UI/a.spriteatlas", atlasWith("[0, 0, 4, 4]"));
    d.Write("src/Assets/Fonts/sans.ttf", font);
    Result good = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
    ASSERT_EQ(good.code, 0) << good.err;
    kelvo::test::TestPlayer player;
    auto pack = engine::Pack::LoadFromFile(d.str() + "out/p.qpak");
    ASSERT_TRUE(pack);
    auto stored = pack->LoadAsset<engine::Font>("Assets/Fonts/sans.ttf");
    ASSERT_TRUE(stored);
    // The size has to equal the source file's; compare the bitmap fonts in the next test, which
    // are converted when stored.
    EXPECT_EQ(stored->bytes()->size(), font.size());
    pack->Unload(true);
}

// Bitmap fonts are written from their readable glyph table: checked against their texture in the
// same pack at build time, stored in the normalised form the client reads.
TEST(ContentTool, BitmapFontSourcesAreCheckedAgainstTheirTextureAndStoredAsFonts) {
    TempDir d;
    d.Write("layout.json", R"({"packs": [{"name": "f.qpak", "sources": ["Assets/UI/BitMapFont"], "manifest": "none"}]})");
    // 6 x 3 pixels hold two 3 x 3 glyph cells side by side.
    const std::string png = WhitePng(6, 3);
    // Builds a table with one glyph, the character 7 (U+0037). Just the texture path and the
    // rectangle vary, so a case can be wrong in one of them while the rest stays valid.
    auto table = [](const std::string& texture, const std::string& rect) {
        return R"({ "texture": ")" + texture + R"(", "size": 3, "lineHeight": 4, "ascender": 3,
                    "glyphs": [ { "char": "7", "rect": )" + rect + R"(, "offset": [0, 1], "advance": 3 } ] })";
    };
    struct BadSource {
        std::string source;
        const char* reason;
    };
    // The faults run from the texture to the table itself. In the rectangle case, [4, 0, 3, 3]
    // ends at x = 7 on a texture 6 wide. The last two sources are broken JSON and text that is no
    // JSON object.
    const BadSource kBroken[] = {
        {table("Assets/UI/BitMapFont/none.png", "[0, 0, 3, 3]"), "texture 'Assets/UI/BitMapFont/none.png' is not in the pack"},
        {table("Assets/UI/BitMapFont/notes.txt", "[0, 0, 3, 3]"), "is a TextAsset, not a Texture2D"},
        // A texture that does not decode is refused as a picture first, naming the picture.
        {table("Assets/UI/BitMapFont/cut.png", "[0, 0, 3, 3]"), "is not a usable Texture2D"},
        {table("Assets/UI/BitMapFont/num.png", "[4, 0, 3, 3]"), "glyph U+0037 rect [4, 0, 3, 3] leaves the 6x3 texture"},
        {R"({"texture": "Assets/UI/BitMapFont/num.png", "size": 3, "lineHeight": 4, "ascender": 3})", "'glyphs' is missing"},
        {"{ \"texture\": ", "invalid JSON"},
        {"7 = 3,0,3,3", "a glyph table must be a JSON object"},
    };
    for (const BadSource& c : kBroken) {
        SCOPED_TRACE(c.reason);
        std::filesystem::remove_all(d.path() / "src");
        d.Write("src/Assets/UI/BitMapFont/num.png", png);
        const bool cut = c.source.find("cut.png") != std::string::npos;
        // Written for its own case alone, since a broken picture fails the build by itself and
        // would hide the reason the other cases look for. The first 30 bytes end inside the
        // checksum of the header chunk, so no pixel data is left.
        if (cut) d.Write("src/Assets/UI/BitMapFont/cut.png", png.substr(0, 30));
        // Lets the second case name a file that is in the pack but is no picture, a different
        // fault from naming one that is absent.
        d.Write("src/Assets/UI/BitMapFont/notes.txt", "text");
        d.Write("src/Assets/UI/BitMapFont/num.fontsettings", c.source);
        Result r = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
        EXPECT_EQ(r.code, 1);
        // The message names the file at fault: the picture when that does not decode, otherwise
        // the glyph table.
        EXPECT_NE(r.err.find(cut ? "Assets/UI/BitMapFont/cut.png" : "Assets/UI/BitMapFont/num.fontsettings"), std::string::npos)
            << r.err;
        if (!cut) {
            EXPECT_NE(r.err.find("is not a valid bitmap font"), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }

    std::filesystem::remove_all(d.path() / "src");
    d.Write("src/Assets/UI/BitMapFont/num.png", png);
    // Uses the right-hand cell: 3 + 3 = 6 reaches the texture's edge without leaving it.
    d.Write("src/Assets/UI/BitMapFont/num.fontsettings", table("Assets/UI/BitMapFont/num.png", "[3, 0, 3, 3]"));
    Result good = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
    ASSERT_EQ(good.code, 0) << good.err;
    kelvo::test::TestPlayer player;
    auto pack = engine::Pack::LoadFromFile(d.str() + "out/f.qpak");
    ASSERT_TRUE(pack);
    // Loaded the way a text selects a bitmap font by name.
    auto font = pack->LoadAsset<engine::Font>("Assets/UI/BitMapFont/num.fontsettings");
    ASSERT_TRUE(font);
    ASSERT_TRUE(font->isBitmap());
    // The width comes from num.png, so the font's link to the picture in the same pack was
    // resolved on loading.
    EXPECT_EQ(font->texture()->width(), 6);
    ASSERT_EQ(font->bitmap()->glyphs.size(), 1u);
    // In order: the character, the rectangle 3, 0, 3, 3, the offset 0, 1 and the advance 3, the
    // values written in the source table.
    EXPECT_EQ(font->bitmap()->glyphs[0], (engine::BitmapGlyphDesc{U'7', 3, 0, 3, 3, 0, 1, 3}));
    pack->Unload(true);
}

}  // namespace

// kelvo-content publish as a studio runs it: two content versions into one server folder, read back
// through the client's own readers, the changes it prints, and a failed publish that must leave the
// server's files as they were.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include <rapidjson/document.h>

#include "client/updatefiles/ExtraList.h"
#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/Versions.h"
#include "engine/patch/HotPatch.h"
#include "engine/patch/PatchCall.h"
#include "engine/patch/PatchFile.h"
#include "tests/apps/content/TestPictures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

using namespace kelvo;

using kelvo::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A code of -1 means the tool did not end with a normal exit, which keeps it apart from the codes
// 1 and 2 that the cases below expect.
struct ToolRun {
    int code = -1;
    std::string out, err;
};

// The output files are reused by each run, but their contents are copied into the result. The
// first test relies on this when it parses the keygen output after a later publish.
ToolRun Tool(const TempDir& dir, const std::string& args) {
    const char* bin = std::getenv("KELVO_BIN_DIR");
    const std::string command = (fs::path(bin ? bin : "build/bin") / "kelvo-content").string() + " " + args + " >" +
                                (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string();
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, TempDir::Read(dir / "out.txt"), TempDir::Read(dir / "err.txt")};
}

// Takes lists of plain strings as well as lists of objects with a "name", since the change report
// is read through this one helper. The order of the entries does not matter to the comparison.
std::set<std::string> Names(const rapidjson::Value& array) {
    std::set<std::string> names;
    for (const auto& v : array.GetArray()) names.insert(v.IsString() ? v.GetString() : v["name"].GetString());
    return names;
}

// Every file of the server folder relative to it, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
    // Keys are relative paths with forward slashes. Comparing two such maps shows a file that was
    // added, removed or altered by a single byte; empty folders do not appear in them.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = TempDir::Read(e.path());
    return files;
}

// The packs cover the update types 1, 2 and 3 and, for ui.qpak, a type left out, which reads back
// as 0. The numbers under "version" are the defaults that --res, --dll and --apk replace on the
// command line.
constexpr const char* kLayoutV1 = R"({
  "packs": [
    { "name": "lua/game.qpak", "sources": ["Lua"], "naming": "module", "updateType": 1 },
    { "name": "ui.qpak", "sources": ["Assets/UI"] },
    { "name": "music.qpak", "sources": ["Assets/Music"], "updateType": 2 },
    { "name": "dev.qpak", "sources": ["Assets/Dev"], "updateType": 3 }
  ],
  "extra": { "package": 7, "version": 1, "packs": [ { "name": "bg", "sources": ["Extra/bg.jpg"] } ] },
  "version": { "res": 1, "dll": 1, "apkFlag": 2, "apk2": 1 }
})";

// Version 2: the game pack changed, a new pack, the music pack unchanged, the developer pack gone;
// the extra pack grew and a second one came.
constexpr const char* kLayoutV2 = R"({
  "packs": [
    { "name": "lua/game.qpak", "sources": ["Lua"], "naming": "module", "updateType": 1 },
    { "name": "ui.qpak", "sources": ["Assets/UI"] },
    { "name": "music.qpak", "sources": ["Assets/Music"], "updateType": 2 },
    { "name": "maps.qpak", "sources": ["Assets/Maps"], "updateType": 2 }
  ],
  "extra": { "package": 7, "version": 2, "packs": [ { "name": "bg", "sources": ["Extra/bg.jpg"] },
                                                    { "name": "logo", "sources": ["Extra/logo.jpg"] } ] },
  "version": { "res": 1, "dll": 1, "apkFlag": 2, "apk2": 1 }
})";

// The id ties Title to the replacement in patch/fix.lua, so both strings must change together.
engine::PatchPoint kTitle{"PublishToolTest.Title"};
std::string Title() {
    if (auto* r = kTitle.replacement())
        if (auto v = engine::RunPatched<std::string>(*r)) return *v;
    return "version 1 title";
}

// Each test gets its own folder with both source trees and the patch source. Nothing is published
// in SetUp, so a test decides itself what the server folder holds beforehand.
class Publish : public ::testing::Test {
protected:
    kelvo::test::FreshUpdateStore updateStore;
    void SetUp() override {
        dir.Write("v1/layout.json", kLayoutV1);
        dir.Write("v1/Lua/Game.lua", "return 'one'");
        // The UI and music sources have the same bytes in v1 and v2. Their packs must therefore
        // not be reported as changed.
        dir.Write("v1/Assets/UI/title.txt", "Title");
        dir.Write("v1/Assets/Music/theme.txt", "la la");
        dir.Write("v1/Assets/Dev/cheats.txt", "god mode");
        dir.Write("v1/Extra/bg.jpg", contenttest::Jpeg(2, 2));
        dir.Write("v2/layout.json", kLayoutV2);
        dir.Write("v2/Lua/Game.lua", "return 'two'");
        dir.Write("v2/Assets/UI/title.txt", "Title");
        dir.Write("v2/Assets/Music/theme.txt", "la la");
        dir.Write("v2/Assets/Maps/map.txt", "a map");
        // The larger picture makes the bg pack differ in size from version 1, which the report
        // lists as "resized".
        dir.Write("v2/Extra/bg.jpg", contenttest::Jpeg(40, 40));
        dir.Write("v2/Extra/logo.jpg", contenttest::Jpeg(2, 2, 40));
        dir.Write("patch/fix.lua", "patch.replace('PublishToolTest.Title', function() return 'fixed title' end)");
    }
    std::string P(const std::string& rel) { return (dir / rel).string(); }
    TempDir dir;
};

TEST_F(Publish, TwoVersionsIntoOneServerFolderReadBackByTheClient) {
    // Without --dll and --apk the layout's values stand, so version 1 has dll 1 and apk2 1. The
    // report of version 2 is checked against these.
    ToolRun v1 = Tool(dir, "publish --source " + P("v1") + " --out " + P("server") + " --res 10");
    ASSERT_EQ(v1.code, 0) << v1.err;
    // With no --previous there is nothing to compare with, so no change lines are printed.
    EXPECT_EQ(v1.err, "");
    // The key must exist before version 2 is published, because that run signs the script patch
    // with it.
    ToolRun key = Tool(dir, "keygen --out " + P("publisher.key"));
    ASSERT_EQ(key.code, 0) << key.err;
    // The studio's usual run: the new version over the old one, compared with what was there.
    ToolRun v2 = Tool(dir, "publish --source " + P("v2") + " --out " + P("server") + " --res 11 --dll 4 --apk 3 --previous " +
                           P("server") + " --patch-source " + P("patch") + " --patch-key " + P("publisher.key"));
    ASSERT_EQ(v2.code, 0) << v2.err;

    // "version" as the client reads it.
    kelvo::VersionInfo version = kelvo::Versions::GetVersionInfo(P("server"), false);
    EXPECT_EQ(version.Get("res"), 11);
    EXPECT_EQ(version.Get("dll"), 4);
    // The value given as --apk arrives as apk2, while apkFlag keeps the 2 from the layout.
    EXPECT_EQ(version.Get("apk2"), 3);
    EXPECT_EQ(version.Get("apkFlag"), 2);

    // "ver": every record names a file whose length and CRC-32 are those listed, with the layout's types.
    std::vector<kelvo::VFile> records = kelvo::Versions::LoadVersions(P("server/ver"));
    // The "version" file and the four packs of layout 2 make at least five records. The assertion
    // also guards the access to records[0] below.
    ASSERT_GE(records.size(), 5u);
    EXPECT_EQ(records[0].name, "version");
    std::map<std::string, int32_t> types;
    for (const kelvo::VFile& f : records) {
        // Names in the list are paths relative to the server folder, such as lua/game.qpak.
        const std::string bytes = TempDir::Read(dir / ("server/" + f.name));
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), f.len) << f.name;
        EXPECT_EQ(kelvo::HashUtility::GetCRC32Hash(std::string_view(bytes)), f.hash) << f.name;
        types[f.name] = f.updateType;
    }
    EXPECT_EQ(types["lua/game.qpak"], 1);
    EXPECT_EQ(types["ui.qpak"], 0);
    EXPECT_EQ(types["music.qpak"], 2);
    EXPECT_EQ(types["maps.qpak"], 2);
    // The dropped pack must be gone from the list even though its file is still on the server, as
    // the end of this test checks.
    EXPECT_FALSE(types.count("dev.qpak"));

    // The extra list of package 7 and its packs.
    kelvo::ExtraList extra = kelvo::ExtraList::Load(P("server/extra/7/extra_version"));
    EXPECT_EQ(extra.version, 2);
    ASSERT_EQ(extra.entries.size(), 2u);
    for (const auto& e : extra.entries)
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(dir / ("server/" + kelvo::ExtraList::PackFileName(7, e.name)))), e.size)
            << e.name;

    // The script patch is signed with the publisher's key and fixes what it should.
    rapidjson::Document keyJson;
    // The public key comes from what keygen printed, so this also shows that the printed key
    // belongs to the private key used for signing.
    keyJson.Parse(key.out.c_str());
    auto publicKey = engine::patchfile::KeyFromHex(keyJson["publicKey"].GetString());
    ASSERT_TRUE(publicKey);
    engine::HotPatch::Instance().SetPublicKey(*publicKey);
    // Signed for the "dll" the release announces.
    EXPECT_EQ(engine::HotPatch::Instance().LoadFile(dir / "server/Assembly-Zentra.patch.bytes", 4), "");
    EXPECT_EQ(Title(), "fixed title");
    // The patch and key live in a process-wide instance, so they are taken out again before other
    // tests run.
    engine::HotPatch::Instance().Unload();
    engine::HotPatch::Instance().SetPublicKey(std::nullopt);

    // What changed, as printed.
    rapidjson::Document d;
    // Stdout holds one JSON document and nothing else; the readable lines go to stderr, so scripts
    // can parse this output directly.
    d.Parse(v2.out.c_str());
    ASSERT_FALSE(d.HasParseError()) << v2.out;
    const rapidjson::Value& c = d["changes"];
    // Each version entry is a pair of old and new value, here 10 from the first publish and 11
    // from the second.
    EXPECT_EQ(c["version"]["res"][0].GetInt(), 10);
    EXPECT_EQ(c["version"]["res"][1].GetInt(), 11);
    EXPECT_EQ(c["version"]["dll"][1].GetInt(), 4);
    EXPECT_EQ(Names(c["added"]), (std::set<std::string>{"maps.qpak"}));
    EXPECT_EQ(Names(c["removed"]), (std::set<std::string>{"dev.qpak"}));
    // Single names are looked up instead of comparing the whole set, so the list may hold further
    // changed files.
    const std::set<std::string> changed = Names(c["changed"]);
    EXPECT_TRUE(changed.count("lua/game.qpak"));
    // Both packs were built again from equal sources. This passes only if building is repeatable,
    // as otherwise clients would fetch packs whose content is the same.
    EXPECT_FALSE(changed.count("ui.qpak"));
    EXPECT_FALSE(changed.count("music.qpak"));
    // Bytes a client of version 1 fetches: the changed packs of types 0 and 1 now, the new type-2 pack later.
    int64_t now = 0;
    // Sums the new lengths from "ver" for changed files of type 0 or 1. A new pack such as
    // maps.qpak is in "added", not in "changed", so it does not count here.
    for (const kelvo::VFile& f : records)
        if (changed.count(f.name) && f.updateType <= 1) now += f.len;
    EXPECT_EQ(c["updateBytes"].GetInt64(), now);
    // Of the two type-2 packs only maps.qpak has to be fetched: music.qpak did not change and adds
    // nothing.
    EXPECT_EQ(c["laterUpdateBytes"].GetInt64(), static_cast<int64_t>(fs::file_size(dir / "server/maps.qpak")));
    EXPECT_EQ(Names(c["extra"]["added"]), (std::set<std::string>{"logo"}));
    EXPECT_EQ(Names(c["extra"]["resized"]), (std::set<std::string>{"bg"}));
    // Version 1 was published without a patch, so the report says added rather than changed.
    EXPECT_STREQ(c["patch"].GetString(), "added");
    // The same in lines on stderr, for whoever runs the command.
    for (const char* line : {"version: res 10 -> 11, dll 1 -> 4, apk2 1 -> 3\n", "added: maps.qpak (later update, ", "removed: dev.qpak\n",
                             "script patch: added\n"})
        EXPECT_NE(v2.err.find(line), std::string::npos) << line << "\n" << v2.err;

    // Nothing of the staging is left; a pack that version 2 no longer names stays for clients mid-update.
    for (const auto& e : fs::directory_iterator(dir / "server"))
        EXPECT_NE(e.path().filename().string().rfind(".publish", 0), 0u) << e.path();
    EXPECT_TRUE(fs::exists(dir / "server/dev.qpak"));
}

TEST_F(Publish, AFailedPublishLeavesTheServerAsItWas) {
    ASSERT_EQ(Tool(dir, "publish --source " + P("v1") + " --out " + P("server") + " --res 10").code, 0);
    // The snapshot is taken after a successful publish, so there are real files that a failed run
    // could damage.
    const auto before = Tree(dir / "server");
    // The layout itself is well formed; the build fails because its source folder does not exist.
    dir.Write("broken/layout.json", R"({"packs": [ { "name": "ui.qpak", "sources": ["Assets/Missing"] } ]})");
    // Code 1 stands for a run that failed at its work, code 2 for a command line that was refused.
    // The patch key and --previous cases use the valid v2 sources, so they show that a good build
    // is not enough to touch the server.
    struct Case {
        std::string args;
        int code;
        std::string message;
    } cases[] = {
        {"--source " + P("broken") + " --out " + P("server") + " --res 11", 1, "does not exist"},
        {"--source " + P("v2") + " --out " + P("server") + " --res 11 --patch-source " + P("patch") + " --patch-key " + P("none.key"), 1,
         "the script patch"},
        {"--source " + P("v2") + " --out " + P("server") + " --res 11 --previous " + P("nowhere"), 1, "holds no \"version\""},
        {"--source " + P("v2") + " --out " + P("server"), 2, "--res is required"},
        {"--source " + P("v2") + " --out " + P("server") + " --res x", 2, "--res must be"},
        {"--source " + P("v2") + " --out " + P("server") + " --res 11 --patch-source " + P("patch"), 2, "go together"},
    };
    for (const Case& k : cases) {
        ToolRun r = Tool(dir, "publish " + k.args);
        EXPECT_EQ(r.code, k.code) << k.args << "\n" << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.args << "\n" << r.err;
        // Checked after each case, so the trace names the arguments that first altered the server
        // folder.
        EXPECT_EQ(Tree(dir / "server"), before) << k.args;
    }
    // A version that is not newer is published, with a warning that clients will not update to it.
    ToolRun same = Tool(dir, "publish --source " + P("v2") + " --out " + P("server") + " --res 10 --previous " + P("server"));
    // Res 10 equals the version already on the server. This run comes after the loop because it
    // succeeds and replaces the files that the snapshot describes.
    EXPECT_EQ(same.code, 0) << same.err;
    EXPECT_NE(same.err.find("clients of the previous version will not update"), std::string::npos) << same.err;
}

}  // namespace

namespace {

// The demo's publish script on the built demo package: version 2 holds what the demo promises.
TEST(DemoPublish, VersionTwoHasItsNewPacksChangedFilesAndASignedPatch) {
    TempDir dir;
    const char* bin = std::getenv("KELVO_BIN_DIR");
    // Without the variable the path starts from the source folder, so the test does not depend on
    // the working directory.
    const fs::path binDir = bin ? fs::path(bin) : kelvo::test::SourceDir() / "build/bin";
    // The demo package is a separate build product, so the test is skipped, not failed, where it
    // has not been built.
    if (!fs::exists(binDir / "../demo/package/version")) GTEST_SKIP() << "no demo package in " << binDir;
    const std::string command = (kelvo::test::SourceDir() / "demo/publish.sh").string() + " --bin " + binDir.string() +
                                " --out " + (dir / "published").string() + " >" + (dir / "out.txt").string() + " 2>&1";
    // The script's stdout and stderr are both in out.txt, which becomes the failure message.
    ASSERT_EQ(std::system(command.c_str()), 0) << TempDir::Read(dir / "out.txt");
    kelvo::test::FreshUpdateStore updateStore;
    const std::string v1 = (dir / "published/v1/").string(), v2 = (dir / "published/v2/").string();
    // Only the step of one between the versions is checked, so the demo can raise its own numbers
    // without a change here.
    EXPECT_EQ(kelvo::Versions::GetVersionInfo(v2, false).Get("res"), kelvo::Versions::GetVersionInfo(v1, false).Get("res") + 1);
    EXPECT_EQ(kelvo::Versions::GetVersionInfo(v2, false).Get("dll"), kelvo::Versions::GetVersionInfo(v1, false).Get("dll") + 1);
    // Indexed by name, because the two lists need not have the same order or length.
    std::map<std::string, kelvo::VFile> one, two;
    for (const kelvo::VFile& f : kelvo::Versions::LoadVersions(v1 + "ver")) one[f.name] = f;
    for (const kelvo::VFile& f : kelvo::Versions::LoadVersions(v2 + "ver")) two[f.name] = f;
    // Asserted before the lookups below, since operator[] on a map would quietly insert an empty
    // record for a missing name.
    ASSERT_TRUE(two.count("ui/news.qpak") && two.count("ui/gallery.qpak"));
    EXPECT_FALSE(one.count("ui/news.qpak") || one.count("ui/gallery.qpak"));
    // One new pack belongs to the normal update and the other to the later one, so the demo shows
    // both ways of delivery.
    EXPECT_EQ(two["ui/news.qpak"].updateType, kelvo::UpdateType::update);
    EXPECT_EQ(two["ui/gallery.qpak"].updateType, kelvo::UpdateType::laterUpdate);
    EXPECT_NE(two["ui/textures.qpak"].hash, one["ui/textures.qpak"].hash) << "the logo changed";
    EXPECT_NE(two["lua/config.qpak"].hash, one["lua/config.qpak"].hash) << "the texts changed";
    // The game code is the same in both versions, so its pack must keep its hash and clients keep
    // their copy.
    EXPECT_EQ(two["lua/game.qpak"].hash, one["lua/game.qpak"].hash);
    // The new packs join the resource list only, never the extra packs of package 7.
    const kelvo::ExtraList extra = kelvo::ExtraList::Load(v2 + kelvo::ExtraList::ListFileName(7));
    EXPECT_TRUE(extra.error.empty()) << extra.error;
    // Exactly one entry is required before entries[0] is read.
    ASSERT_EQ(extra.entries.size(), 1u);
    EXPECT_EQ(extra.entries[0].name, "ui_dl_bg_01.jpg");
    EXPECT_FALSE(fs::exists(v2 + "extra/7/ui")) << "new packs published as extra packs too";
    // The patch is signed with the key whose public half the client's settings carry.
    rapidjson::Document settings;
    // The key is read from the settings the script wrote, not from the key file, so a mismatch
    // between client settings and signature shows up here.
    const std::string settingsText = TempDir::Read(dir / "published/settings.json");
    settings.Parse(settingsText.c_str());
    ASSERT_TRUE(settings.IsObject() && settings.HasMember("patch")) << settingsText;
    auto key = engine::patchfile::KeyFromHex(settings["patch"]["publicKey"].GetString());
    ASSERT_TRUE(key);
    engine::HotPatch::Instance().SetPublicKey(*key);
    // The expected version is the "dll" that version 2 announces, so a patch signed for another
    // number would be refused and the returned message would fail the test.
    EXPECT_EQ(engine::HotPatch::Instance().LoadFile(dir / "published/v2/Assembly-Zentra.patch.bytes",
                                                    kelvo::Versions::GetVersionInfo(v2, false).Get("dll")),
              "");
    // Undoes the process-wide state, as the other patch tests do.
    engine::HotPatch::Instance().Unload();
    engine::HotPatch::Instance().SetPublicKey(std::nullopt);
    EXPECT_NE(TempDir::Read(dir / "out.txt").find("script patch: added"), std::string::npos) << TempDir::Read(dir / "out.txt");
}

}  // namespace

// kelvo-content's key and patch commands, checked by loading what they wrote into the hot-patch
// platform under the printed public key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <rapidjson/document.h>

#include "engine/patch/HotPatch.h"
#include "engine/patch/PatchCall.h"
#include "tests/support/TempDir.h"

using kelvo::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The id must match the string that the Lua patch passes to patch.replace, or the replacement
// would not reach Greeting.
engine::PatchPoint kGreeting{"PatchToolTest.Greeting"};
// Falls back to the built-in text when no replacement is installed and also when the patched call
// yields no value, so the result shows whether the patch took effect.
std::string Greeting(const std::string& who) {
    if (auto* r = kGreeting.replacement())
        if (auto v = engine::RunPatched<std::string>(*r, who)) return *v;
    return "hello " + who;
}

// The code stays -1 when the tool did not exit by itself, for instance when a signal ended it.
struct ToolRun {
    int code = -1;
    std::string out, err;
};

// Each run overwrites out.txt and err.txt in the scratch folder. The texts are copied into the
// result, so an earlier ToolRun stays valid after later runs.
ToolRun Tool(const TempDir& scratch, const std::string& args) {
    const char* dir = std::getenv("KELVO_BIN_DIR");
    std::string command = (fs::path(dir ? dir : "build/bin") / "kelvo-content").string() + " " + args + " >" +
                          (scratch / "out.txt").string() + " 2>" + (scratch / "err.txt").string();
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, TempDir::Read(scratch / "out.txt"),
            TempDir::Read(scratch / "err.txt")};
}

// Gives an empty string for text that does not parse, a root that is not an object, or a key that
// is missing or not a string, so a bad output fails the caller's comparison rather than a
// rapidjson assertion.
std::string Field(const std::string& json, const char* key) {
    rapidjson::Document d;
    d.Parse(json.c_str());
    return !d.HasParseError() && d.IsObject() && d.HasMember(key) && d[key].IsString() ? d[key].GetString() : "";
}

TEST(PatchTool, KeygenAndBuildPatchMakeAPatchTheClientAccepts) {
    TempDir dir;
    // The test does not create the keys folder, so keygen has to make it.
    const std::string key = (dir / "keys/publisher.key").string();
    ToolRun made = Tool(dir, "keygen --out " + key);
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string publicKey = Field(made.out, "publicKey");
    // 64 hex digits stand for a key of 32 bytes.
    ASSERT_EQ(publicKey.size(), 64u) << made.out;
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode. What remains must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The key file holds the private key only: the public key printed is not in it.
    EXPECT_EQ(TempDir::Read(key).find(publicKey), std::string::npos);

    // A second keygen must not replace an existing key, because patches signed with a new one
    // would not verify under the public key already given out.
    ToolRun again = Tool(dir, "keygen --out " + key);
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("File exists"), std::string::npos) << again.err;

    // The replacement calls greet, a global defined by the other chunk, so the patch works only if
    // both chunks are in it.
    dir.Write("src/b/greeting.lua", "patch.replace('PatchToolTest.Greeting', function(who) return greet(who) end)");
    dir.Write("src/a.lua", "function greet(who) return 'hi ' .. who end");
    dir.Write("src/notes.txt", "not a chunk");
    ToolRun built = Tool(dir, "build-patch --source " + (dir / "src").string() + " --key " + key + " --dll 3 --out " +
                              (dir / "server/Assembly-Zentra.patch.bytes").string());
    ASSERT_EQ(built.code, 0) << built.err;
    // The two names must be adjacent in the printed list, in path order, with notes.txt left out.
    EXPECT_NE(built.out.find("\"a.lua\",\n        \"b/greeting.lua\""), std::string::npos) << built.out;
    EXPECT_EQ(Field(built.out, "publicKey"), publicKey);
    EXPECT_NE(built.out.find("\"dll\": 3"), std::string::npos) << built.out;

    auto trusted = engine::patchfile::KeyFromHex(publicKey);
    ASSERT_TRUE(trusted);
    // HotPatch is one instance for the whole process, so the key and the patch set here must be
    // undone before the test ends.
    engine::HotPatch::Instance().SetPublicKey(*trusted);
    // Signed for version 3: a client expecting another refuses it, the one expecting 3 runs it.
    EXPECT_EQ(engine::HotPatch::Instance().LoadFile(dir / "server/Assembly-Zentra.patch.bytes", 4), "patch signed for version 3, expected 4");
    EXPECT_EQ(Greeting("kelvo"), "hello kelvo");
    EXPECT_EQ(engine::HotPatch::Instance().LoadFile(dir / "server/Assembly-Zentra.patch.bytes", 3), "");
    EXPECT_EQ(Greeting("kelvo"), "hi kelvo");
    engine::HotPatch::Instance().Unload();
    engine::HotPatch::Instance().SetPublicKey(std::nullopt);
    EXPECT_EQ(Greeting("kelvo"), "hello kelvo");
}

TEST(PatchTool, BuildPatchRefusesBadInputsAndWritesNothing) {
    TempDir dir;
    dir.Write("bad.key", "not hex");
    dir.Write("src/a.lua", "return 1");
    dir.Write("empty/readme.txt", "no lua here");
    // A real key is made first, so that each case below fails for its own bad input and not for
    // want of a key.
    ASSERT_EQ(Tool(dir, "keygen --out " + (dir / "good.key").string()).code, 0);
    const std::string out = (dir / "p.bytes").string();
    struct Case {
        std::string args, message;
    } cases[] = {
        {"--source " + (dir / "src").string() + " --key " + (dir / "bad.key").string(), "does not hold a key"},
        {"--source " + (dir / "src").string() + " --key " + (dir / "none.key").string(), "does not exist"},
        {"--source " + (dir / "src").string() + " --key " + (dir / "src").string(), "is not a file"},
        {"--source " + (dir / "nowhere").string() + " --key " + (dir / "good.key").string(), "is not a directory"},
        {"--source " + (dir / "empty").string() + " --key " + (dir / "good.key").string(), "no .lua file"},
        {"--source " + (dir / "src").string() + " --dll 1", "--key is required"},
        {"--source " + (dir / "src").string() + " --key " + (dir / "good.key").string(), "--dll is required"},
        {"--source " + (dir / "src").string() + " --key " + (dir / "good.key").string() + " --dll -1", "--dll must be"},
        {"--source " + (dir / "src").string() + " --key " + (dir / "good.key").string() + " --dll two", "--dll must be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Adds a valid --dll unless the case passes one itself or expects a complaint about it.
        // The "does not hold a key" case gets " --dll 1", while "--dll is required" is run without
        // it.
        const std::string dll = c.args.find("--dll") == std::string::npos && c.message.find("--dll") == std::string::npos ? " --dll 1" : "";
        ToolRun r = Tool(dir, "build-patch " + c.args + dll + " --out " + out);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // All cases share one output path, so a file written by any of them would be noticed here
        // at once.
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace

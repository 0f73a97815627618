/*
 * Checks that a signed Lua patch can take over a C++ function, and that anything wrong with the
 * patch leaves the behaviour as it was. A test writes chunks into signed bytes, loads them into
 * the process-wide HotPatch instance, and calls a small patchable function to see whose answer
 * comes back. Because that instance outlives each test, the fixture sets its key beforehand and
 * unloads the patch afterwards. The last tests exercise the key and file format functions alone,
 * without loading anything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/patch/HotPatch.h"
#include "engine/patch/PatchCall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using engine::HotPatch;
using engine::PatchChunk;
using engine::PatchPoint;
namespace patchfile = engine::patchfile;

// A patchable function as framework code writes one: the replacement, when loaded, answers instead.
engine::PatchPoint kDescribe{"PatchTest.Describe"};
// The replacement pointer is null while no loaded patch names this function. RunPatched gives an
// empty result when the Lua function raises or returns something that is no string, and control
// then falls through to the own body, so a caller gets a usable answer either way.
std::string Describe(int level, const std::string& name) {
    if (auto* r = kDescribe.replacement())
        if (auto result = engine::RunPatched<std::string>(*r, level, name)) return *result;
    return "own:" + name + ":" + std::to_string(level);
}

class HotPatchTest : public ::testing::Test {
protected:
    // Each test signs with a new key pair. The environment setup is cleared here because one test
    // installs a hook, and TearDown does not remove it.
    void SetUp() override {
        keys = patchfile::GenerateKeyPair();
        HotPatch::Instance().SetPublicKey(keys.publicKey);
        HotPatch::Instance().SetEnvironmentSetup({});
    }
    void TearDown() override {
        HotPatch::Instance().Unload();
        HotPatch::Instance().SetPublicKey(std::nullopt);
    }
    // Patches in these tests are published as patch version 7.
    static constexpr std::int64_t kVersion = 7;
    std::vector<std::uint8_t> Sign(std::vector<PatchChunk> chunks) { return patchfile::Write(kVersion, chunks, keys); }
    // An empty string means the patch was installed; otherwise the text is the reason for refusal.
    static std::string Load(const std::vector<std::uint8_t>& bytes) { return HotPatch::Instance().LoadBytes(bytes, kVersion); }

    // The private half is used only for signing in the tests; HotPatch is given just the public
    // half.
    patchfile::KeyPair keys;
};

// Doubling the level shows that the arguments reached Lua and were used: level 3 gives 6. In Lua *
// binds tighter than .., so the product is formed before the text is joined.
const char* kReplaceDescribe =
    "patch.replace('PatchTest.Describe', function(level, name) return 'patched:' .. name .. ':' .. level * 2 end)";

TEST_F(HotPatchTest, SignedPatchReplacesTheBodyUntilUnloaded) {
    EXPECT_EQ(Describe(3, "a"), "own:a:3");
    ASSERT_EQ(Load(Sign({{"fix.lua", kReplaceDescribe}})), "");
    EXPECT_EQ(Describe(3, "a"), "patched:a:6");
    EXPECT_EQ(HotPatch::Instance().ReplacedNames(), std::vector<std::string>{"PatchTest.Describe"});
    // The point is found by name and is the very object declared above, which is how a patch that
    // knows only the string reaches the C++ function.
    EXPECT_EQ(&PatchPoint::Get("PatchTest.Describe"), &kDescribe);
    HotPatch::Instance().Unload();
    EXPECT_EQ(Describe(3, "a"), "own:a:3");
}

TEST_F(HotPatchTest, RefusedPatchesLeaveThePreviousOneInstalled) {
    ASSERT_EQ(Load(Sign({{"fix.lua", kReplaceDescribe}})), "");

    auto good = Sign({{"other.lua", "patch.replace('PatchTest.Describe', function() return 'second' end)"}});
    // One flipped bit beyond the magic leaves the file recognisable as a patch, so the signature
    // has to catch it.
    auto tampered = good;
    tampered[20] ^= 1;
    auto otherKeys = patchfile::GenerateKeyPair();
    auto wrongKey = patchfile::Write(kVersion, {{"other.lua", "patch.replace('PatchTest.Describe', function() end)"}}, otherKeys);
    auto otherVersion = patchfile::Write(kVersion - 1, {{"other.lua", "patch.replace('PatchTest.Describe', function() end)"}}, keys);
    // Writing 7 over the 6 would satisfy the version comparison. The refusal shows that the
    // signature covers the version field too.
    auto versionRaised = otherVersion;
    versionRaised[8] = static_cast<std::uint8_t>(kVersion);  // the version field, after the magic
    auto firstLayout = good;
    firstLayout[7] = '1';
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
    // 200 bytes are enough to get past the length check, so this case fails on the magic, while
    // the empty one fails on length.
    std::vector<std::uint8_t> notAPatch(200, 'x');

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"a tampered byte", tampered, "signature does not match"},
        {"signed for another version", otherVersion, "patch signed for version 6, expected 7"},
        {"its signed version raised", versionRaised, "signature does not match"},
        {"the first layout, without a version", firstLayout, "bad magic"},
        {"signed with another key", wrongKey, "signature does not match"},
        {"cut short", truncated, "signature does not match"},
        {"not a patch", notAPatch, "bad magic"},
        {"empty", {}, "too short"},
        {"a syntax error", Sign({{"broken.lua", "patch.replace('PatchTest.Describe', function() return end end"}}),
         "broken.lua does not compile"},
        {"a chunk that raises", Sign({{"a.lua", "patch.replace('PatchTest.Describe', function() return 'x' end)"},
                                      {"b.lua", "error('boom')"}}),
         "chunk b.lua failed: "},
        {"a name that is no method", Sign({{"c.lua", "patch.replace('Describe', function() end)"}}),
         "not a dotted method name"},
        {"a replacement that is no function", Sign({{"d.lua", "patch.replace('PatchTest.Describe', 42)"}}),
         "chunk d.lua failed"},
    };
    // The cases run on top of the patch loaded first, so 'patched:z:2' proves it survived. The
    // chunk that raises matters most: a.lua has already registered a replacement returning 'x'
    // when b.lua fails, and none of it may remain. Installing chunk by chunk into the live state
    // would break this.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason = Load(c.bytes);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(Describe(1, "z"), "patched:z:2");
    }
}

TEST_F(HotPatchTest, WithoutATrustedKeyEveryPatchIsRefused) {
    auto bytes = Sign({{"fix.lua", kReplaceDescribe}});
    // The bytes carry a good signature, so the missing key alone causes the refusal: no key means
    // no patches, not unchecked ones.
    HotPatch::Instance().SetPublicKey(std::nullopt);
    EXPECT_EQ(Load(bytes), "no trusted patch key is configured");
    EXPECT_EQ(Describe(1, "k"), "own:k:1");
}

TEST_F(HotPatchTest, AReplacementThatRaisesFallsBackToTheOwnBody) {
    kelvo::test::LogCapture log;
    log.Expect("patch replacement of PatchTest.Describe failed");
    ASSERT_EQ(Load(Sign({{"fix.lua",
                                                    "local function inner() error('no such level') end\n"
                                                    "patch.replace('PatchTest.Describe', function() inner() end)"}})),
              "");
    // The error stays inside the call: it is logged, and the caller receives the own body's result
    // for level 2.
    EXPECT_EQ(Describe(2, "b"), "own:b:2");
    EXPECT_EQ(log.Count("no such level"), 1);
    // The traceback names the patch's own chunk.
    EXPECT_EQ(log.Count("fix.lua:1"), 1) << log.Dump();

    // A result of the wrong type is a failure too.
    ASSERT_EQ(Load(Sign({{"fix.lua", "patch.replace('PatchTest.Describe', function() return {} end)"}})),
              "");
    EXPECT_EQ(Describe(2, "b"), "own:b:2");
}

TEST_F(HotPatchTest, AReplacementMayUnloadThePatchWhileItRuns) {
    // Set before Load, because the function has to exist in the environment the patch is loaded
    // into.
    HotPatch::Instance().SetEnvironmentSetup([](engine::LuaEnv& env) {
        env.Function("Host.UnloadPatch", [] { HotPatch::Instance().Unload(); });
    });
    ASSERT_EQ(Load(Sign({{"fix.lua",
                                                    "patch.replace('PatchTest.Describe', function(level, name)\n"
                                                    "  Host.UnloadPatch()\n"
                                                    "  collectgarbage()\n"
                                                    "  return 'last:' .. name end)"}})),
              "");
    // The running function must outlive the unload it triggers. The forced collection would free
    // it, or the name it still needs, if nothing held them until the call returned.
    EXPECT_EQ(Describe(1, "q"), "last:q");
    EXPECT_FALSE(HotPatch::Instance().IsLoaded());
    EXPECT_EQ(Describe(1, "q"), "own:q:1");
}

TEST_F(HotPatchTest, LoadFileRefusesMissingPathsAndDirectories) {
    kelvo::test::TempDir dir;
    EXPECT_NE(HotPatch::Instance().LoadFile(dir / "none.bytes", kVersion).find("not found"), std::string::npos);
    EXPECT_NE(HotPatch::Instance().LoadFile(dir.path(), kVersion).find("not a file"), std::string::npos);
    auto bytes = Sign({{"fix.lua", kReplaceDescribe}});
    // Built from a range, so zero bytes inside the signed data do not cut the string short.
    std::string path = dir.Write("p.bytes", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(HotPatch::Instance().LoadFile(path, kVersion), "");
    EXPECT_EQ(Describe(5, "f"), "patched:f:10");
}

TEST(PatchFile, KeysRoundTripThroughHexAndRejectBadText) {
    auto keys = patchfile::GenerateKeyPair();
    auto hex = patchfile::ToHex(keys.publicKey);
    // A key of 32 bytes at two digits each.
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(patchfile::KeyFromHex(hex), keys.publicKey);
    EXPECT_EQ(patchfile::PublicKeyOf(keys.privateKey), keys.publicKey);
    // The first text is one digit short; the second has the right length but ends in a character
    // that is no hex digit.
    EXPECT_FALSE(patchfile::KeyFromHex(hex.substr(1)));
    EXPECT_FALSE(patchfile::KeyFromHex(std::string(63, 'a') + "g"));
}

TEST(PatchFile, VersionAndChunksComeBackInOrderAndByteExact) {
    auto keys = patchfile::GenerateKeyPair();
    // The embedded zero needs the explicit length 3, or the source would end after 'x'. The empty
    // source checks that a chunk without content is kept and not dropped.
    std::vector<PatchChunk> chunks = {{"a.lua", "return 1"}, {"b/c.lua", std::string("x\0y", 3)}, {"empty.lua", ""}};
    // 4000000000 lies above the signed 32-bit maximum of 2147483647, so a version narrowed to that
    // type would come back changed.
    auto bytes = patchfile::Write(4000000000u, chunks, keys);
    std::string error;
    auto read = patchfile::Read(bytes, keys.publicKey, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->version, 4000000000u);
    ASSERT_EQ(read->chunks.size(), 3u);
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(read->chunks[i].name, chunks[i].name);
        EXPECT_EQ(read->chunks[i].source, chunks[i].source);
    }
}

}  // namespace

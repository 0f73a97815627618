// A signed script patch in the running client: its environment carries the client bindings (the
// Lua host equips it), and a replacement of a bound framework method answers the Lua game.
#include "tests/client/luahost/LuaHostFixture.h"

#include "client/util/Utility.h"
#include "engine/patch/HotPatch.h"

namespace kelvo::test {
namespace {

namespace patchfile = engine::patchfile;
using engine::HotPatch;

class PatchEnvironment : public LuaHostTest {
protected:
    PatchEnvironment() {
        keys = patchfile::GenerateKeyPair();
        HotPatch::Instance().SetPublicKey(keys.publicKey);
        EXPECT_TRUE(StartHost());
    }
    ~PatchEnvironment() override {
        HotPatch::Instance().Unload();
        HotPatch::Instance().SetPublicKey(std::nullopt);
    }
    std::string Text(const std::string& code) {
        engine::LuaValue value = Run(code);
        const std::string* text = value.AsString();
        return text ? *text : "<not a string>";
    }
    patchfile::KeyPair keys;
};

TEST_F(PatchEnvironment, ReplacementOfABoundFrameworkMethodAnswersTheGameAndUsesTheBindings) {
    const std::string own = Utility::GetMD5Hash("abc");
    EXPECT_EQ(Text("return Utility.GetMD5Hash('abc')"), own);
    // The replacement reaches the framework through the bindings of its own environment.
    const std::string source = R"(
        patch.replace('Utility.GetMD5Hash', function(text) return 'fixed:' .. Utility.ShaderPack .. ':' .. text end)
    )";
    ASSERT_EQ(HotPatch::Instance().LoadBytes(patchfile::Write(1, {{"fix.lua", source}}, keys), 1), "");
    EXPECT_EQ(Text("return Utility.GetMD5Hash('abc')"), std::string("fixed:") + Utility::ShaderPack + ":abc");
    HotPatch::Instance().Unload();
    EXPECT_EQ(Text("return Utility.GetMD5Hash('abc')"), own);
}

}  // namespace
}  // namespace kelvo::test

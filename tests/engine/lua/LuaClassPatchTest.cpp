// Bound methods and static functions ask their patch point "Class.Method" before the C++ body:
// a loaded replacement answers Lua callers (and C++ callers of bodies that ask the same point),
// a raising one falls back to the body, unloading restores it.
#include <gtest/gtest.h>

#include <string>

#include "engine/patch/HotPatch.h"
#include "engine/patch/PatchCall.h"
#include "tests/engine/lua/LuaEnvFixture.h"

namespace {

namespace patchfile = engine::patchfile;
using engine::HotPatch;

struct Counter {
    int value = 0;
    std::string name = "c";

    // The C++ body asks the same point as the binding, so C++ callers see a replacement too.
    int Add(int amount) {
        static engine::PatchPoint& point = engine::PatchPoint::Get("PatchedCounter.Add");
        if (auto* r = point.replacement())
            if (auto result = engine::RunPatched<int>(*r, this, amount)) return *result;
        value += amount;
        return value;
    }
    std::string Describe(const std::string& prefix) const { return prefix + name; }
    static int Twice(int x) { return 2 * x; }
};

void Register(engine::LuaEnv& env) {
    env.Class<Counter>("PatchedCounter")
        .Constructor<>()
        .Property("value", &Counter::value)
        .Method("Add", &Counter::Add)
        .Method("Describe", &Counter::Describe)
        .Static("Twice", &Counter::Twice);
}

class LuaClassPatch : public kelvo::test::LuaEnvFixture {
protected:
    LuaClassPatch() {
        keys = patchfile::GenerateKeyPair();
        HotPatch::Instance().SetPublicKey(keys.publicKey);
        // The patch's own environment knows the class too, so the receiver arrives with its members.
        HotPatch::Instance().SetEnvironmentSetup(Register);
        Register(*env);
    }
    ~LuaClassPatch() override {
        HotPatch::Instance().Unload();
        HotPatch::Instance().SetEnvironmentSetup({});
        HotPatch::Instance().SetPublicKey(std::nullopt);
    }
    std::string Load(const std::string& source) {
        return HotPatch::Instance().LoadBytes(patchfile::Write(1, {{"fix.lua", source}}, keys), 1);
    }
    patchfile::KeyPair keys;
};

TEST_F(LuaClassPatch, ReplacementAnswersLuaAndCppCallersUntilUnloaded) {
    ASSERT_EQ(Run("c = PatchedCounter(); eq(c:Add(2), 2); eq(PatchedCounter.Twice(4), 8); eq(c:Describe('#'), '#c')"), "");
    ASSERT_EQ(Load(R"(
        patch.replace('PatchedCounter.Add', function(self, amount) self.value = self.value + 10 * amount; return -self.value end)
        patch.replace('PatchedCounter.Twice', function(x) return 3 * x end)
        patch.replace('PatchedCounter.Describe', function(self, prefix) return prefix .. 'patched' end)
    )"),
              "");
    EXPECT_EQ(Run("eq(c:Add(1), -12); eq(c.value, 12); eq(PatchedCounter.Twice(4), 12); eq(c:Describe('#'), '#patched')"), "");

    // A C++ caller of the same method gets the replacement as well.
    Counter native;
    EXPECT_EQ(native.Add(3), -30);
    EXPECT_EQ(native.value, 30);

    HotPatch::Instance().Unload();
    EXPECT_EQ(Run("eq(c:Add(1), 13); eq(PatchedCounter.Twice(4), 8)"), "");
    EXPECT_EQ(native.Add(3), 33);
}

TEST_F(LuaClassPatch, RaisingReplacementOrUnconvertibleResultRunsTheBody) {
    log.Expect("patch replacement of PatchedCounter.Twice failed");
    log.Expect("patch replacement of PatchedCounter.Describe failed");
    ASSERT_EQ(Load(R"(
        patch.replace('PatchedCounter.Twice', function(x) error('bad fix ' .. x) end)
        patch.replace('PatchedCounter.Describe', function() return {} end)
    )"),
              "");
    EXPECT_EQ(Run("eq(PatchedCounter.Twice(5), 10); c = PatchedCounter(); eq(c:Describe('>'), '>c')"), "");
    EXPECT_EQ(log.Count("bad fix 5"), 1) << log.Dump();
    EXPECT_EQ(log.Count("patch replacement of PatchedCounter.Describe failed"), 1);
}

TEST_F(LuaClassPatch, PropertiesAndPlainCallbacksAreNotPatchPoints) {
    ASSERT_EQ(Load("patch.replace('PatchedCounter.value', function() return 99 end)"), "");
    EXPECT_EQ(Run("c = PatchedCounter(); c.value = 4; eq(c.value, 4)"), "");
    bool found = false;
    for (engine::PatchPoint* point : engine::PatchPoint::All()) found |= point->name() == "PatchedCounter.Add";
    EXPECT_TRUE(found) << "bound methods make their points at registration";
}

}  // namespace

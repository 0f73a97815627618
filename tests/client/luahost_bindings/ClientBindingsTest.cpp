// What RegisterClientBindings gives Lua as a whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/luahost_bindings/BindingsFixture.h"

using namespace kelvo;

namespace {

using ClientBindingsTest = kelvo::test::BindingsTest;

// Every class registered is reachable from Lua by the name it was registered under: a later
// registration must not hide an earlier one, as "Localization" once hid "Localization.Accessor".
TEST_F(ClientBindingsTest, EveryRegisteredClassIsReachableFromLuaByItsName) {
    EXPECT_EQ(env->UnreachableClasses(), std::vector<std::string>{});
    EXPECT_EQ(Run(R"LUA(
        eq(type(Localization.Accessor), "table", "Localization.Accessor")
        eq(getmetatable(Localization.instance) ~= nil, true, "the accessor instance is bound")
        eq(type(LanguageConfig.LanguageInfo), "table", "LanguageConfig.LanguageInfo")
        eq(Localization.Get("no such key"), "no such key", "Localization itself still works")
    )LUA"),
              "");
}

}  // namespace

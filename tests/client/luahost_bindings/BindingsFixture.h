#pragma once
// A player on the manual clock (inline async mode) and a Lua environment with every client binding,
// plus two Lua helpers: eq(got, want, what) compares value and number subtype, and
// fails(fragment, f, ...) expects f(...) to raise an error containing fragment.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/lua/LuaEnv.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace kelvo::test {

class BindingsTest : public ::testing::Test {
protected:
    BindingsTest();
    ~BindingsTest() override;

    // "" when the chunk ran, else its error text with traceback.
    std::string Run(const std::string& code);
    // Values in the Lua registry table: the references C++ holds into Lua among them.
    int RegistryEntries();

    LogCapture log;
    TestPlayer player{engine::AsyncMode::Inline};
    std::unique_ptr<engine::LuaEnv> env;
};

}  // namespace kelvo::test

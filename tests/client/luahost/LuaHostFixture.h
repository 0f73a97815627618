#pragma once
// Shared set-up of the Lua host tests: a player on the manual clock (inline async mode), a log
// capture, script packs written into a temporary base directory, and the host started the way the
// game manager starts it (its routine on a host component, run until ready).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/luahost/XLuaManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

namespace kelvo::test {

class LuaHostTest : public ::testing::Test {
protected:
    LuaHostTest();
    ~LuaHostTest() override;

    // Writes lua/<folder lower-cased>.qpak with (asset name, Lua source) entries.
    void WriteScripts(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& scripts);
    // Starts the host's routine on a host component; it runs up to its first wait.
    void BeginStart();
    // Starts the host and runs frames until it is ready; false when it never got ready.
    bool StartHost();
    // Runs a chunk that must succeed and returns its first result (nil when it has none).
    engine::LuaValue Run(const std::string& code);
    // Runs a chunk that must fail and returns its error message.
    std::string RunFailing(const std::string& code);

    FreshUpdateStore updateStore;
    LogCapture log;
    TempDir dir;
    TestPlayer player;
};

}  // namespace kelvo::test

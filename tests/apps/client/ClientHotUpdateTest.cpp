// kelvo-client with the hot update switched on, against kelvo-devserver serving the demo package
// as the resource server: the update runs through the facade, the manifest is reloaded and the Lua
// game starts; a second run over the same writable directory finds nothing new.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/updatefiles/Versions.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

namespace {

using ClientRun = kelvo::test::CommandRun;
using kelvo::test::BinDir;

// One client run; the resource server serves the demo package under the platform's directory,
// which the client asks for in the two-slash form.
ClientRun RunClient(const kelvo::test::TempDir& dir) {
    const std::string bin = BinDir();
    const std::string package = bin + "/../demo/package";
    const std::string work = dir.path().string();
    const std::string script = R"(set -e
work=")" + work + R"("; bin=")" + bin + R"("; package=")" + package + R"("; source=")" + kelvo::test::SourceDir().string() + R"("
mkdir -p "$work/serve"; ln -sfn "$package" "$work/serve/Android"; rm -f "$work/port"
"$bin/kelvo-devserver" --root "$work/serve" --port 0 --port-file "$work/port" --center-answer "$work/center.json" > "$work/devserver.log" 2>&1 &
server=$!; trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
echo '{"cdn_url":"http:\/\/127.0.0.1:'$port'\/","upload_url":"","is_ts":0,"lack_builtin_type":0,"max_download_thread":4,"openBugly":0}' > "$work/center.json"
echo '{"centerServerUrl":"http://127.0.0.1:'$port'","centerServerType":3,"resServerType":3,"checkVersion":true,"initGameRes":false,"version":"1.0.0","channel":"nosdk","package":7}' > "$work/boot.json"
set +e
SDL_AUDIODRIVER=dummy "$bin/kelvo-client" --platform Android --package "$package" --data "$work/data" --boot "$work/boot.json" --headless --script "$source/demo/scripts/boot.txt" --quit-after-seconds 30 2>&1
code=$?
cat "$work/devserver.log"
exit $code
)";
    dir.Write("run.sh", script);
    return kelvo::test::RunCommand("bash '" + work + "/run.sh'");
}

bool Has(const ClientRun& run, const std::string& fragment) { return run.output.find(fragment) != std::string::npos; }

}  // namespace

TEST(ClientHotUpdate, FirstRunAdoptsThePackageListThenTheGameRunsAndALaterRunFindsNothingNew) {
    kelvo::test::TempDir dir;
    ClientRun first = RunClient(dir);
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_TRUE(Has(first, "GET /Android//version")) << first.output;
    EXPECT_TRUE(Has(first, "服务器res版本号:5")) << first.output;
    EXPECT_TRUE(Has(first, "更新完成，销毁updatewindow")) << first.output;
    EXPECT_TRUE(Has(first, "script: the title screen is up")) << first.output;
    EXPECT_FALSE(Has(first, "this build carries no hot update")) << first.output;
    // The manifest reload before entering the game drops the script packs; the language
    // configuration is still read from them afterwards.
    EXPECT_FALSE(Has(first, "[Error]")) << first.output;
    const std::string data = dir.path().string() + "/data/";
    kelvo::VersionInfo local = kelvo::Versions::GetVersionInfo(data, false);
    EXPECT_EQ(local.Get("dll"), 1) << "the package's patch version is recorded";
    EXPECT_EQ(kelvo::test::TempDir::Read(data + "ver"), kelvo::test::TempDir::Read(BinDir() + "/../demo/package/ver"));

    ClientRun later = RunClient(dir);
    EXPECT_EQ(later.exitCode, 0) << later.output;
    EXPECT_TRUE(Has(later, "script: the title screen is up")) << later.output;
    EXPECT_FALSE(Has(later, "[Error]")) << later.output;
    EXPECT_FALSE(Has(later, "GET /Android//ver ")) << "nothing new: the server's list is not fetched\n" << later.output;
}

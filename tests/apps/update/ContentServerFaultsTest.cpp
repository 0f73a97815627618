// The hot update against a content server that is broken or hostile rather than merely flaky:
// requests accepted and never answered, a TLS port that never completes its handshake, bodies far
// larger than the file could be, server versions that do not parse, script patches that are
// refused, sent without a length or signed for another version. Every run is the real kelvo-client
// against kelvo-devserver's scripted faults; what the player sees is read from its box lines.
#include "tests/apps/update/UpdateCampaign.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <rapidjson/document.h>

#include "client/update/Versions.h"
#include "tests/support/Command.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

int Count(const std::string& text, const std::string& fragment) {
    int n = 0;
    for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
    return n;
}

// The peak resident size of a running process, in bytes (0 once it is gone).
int64_t PeakRss(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

const std::string kVersionBox = "message box: update | server version failed | retry | quit";
const std::string kListBox = "message box: update | list failed: ";
const std::string kDownloadBox = "message box: update | download failed | go on | quit";

class ContentServerFaults : public UpdateCampaign {
protected:
    // Versions 1 (the package) and 2 (the server) with a few small packs; the dev server with an
    // empty faults plan as the content server; a settings file with short time-outs.
    void SetUp() override {
        Publish(3, 4096);
        if (HasFatalFailure()) return;
        SetFaults("{}");
        server = std::make_unique<DevServerProcess>(serverRoot, std::vector<std::string>{"--faults", (dir / "faults.json").string(), "--game-port", "-1"},
                                                    dir / "devserver");
        ASSERT_NE(server->port(), 0) << server->log();
        StartCenter(server->Url("/"));
        WriteSettings(R"("connectTimeout": 1, "lowSpeedTime": 1)");
    }

    void SetFaults(const std::string& json) {
        dir.Write("faults.json.new", json);
        fs::rename(dir / "faults.json.new", dir / "faults.json");
    }
    void WriteSettings(const std::string& update, const std::string& publicKey = "") {
        std::string text = "{\"update\": {" + update + "}";
        if (!publicKey.empty()) text += ", \"patch\": {\"publicKey\": \"" + publicKey + "\"}";
        dir.Write("settings.json", text + "}");
    }
    // One client run over the writable directory "data". With `mendAfter`, the faults are cleared as
    // soon as that text shows in the output (the player answers the box a second later).
    ClientRun Run(ClientOptions options, const std::string& mendAfter = "") {
        options.settingsFile = (dir / "settings.json").string();
        bool mended = false;
        auto watch = options.watch;
        options.watch = [&, watch](const std::string& output, pid_t pid) {
            peakRss = std::max(peakRss, PeakRss(pid));
            if (!mendAfter.empty() && !mended && Has(output, mendAfter)) {
                SetFaults("{}");
                mended = true;
            }
            if (watch) watch(output, pid);
        };
        if (!mendAfter.empty()) options.answerDelay = 1.0;
        peakRss = 0;
        return RunClient(dir / "data", options);
    }
    // A run that stops where the player would look at a box left waiting.
    ClientOptions StopAtBox(const std::string& box, int answered = 0) {
        ClientOptions options;
        options.answerCount = answered;
        options.killWhen = [box](const std::string& output) {
            const auto at = output.find(box);
            return at != std::string::npos && output.find("(waiting for an answer)", at) != std::string::npos;
        };
        return options;
    }
    int LocalVersion(const std::string& key) { return Versions::GetVersionInfo((dir / "data").string() + "/", false).Get(key); }
    // The server's "version" with `dll` as its script-patch version.
    void AnnounceDll(int dll) {
        std::string text = TempDir::Read(serverDir / "version"), out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("dll=", 0) != 0) out += line + "\n";
        dir.Write(fs::relative(serverDir / "version", dir.path()).string(), out + "dll=" + std::to_string(dll) + "\n");
    }

    std::unique_ptr<DevServerProcess> server;
    int64_t peakRss = 0;
};

// ---------------------------------------------------------------- time-outs

TEST_F(ContentServerFaults, AFetchThatIsNeverAnsweredEndsInItsRetryBoxAndTheRetryCompletesOnceTheServerAnswers) {
    struct Case {
        const char* path;
        std::string box;
    } cases[] = {{"Android/version", kVersionBox}, {"Android/ver", kListBox + "Request timeout | retry | quit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove_all(dir / "data");
        SetFaults(std::string(R"({"hang": [")") + c.path + "\"]}");
        ClientRun run = Run({}, c.box);
        EXPECT_TRUE(Has(run.output, c.box)) << run.output;
        ExpectEnteredOnTheNewVersion(run);
        ExpectConverged(dir / "data");
    }
}

TEST_F(ContentServerFaults, ATlsPortThatNeverCompletesItsHandshakeEndsInTheConnectTimeOutsBox) {
    // A listening socket nobody accepts on: the kernel completes the TCP handshake, the client's
    // TLS greeting waits in the queue unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    StartCenter("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    // A long low-speed time-out: only the connect time-out can end this fetch.
    WriteSettings(R"("connectTimeout": 1, "lowSpeedTime": 600)");
    ClientRun run = Run(StopAtBox(kVersionBox));
    ::close(listener);
    EXPECT_TRUE(run.killed) << run.output;
    EXPECT_TRUE(Has(run.output, "Request timeout: https://127.0.0.1:")) << run.output;
    EXPECT_LT(run.seconds, 20) << run.output;
}

TEST_F(ContentServerFaults, APackThatIsNeverAnsweredIsRestartedFourTimesThenTheDownloadFailedBoxAsks) {
    // The low-speed time-out is out of reach, so only the scheduler's stall restart acts: each one
    // counts as a failed attempt of the pack.
    WriteSettings(R"("connectTimeout": 1, "lowSpeedTime": 600)");
    SetFaults(R"({"hang": ["Android/packs/p001.qpak"]})");
    ClientRun run = Run(StopAtBox(kDownloadBox, 1));
    EXPECT_TRUE(run.killed) << "no download-failed box\n" << run.output;
    EXPECT_EQ(Count(server->log(), "fault: hang GET /Android//packs/p001.qpak"), 5) << server->log();
    EXPECT_NE(LocalVersion("res"), 2);
    ExpectNothingCorruptAdopted(dir / "data");
}

// ---------------------------------------------------------------- size bounds

TEST_F(ContentServerFaults, A500MegabyteVersionOrListIsCutOffWithoutFillingMemory) {
    struct Case {
        const char* name;
        std::string faults;
        std::string box;
    } cases[] = {
        {"version with its length", R"({"huge": {"path": "Android/version", "bytes": 500000000}})", kVersionBox},
        {"version chunked", R"({"huge": {"path": "Android/version", "bytes": 500000000, "chunked": true}})", kVersionBox},
        {"list with its length", R"({"huge": {"path": "Android/ver", "bytes": 500000000, "prefix": true}})", kListBox},
        {"list chunked", R"({"huge": {"path": "Android/ver", "bytes": 500000000, "prefix": true, "chunked": true}})", kListBox},
    };
    // The same client stopped at the same box by a short unreadable version: what this build
    // (sanitisers make it larger) holds anyway. A huge body may add little to it.
    SetFaults(R"({"answer": {"Android/version": {"text": "<html>busy</html>", "gzip": false}}})");
    ClientRun baseline = Run(StopAtBox(kVersionBox));
    ASSERT_TRUE(baseline.killed) << baseline.output;
    const int64_t baselineRss = peakRss;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "data");
        SetFaults(c.faults);
        const std::size_t logStart = server->log().size();
        ClientRun run = Run(StopAtBox(c.box));
        EXPECT_TRUE(run.killed) << run.output;
        EXPECT_TRUE(Has(run.output, c.box)) << run.output;
        EXPECT_FALSE(Has(run.output, "[campaign] game entered"));
        EXPECT_LT(peakRss, baselineRss + (100ll << 20)) << "baseline " << (baselineRss >> 20) << " MiB";
        // The server stops sending once the client has cut the transfer off: far short of the body.
        // It logs that when its write fails, which may come a moment after the client is gone
        // (bounded wait for that line).
        std::string log = server->log().substr(logStart);
        for (int i = 0; i < 100 && log.find(" ended after ") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            log = server->log().substr(logStart);
        }
        const auto ended = log.find(" ended after ");
        ASSERT_NE(ended, std::string::npos) << log;
        const long long sent = std::stoll(log.substr(ended + 13));
        EXPECT_LT(sent, 64ll << 20) << log;
        std::printf("%s: box after %.2f s, client peak RSS %lld MiB, server sent %lld of 500000000 bytes\n", c.name, run.seconds,
                    static_cast<long long>(peakRss >> 20), sent);
    }
}

// ---------------------------------------------------------------- the server's version

TEST_F(ContentServerFaults, AServerVersionThatDoesNotParseOrIsAbsurdGetsTheRetryBox) {
    struct Case {
        const char* name;
        std::string text;
        bool gzip;
    } cases[] = {
        {"an HTML page", "<!DOCTYPE html>\n<html><body>503 Service Temporarily Unavailable</body></html>\n", false},
        {"a word for a number", "res=six\ndll=0\n", false},
        {"a number beyond 32 bits", "res=99999999999\ndll=0\n", false},
        {"a gzip body", "res=2\ndll=0\napkFlag=0\napk0=1\n", true},
        {"a number above the bound", "res=2147483647\ndll=0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "data");
        std::string quoted = "\"";
        for (char ch : c.text) quoted += ch == '\n' ? std::string("\\n") : ch == '"' ? std::string("\\\"") : std::string(1, ch);
        SetFaults(R"({"answer": {"Android/version": {"text": )" + quoted + "\", \"gzip\": " + (c.gzip ? "true" : "false") + "}}}");
        ClientRun run = Run({}, kVersionBox);
        EXPECT_TRUE(Has(run.output, kVersionBox)) << run.output;
        // Retried once the server is mended: the real version is then adopted.
        ExpectEnteredOnTheNewVersion(run);
        ExpectConverged(dir / "data");
    }
}

// ---------------------------------------------------------------- the script patch

class ScriptPatchFaults : public ContentServerFaults {
protected:
    void SetUp() override {
        ContentServerFaults::SetUp();
        if (HasFatalFailure()) return;
        CommandRun keygen = RunCommand(BinDir() + "/kelvo-content keygen --out " + (dir / "publisher.key").string());
        ASSERT_EQ(keygen.exitCode, 0) << keygen.output;
        rapidjson::Document printed;
        printed.Parse(keygen.output.c_str());
        ASSERT_TRUE(printed.IsObject() && printed.HasMember("publicKey")) << keygen.output;
        WriteSettings(R"("connectTimeout": 1, "lowSpeedTime": 1)", printed["publicKey"].GetString());
    }
    // A signed patch for script-patch version `dll` whose replacement returns `marker`.
    std::string BuildPatch(int dll, int marker) {
        const std::string source = "patch" + std::to_string(dll) + "-" + std::to_string(marker);
        dir.Write(source + "/fix.lua", "patch.replace('PatchFixture.Marker', function() return " + std::to_string(marker) + " end)\n");
        const fs::path out = dir / (source + ".bytes");
        CommandRun built = RunCommand(BinDir() + "/kelvo-content build-patch --source " + (dir / source).string() + " --key " +
                                      (dir / "publisher.key").string() + " --dll " + std::to_string(dll) + " --out " + out.string());
        EXPECT_EQ(built.exitCode, 0) << built.output;
        return TempDir::Read(out);
    }
    void Serve(const std::string& patch) { dir.Write(fs::relative(serverDir / Versions::PatchFile, dir.path()).string(), patch); }
    std::string LocalPatch() { return TempDir::Read(dir / "data" / Versions::PatchFile); }

    // A first run that takes patch version 1 from the server.
    void TakeTheFirstPatch() {
        good = BuildPatch(1, 1);
        Serve(good);
        AnnounceDll(1);
        ClientRun run = Run({});
        ExpectEnteredOnTheNewVersion(run);
        ASSERT_EQ(LocalVersion("dll"), 1) << run.output;
        ASSERT_EQ(LocalPatch(), good);
        EXPECT_TRUE(Has(run.output, "script patch loaded: version 1")) << run.output;
    }
    std::string good;
};

TEST_F(ScriptPatchFaults, ARefusedPatchLeavesThePatchInPlaceAndItsVersionRecorded) {
    ASSERT_NO_FATAL_FAILURE(TakeTheFirstPatch());
    struct Case {
        const char* name;
        std::function<std::string()> patch;
        const char* reason;
    } cases[] = {
        {"a changed byte",
         [&] {
             std::string bytes = BuildPatch(2, 2);
             bytes[bytes.size() / 2] ^= 0x01;
             return bytes;
         },
         "signature does not match the trusted key"},
        {"an older patch signed for version 1, announced as 2", [&] { return good; }, "patch signed for version 1, expected 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.patch());
        AnnounceDll(2);
        ClientRun run = Run({});
        ExpectEnteredOnTheNewVersion(run);
        EXPECT_TRUE(Has(run.output, std::string("Patch file error!!! ") + c.reason)) << run.output;
        EXPECT_EQ(LocalVersion("dll"), 1);
        EXPECT_EQ(LocalPatch(), good) << "the refused patch replaced the one in place";
        // The patch in place still runs, on this start and the next one.
        EXPECT_TRUE(Has(run.output, "script patch loaded: version 1")) << run.output;
    }
}

TEST_F(ScriptPatchFaults, APatchSentWithoutALengthIsTakenAtTheLengthThatArrived) {
    const std::string patch = BuildPatch(1, 7);
    Serve(patch);
    AnnounceDll(1);
    SetFaults(R"({"chunked": ["Android/Assembly-Zentra.patch.bytes"]})");
    ClientRun run = Run({});
    ExpectEnteredOnTheNewVersion(run);
    EXPECT_TRUE(Has(server->log(), "fault: chunked GET /Android//Assembly-Zentra.patch.bytes")) << server->log();
    EXPECT_EQ(LocalVersion("dll"), 1) << run.output;
    EXPECT_EQ(LocalPatch(), patch);
    EXPECT_TRUE(Has(run.output, "script patch loaded: version 1")) << run.output;
}

TEST_F(ScriptPatchFaults, APatchThatIsNeverAnsweredEndsInTheDownloadFailedBoxAfterFiveAttempts) {
    ASSERT_NO_FATAL_FAILURE(TakeTheFirstPatch());
    Serve(BuildPatch(2, 2));
    AnnounceDll(2);
    SetFaults(R"({"hang": ["Android/Assembly-Zentra.patch.bytes"]})");
    ClientRun run = Run(StopAtBox(kDownloadBox));
    EXPECT_TRUE(run.killed) << run.output;
    EXPECT_EQ(Count(server->log(), "fault: hang GET /Android//Assembly-Zentra.patch.bytes"), 5) << server->log();
    EXPECT_EQ(LocalVersion("dll"), 1);
    EXPECT_EQ(LocalPatch(), good);
}

}  // namespace
}  // namespace kelvo::test

/*
 * Drives the real client from version 1, shipped as its package, to version 2 on a local server,
 * and checks what a run leaves on disk. The order matters: Publish builds both versions and fills
 * v1Crc, updated, updateBytes and largestFile, which later checks read; a content server is
 * started on serverRoot; StartCenter writes the boot.json that RunClient hands to the client.
 * RunClient forks the client, gathers its output through a pipe and may kill it on a timer or on a
 * condition. The kill campaign restarts a killed client on the same data directory and bounds what
 * is fetched twice, while the fault campaign plays server faults during one run.
 */
#include "tests/apps/update/UpdateCampaign.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/VFile.h"
#include "client/updatefiles/Versions.h"
#include "tests/support/Command.h"
#include "tests/support/NginxServer.h"

extern char** environ;

namespace kelvo::test {

namespace fs = std::filesystem;

namespace {

std::string Crc(const std::string& bytes) { return HashUtility::GetCRC32Hash(std::string_view(bytes)); }

// Record 0 is included; the loops that check files one by one skip it by starting at index 1.
std::vector<VFile> ListAt(const fs::path& ver) { return ResourceList::Parse(TempDir::Read(ver)).records; }

// Splits each line of "downloaded" at its first comma into name and CRC. A line without a comma is
// ignored, and when a name occurs twice the later line wins.
std::map<std::string, std::string> DownloadedList(const fs::path& data) {
    std::map<std::string, std::string> downloaded;
    std::istringstream lines(TempDir::Read(data / "downloaded"));
    for (std::string line; std::getline(lines, line);)
        if (auto comma = line.find(','); comma != std::string::npos) downloaded[line.substr(0, comma)] = line.substr(comma + 1);
    return downloaded;
}

// Takes a directory or a single file. The parent is made first because fs::copy does not create
// missing parent directories.
void Copy(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

}  // namespace

// ---------------------------------------------------------------- content

void UpdateCampaign::WriteSource(int version, int packs, std::size_t packSize) {
    // Writes the complete source tree of one version, dir/v<version>, with the layout.json that
    // kelvo-content publishes from. What differs between versions is decided by changedPacks,
    // changedNote and newExtraPack, so a test sets these before it calls Publish.
    const fs::path source = dir / ("v" + std::to_string(version));
    const fs::path own = SourceDir() / "tests/apps/update/content";
    const fs::path demo = SourceDir() / "demo/content";
    Copy(own / "Lua", source / "Lua");
    Copy(own / "Config", source / "Config");
    Copy(demo / "Assets/UI/Kasto", source / "Assets/UI/Kasto");
    Copy(demo / "Assets/UI/Material", source / "Assets/UI/Material");
    Copy(demo / "Extra/ui_dl_bg_01.jpg", source / "Extra/ui_dl_bg_01.jpg");
    // The campaigns' texts are ASCII: a small Latin font when the system has one, else the font the
    // build put into the demo's source (with Chinese glyphs, 5 MB). Linked, not copied.
    const fs::path latin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const fs::path font = fs::exists(latin) ? latin : fs::path(BinDir()) / "../demo/source/Assets/UI/Fonts/update.ttf";
    fs::create_directories(source / "Assets/UI/Fonts");
    // A hard link cannot cross file systems; the error code keeps that from throwing, and the font
    // is copied instead. Link and copy both fail if the target exists, so a version's tree is
    // written once per test directory.
    std::error_code ec;
    fs::create_hard_link(font, source / "Assets/UI/Fonts/update.ttf", ec);
    if (ec) fs::copy_file(font, source / "Assets/UI/Fonts/update.ttf");

    // Version 1 seeds this generator with 2027, the same seed as `unchanged`, so any later version
    // can reproduce version 1's bytes from the second generator. Fixed seeds also make the content
    // the same in every test run.
    std::mt19937_64 random(2026 + static_cast<unsigned>(version));
    std::mt19937_64 unchanged(2026 + 1);  // the bytes version 1 gave a pack
    std::string layout = R"({"packs": [
    {"name": "lua/game.qpak", "sources": ["Lua/Game"], "naming": "module"},
    {"name": "lua/core.qpak", "sources": ["Lua/Core"], "naming": "module"},
    {"name": "lua/config.qpak", "sources": ["Lua/Config"], "naming": "module"},
    {"name": "assets/ui/material.qpak", "sources": ["Assets/UI/Material"], "manifest": "art"},
    {"name": "ui/update.qpak", "sources": ["Assets/UI/Kasto", "Assets/UI/Fonts"]})";
    for (int i = 0; i < packs; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d", i);
        // Sizes grow by one byte per pack: with a packSize of 4096, p000 has 4096 bytes of data
        // and p004 has 4100. Version 1 must have used the same packs and packSize, or the
        // `unchanged` stream no longer lines up with its bytes.
        std::string bytes(packSize + static_cast<std::size_t>(i), '\0');
        // A negative changedPacks changes every pack. Otherwise only the first changedPacks of
        // them change: with 2 of 5, p000 and p001 get new bytes and p002 to p004 keep those of
        // version 1; with 0 all packs stay the same.
        const bool same = version > 1 && changedPacks >= 0 && i >= changedPacks;
        for (char& c : bytes) {
            // Both generators advance for every byte, whichever value is used. Drawing from
            // `unchanged` only for unchanged packs would leave it behind by the bytes of the
            // changed packs before them, and those packs would differ from version 1 after all.
            const auto fresh = random(), old = unchanged();
            c = static_cast<char>(same ? old : fresh);
        }
        dir.Write("v" + std::to_string(version) + "/Assets/" + name + "/data.bytes", bytes);
        layout += std::string(",\n    ") + R"({"name": "packs/)" + name + R"(.qpak", "sources": ["Assets/)" + name +
                  R"("], "updateType": 1})";
    }
    // The update window's background, an extra pack of package 7 as in the demo; the same in both
    // versions, so the update never fetches it.
    const bool news = version > 1 && newExtraPack;
    if (news) dir.Write("v" + std::to_string(version) + "/Extra/news/news.txt", "the news of version " + std::to_string(version));
    // The extra list's own version rises to 2 only when the "news" pack is added; otherwise both
    // versions publish it as 1. The "res" of 1 further down is the same in every layout, as the
    // publish commands pass the real number with --res.
    layout += std::string(R"(],
  "extra": {"package": 7, "version": )") + (news ? "2" : "1") +
              R"(, "packs": [{"name": "ui_dl_bg_01.jpg", "sources": ["Extra/ui_dl_bg_01.jpg"]})" +
              (news ? R"(, {"name": "news", "sources": ["Extra/news"]})" : "") + R"(]},
  "version": {"res": 1, "dll": 0, "apkFlag": 0, "apk0": 1},
  "files": [{"source": "Config/sdkConfig.txt", "name": "sdkConfig.txt"})" +
              std::string(changedNote ? R"(, {"source": "notes.txt", "name": "notes.txt", "updateType": 1, "list": true})" : "") + R"(]
})";
    // The text contains the version number, so this file differs between any two versions even
    // when no pack does.
    if (changedNote) dir.Write("v" + std::to_string(version) + "/notes.txt", "the notes of version " + std::to_string(version) + "\n");
    dir.Write("v" + std::to_string(version) + "/layout.json", layout);
}

// Builds version 1 as the client's package and version 2 as the server's Android directory, then
// works out what an update between them has to fetch. A failed ASSERT returns from this function
// only, so callers must test HasFatalFailure before they go on.
void UpdateCampaign::Publish(int packs, std::size_t packSize) {
    package = dir / "package";
    // The content server serves serverRoot, one level above the published files, so their URLs
    // contain /Android/.
    serverRoot = dir / "server";
    serverDir = serverRoot / "Android";
    for (int version = 1; version <= 2; ++version) {
        WriteSource(version, packs, packSize);
        const fs::path out = version == 1 ? package : serverDir;
        const std::string command = BinDir() + "/kelvo-content publish --source " + (dir / ("v" + std::to_string(version))).string() +
                                    " --out " + out.string() + " --res " + std::to_string(version) + " 2>&1";
        CommandRun published = RunCommand(command);
        ASSERT_EQ(published.exitCode, 0) << command << "\n" << published.output;
    }
    for (const VFile& f : ListAt(package / "ver")) v1Crc[f.name] = f.hash;
    // The figures are reset together with the set they are derived from; updateBytes is the sum
    // over `updated`, and the limit on refetched bytes depends on both belonging to the same
    // publication.
    updateBytes = largestFile = smallestPack = 0;
    updated.clear();
    std::vector<VFile> list = ListAt(serverDir / "ver");
    for (std::size_t i = 1; i < list.size(); ++i) {
        const VFile& f = list[i];
        // Zero stands for "no pack seen yet". Unchanged packs count here as well, unlike in the
        // totals below.
        if (f.name.rfind("packs/", 0) == 0 && (smallestPack == 0 || f.len < smallestPack)) smallestPack = f.len;
        // A file counts as part of the update when its CRC differs from version 1's. A name that
        // version 1 lacks yields an empty entry in v1Crc and therefore counts as changed; types
        // above `update` are left out of the totals.
        if (f.updateType <= UpdateType::update && v1Crc[f.name] != f.hash) {
            updateBytes += f.len;
            largestFile = std::max(largestFile, f.len);
            updated.insert(f.name);
        }
    }
    // At least, not exactly: a changed notes.txt or another changed file may join the packs. It
    // catches a publication in which packs meant to change came out identical, which would make
    // the later checks pass without testing anything.
    ASSERT_GE(updated.size(), static_cast<std::size_t>(changedPacks < 0 ? packs : changedPacks)) << "every changed pack must be fetched";
}

void UpdateCampaign::StartCenter(const std::string& cdnUrl) {
    const fs::path answer = dir / "center-answer.json";
    dir.Write("center-answer.json", R"({"cdn_url":")" + cdnUrl + R"(","upload_url":"","is_ts":0,"lack_builtin_type":0,)" +
                                        R"("max_download_thread":)" + std::to_string(kMaxDownloads) + R"(,"openBugly":0})");
    fs::create_directories(dir / "center-root");
    center = std::make_unique<DevServerProcess>(dir / "center-root",
                                                std::vector<std::string>{"--center-answer", answer.string(), "--game-port", "-1"},
                                                dir / "center");
    ASSERT_NE(center->port(), 0) << center->log();
    // Written last because it contains the center's URL, which is known only once the process has
    // its port.
    dir.Write("boot.json", R"({"centerServerUrl": ")" + center->Url("") +
                               R"(", "centerServerType": 3, "resServerType": 3, "checkVersion": true, "initGameRes": false,)" +
                               R"( "version": "1.0.0", "channel": "nosdk", "package": 7})");
}

// ---------------------------------------------------------------- one client run

ClientRun UpdateCampaign::RunClient(const fs::path& data, const ClientOptions& o) {
    const std::string client = BinDir() + "/kelvo-client";
    std::vector<std::string> args = o.wrapper;
    // With a wrapper, its first element is the program executed and the client becomes one of its
    // arguments, as in "strace -f ... kelvo-client --platform Android".
    const std::string binary = o.wrapper.empty() ? client : o.wrapper[0];
    args.insert(args.end(), {client, "--platform", "Android", "--package", package.string(), "--data", data.string(),
                                  "--boot", (dir / "boot.json").string(), "--headless", "--answer", o.answer,
                                  "--quit-after-seconds", std::to_string(o.maxSeconds)});
    if (o.answerCount) args.insert(args.end(), {"--answer-count", std::to_string(*o.answerCount)});
    if (o.answerDelay) args.insert(args.end(), {"--answer-delay", std::to_string(*o.answerDelay)});
    if (!o.reachabilityFile.empty()) args.insert(args.end(), {"--reachability-file", o.reachabilityFile});
    if (!o.settingsFile.empty()) args.insert(args.end(), {"--settings", o.settingsFile});
    // These pointers refer into the strings of `args`, so nothing may be added to it from here on;
    // a reallocation would leave them dangling. The same holds for `env` and `envp` below.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child's environment is made here: between fork and exec only async-signal-safe calls.
    std::vector<std::string> env;
    // Inherited values of these two variables are dropped, so that a kill point set in the
    // tester's shell cannot end a run that asked for none, and the names do not occur twice. The
    // lengths 14 and 16 include the equals sign.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KELVO_KILL_AT=", 14) != 0 && std::strncmp(*e, "SDL_AUDIODRIVER=", 16) != 0) env.emplace_back(*e);
    env.push_back("SDL_AUDIODRIVER=dummy");
    if (!o.killAt.empty()) env.push_back("KELVO_KILL_AT=" + o.killAt);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    rlimit limited{};
    // Only the soft limit is replaced. The hard limit is kept as read, because setrlimit needs
    // both and an unprivileged process may not raise the hard one.
    getrlimit(RLIMIT_FSIZE, &limited);
    if (o.fileSizeLimit) limited.rlim_cur = static_cast<rlim_t>(*o.fileSizeLimit);

    // Output through a pipe, never a file: a file would be subject to the file-size limit too.
    int out[2];
    ClientRun run;
    // Close-on-exec removes both original descriptors from the client. The copies that dup2 makes
    // on 1 and 2 do not inherit the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        if (o.fileSizeLimit) {
            // By default SIGXFSZ kills a process that writes past the limit. An ignored signal
            // stays ignored across execve, so the client sees its write fail with EFBIG instead,
            // like a failing disk.
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGXFSZ, &ignore, nullptr);
            if (setrlimit(RLIMIT_FSIZE, &limited) != 0) _exit(126);
        }
        execve(binary.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. Exit code 127 marks that case and 126 a refused limit,
        // and both reach the caller in run.exitCode.
        _exit(127);
    }
    // The parent must give up its own writing end, or read would never report the end of output.
    close(out[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close(out[0]);
        return run;
    }
    // Reading must not block: the loop below has to keep checking the clock, the kill conditions
    // and the child even while the client is silent.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    // Appends whatever is waiting in the pipe to run.output. True means the end of output; false
    // means that nothing more can be read for now.
    auto drain = [&] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n > 0) {
                run.output.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            return n == 0;  // end of output
        }
    };
    int status = 0;
    bool ended = false;
    // The client is told to quit after maxSeconds; the further 30 seconds are for one that hangs.
    // A run ended by this guard is reported as killed too, just like a planned kill.
    const auto guard = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(o.maxSeconds + 30));
    for (;;) {
        drain();
        // This call already reaps the child, and `ended` prevents a second waitpid for a process
        // that is gone.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // killWhen gets all output so far, not just the latest piece, so a text that arrives split
        // over two reads is still found.
        if ((o.killAfterMs && now - start >= std::chrono::milliseconds(*o.killAfterMs)) || (o.killWhen && o.killWhen(run.output)) ||
            now > guard) {
            kill(pid, SIGKILL);
            break;
        }
        if (o.watch) o.watch(run.output, pid);
        pollfd p{out[0], POLLIN, 0};
        // Waits at most 1 ms and wakes early on output, which keeps a timed kill close to its
        // moment and calls `watch` often.
        poll(&p, 1, 1);
    }
    if (!ended) waitpid(pid, &status, 0);
    // What it wrote before it ended (bounded: nothing else holds the pipe's writing end).
    for (int i = 0; i < 2000 && !drain(); ++i) {
        pollfd p{out[0], POLLIN, 0};
        poll(&p, 1, 5);
    }
    close(out[0]);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Any SIGKILL counts, whether it was sent from here or ended the client at its KELVO_KILL_AT
    // point. For a killed run exitCode is -1.
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // From "kill point download.verified:1 reached" this takes "download.verified:1"; 11 is the
    // length of "kill point ". The result has the form of killAt, so the two can be compared
    // directly.
    if (const auto at = run.output.find("kill point "); at != std::string::npos) {
        const auto end = run.output.find(" reached", at);
        if (end != std::string::npos) run.killPoint = run.output.substr(at + 11, end - at - 11);
    }
    // Stored beside the data directory, not in it, so it never appears among the client's files.
    // The next run on the same directory overwrites it.
    std::ofstream(data.string() + ".client.txt", std::ios::binary) << run.output;
    if (std::getenv("KELVO_CAMPAIGN_VERBOSE")) std::printf("%s\n", run.output.c_str());
    return run;
}

// ---------------------------------------------------------------- what must hold afterwards

void UpdateCampaign::ExpectConverged(const fs::path& data) {
    // Checks the end state of a complete update: version 2 recorded, the server's list stored byte
    // for byte, and the listed files in place.
    EXPECT_EQ(Versions::GetVersionInfo(data.string() + "/", false).Get("res"), 2);
    EXPECT_EQ(TempDir::Read(data / "ver"), TempDir::Read(serverDir / "ver"));
    std::map<std::string, std::string> downloaded = DownloadedList(data);
    std::vector<VFile> list = ListAt(serverDir / "ver");
    int bad = 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        const VFile& f = list[i];
        // A built-in file that the package holds unchanged is read from the package, never fetched.
        if (f.updateType == UpdateType::builtIn && v1Crc[f.name] == f.hash) {
            EXPECT_FALSE(fs::exists(data / f.name)) << f.name << " was fetched although the package holds it";
            continue;
        }
        const std::string bytes = TempDir::Read(data / f.name);
        // Length, CRC and the entry in "downloaded" must all agree with the list; a correct file
        // that was not recorded fails as well.
        const bool ok = static_cast<int64_t>(bytes.size()) == f.len && Crc(bytes) == f.hash && downloaded[f.name] == f.hash;
        // Every bad file is counted but only the first five are described, so a wholly failed
        // update of 100 packs stays readable. The check after the loop reports the total.
        if (!ok && ++bad <= 5)
            ADD_FAILURE() << f.name << ": " << bytes.size() << " bytes, crc " << Crc(bytes) << ", downloaded as " << downloaded[f.name]
                          << "; the list says " << f.len << " bytes, crc " << f.hash;
    }
    EXPECT_EQ(bad, 0);
}

// Expects res=2, so it does not fit a run that updates to another version. A killed run fails here
// too, because its exit code is -1.
void UpdateCampaign::ExpectEnteredOnTheNewVersion(const ClientRun& run) {
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "[campaign] game entered res=2")) << run.output;
    EXPECT_TRUE(Has(run.output, "kelvo-client: exit code 0")) << run.output;
}

// The weaker check for an interrupted run: a file may be absent, old or new, but never a mixture.
// If "downloaded" names it, the recorded CRC must be that of the bytes on disk, so new content
// recorded over an old file fails.
void UpdateCampaign::ExpectNothingCorruptAdopted(const fs::path& data) {
    std::map<std::string, std::string> downloaded = DownloadedList(data);
    std::vector<VFile> list = ListAt(serverDir / "ver");
    for (std::size_t i = 1; i < list.size(); ++i) {
        const VFile& f = list[i];
        if (!fs::exists(data / f.name)) continue;
        const std::string crc = Crc(TempDir::Read(data / f.name));
        EXPECT_TRUE(crc == f.hash || crc == v1Crc[f.name]) << f.name << " holds bytes of neither version";
        if (downloaded.count(f.name)) {
            EXPECT_EQ(crc, downloaded[f.name]) << f.name << " recorded as downloaded with other bytes";
        }
    }
}

// Returns the "[Error]" lines that contain none of the expected fragments. With an empty
// `expected` every such line is returned.
std::vector<std::string> UpdateCampaign::UnexpectedErrors(const std::string& output, const std::vector<std::string>& expected) {
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!Has(line, "[Error]")) continue;
        if (std::none_of(expected.begin(), expected.end(), [&](const std::string& e) { return Has(line, e); })) found.push_back(line);
    }
    return found;
}

// Adds up the bytes the access log reports for files in `updated`. fromOffset is the log's size at
// an earlier moment, which limits the sum to what followed; it is clamped because substr throws
// beyond the end.
int64_t UpdateCampaign::UpdateBytesSent(const std::string& accessLog, std::size_t fromOffset) const {
    int64_t total = 0;
    std::istringstream lines(accessLog.substr(std::min(fromOffset, accessLog.size())));
    for (std::string line; std::getline(lines, line);) {
        // ... "GET /Android//packs/p000.qpak HTTP/1.1" 206 1234 "-" "..."
        const auto request = line.find("\"GET ");
        if (request == std::string::npos) continue;
        const auto close = line.find('"', request + 1);
        const auto space = line.find(' ', request + 5);
        if (close == std::string::npos || space == std::string::npos || space > close) continue;
        std::string path = line.substr(request + 5, space - request - 5);
        // Cuts 6 characters, not 7, to keep the slash: "/whole/Android/x" becomes "/Android/x",
        // which the search below can match.
        if (path.rfind("/whole/", 0) == 0) path = path.substr(6);
        const auto platform = path.find("/Android/");
        if (platform == std::string::npos) continue;
        // For "/Android//packs/p000.qpak" this leaves "/packs/p000.qpak"; once the leading slash
        // is removed, the name has the form used in the list.
        path = path.substr(platform + 9);
        while (!path.empty() && path.front() == '/') path.erase(0, 1);
        // Requests for the list itself or for unchanged files are not part of the update's bytes.
        if (!updated.count(path)) continue;
        std::istringstream rest(line.substr(close + 1));
        int status = 0;
        int64_t bytes = 0;
        // The status is read only to get to the byte count; a partial answer counts with what was
        // sent, so "206 1234" adds 1234.
        rest >> status >> bytes;
        total += bytes;
    }
    return total;
}

// ---------------------------------------------------------------- kill and restart

std::string KillPlan::Label() const {
    // An empty point marks a timed kill: "at 350 ms" for afterMs 350, otherwise for example
    // "download.verified:1".
    return point.empty() ? "at " + std::to_string(afterMs) + " ms" : point + ":" + std::to_string(hit);
}

// The steps depend on each other: nginx serves what Publish wrote, and the center hands out
// nginx's URL. ADD_FAILURE does not leave the function, hence the explicit returns.
bool KillRestartCampaign::Prepare() {
    Publish(100, 32 * 1024);
    if (HasFatalFailure()) return false;
    nginx = std::make_unique<NginxServer>(serverRoot);
    if (!nginx->running()) {
        ADD_FAILURE() << nginx->error();
        return false;
    }
    StartCenter(nginx->BaseUrl() + "/");
    return !HasFatalFailure();
}

// Runs one undisturbed update in a data directory of its own, which shows that the setup works
// without kills, and returns its duration in seconds.
double KillRestartCampaign::Calibrate() {
    ClientRun calibration = RunClient(dir / "calibration", {});
    ExpectEnteredOnTheNewVersion(calibration);
    ExpectConverged(dir / "calibration");
    // A clean update logs no error; the game's packs are all in the package.
    EXPECT_EQ(UnexpectedErrors(calibration.output, {}), std::vector<std::string>{}) << calibration.output;
    std::printf("kill-restart: one whole client run with an update of %lld bytes in 100 packs takes %.2f s\n",
                static_cast<long long>(updateBytes), calibration.seconds);
    return calibration.seconds;
}

// Kills one client as planned, examines what is left, then restarts it on the same directory and
// expects a complete update. False means that the run ended before the kill, so nothing was
// counted. A `number` not used before gives the client a fresh directory.
bool KillRestartCampaign::Cycle(const KillPlan& plan, int number, KillRestartFigures& figures) {
    const fs::path data = dir / ("client" + std::to_string(number));
    // Taken before the first run, so that the bytes counted at the end cover the killed run and
    // the restart together.
    const std::size_t logStart = nginx->AccessLog().size();
    ClientOptions kill;
    if (plan.point.empty()) {
        kill.killAfterMs = plan.afterMs;
    } else {
        kill.killAt = plan.point + ":" + std::to_string(plan.hit);
    }
    ClientRun killed = RunClient(data, kill);
    if (!killed.killed) {
        // The run ended before that moment: a timed kill after the end, or a hit number beyond the
        // run's. It must have ended well.
        ExpectEnteredOnTheNewVersion(killed);
        std::printf("kill %-22s: the run ended first; another moment\n", plan.Label().c_str());
        fs::remove_all(data);
        return false;
    }
    if (!plan.point.empty()) {
        EXPECT_EQ(killed.killPoint, kill.killAt) << killed.output;
    }
    ++figures.kills;
    ++figures.pointsHit[plan.point.empty() ? "(timed)" : plan.point];
    // What the kill left: recorded downloads, verified but unrecorded files, partial transfers.
    std::map<std::string, std::string> recorded = DownloadedList(data);
    int64_t unrecordedBytes = 0;
    int unrecorded = 0, partial = 0;
    for (const VFile& f : ListAt(serverDir / "ver")) {
        // Only a changed file that exists under its final name but is missing from "downloaded" is
        // of interest; the CRC then tells whether it is the new version, which the restart may
        // have to fetch again.
        if (!updated.count(f.name) || recorded.count(f.name) || !fs::exists(data / f.name)) continue;
        if (Crc(TempDir::Read(data / f.name)) == f.hash) {
            ++unrecorded;
            unrecordedBytes += f.len;
        }
    }
    std::error_code ec;
    // With the error code, an unreadable directory ends the walk instead of throwing.
    for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(".qpak.tmp") != std::string::npos) ++partial;
    // This check and the version read below must come before the restart, which repairs the
    // directory and would hide what the kill left.
    ExpectNothingCorruptAdopted(data);
    const int localRes = Versions::GetVersionInfo(data.string() + "/", false).Get("res");

    ClientRun after = RunClient(data, {});
    SCOPED_TRACE("kill " + std::to_string(figures.kills) + " " + plan.Label());
    ExpectEnteredOnTheNewVersion(after);
    ExpectConverged(data);
    const int64_t sent = UpdateBytesSent(nginx->AccessLog(), logStart);
    // Two runs that together send 3,350,000 bytes for an update of 3,300,000 refetched 50,000. A
    // smaller sum counts as zero, not as a negative amount.
    const int64_t refetched = std::max<int64_t>(0, sent - updateBytes);
    figures.refetched += refetched;
    // Fetched again may be only what was not recorded yet: the verified but unlisted files, and
    // what the transfers in flight had been sent but not written (at most one file each; the
    // scheduler keeps up to kMaxDownloads in flight).
    const int inFlight = std::max(partial, kMaxDownloads);
    EXPECT_LE(refetched, unrecordedBytes + inFlight * largestFile);
    std::printf("kill %2d %-22s: %3zu recorded, %3d verified but unrecorded, %2d partial, local res %d; re-fetched %lld bytes\n",
                figures.kills, plan.Label().c_str(), recorded.size(), unrecorded, partial, localRes,
                static_cast<long long>(refetched));
    return true;
}

// ---------------------------------------------------------------- faults

void FaultCampaign::Play(const FaultScenario& s) {
    // Plays one scenario: serves version 2 with the given faults, runs the client once while
    // `watch` changes the surroundings, then checks either a completed update or a run stopped at
    // the failure box.
    SCOPED_TRACE(s.name);
    Publish(100, 16 * 1024);
    if (HasFatalFailure()) return;
    const fs::path faults = dir / "faults.json";
    dir.Write("faults.json", s.faults);
    // Lives until the end of the function, because its log is still read and awaited after the
    // client has ended.
    DevServerProcess server(serverRoot, {"--faults", faults.string(), "--game-port", "-1"}, dir / "devserver");
    ASSERT_NE(server.port(), 0) << server.log();
    StartCenter(server.Url("/"));
    if (HasFatalFailure()) return;
    ClientOptions options;
    const std::string failureBox = "message box: update | download failed |";
    if (s.stopAtFailureBox) {
        // The confirmation is answered, the failure box waits; the player gives up there.
        options.answerCount = 1;
        options.killWhen = [&](const std::string& output) { return Has(output, failureBox); };
    }
    bool mended = false;
    int networkChanges = 0;
    if (s.dropNetwork) options.reachabilityFile = (dir / "reachability").string();
    auto nextLogRead = std::chrono::steady_clock::now();
    // RunClient calls this on every turn of its loop, about once per millisecond or more often,
    // hence the separate 10 ms pace for reading the log.
    options.watch = [&](const std::string& output, pid_t) {
        if (s.dropNetwork && std::chrono::steady_clock::now() >= nextLogRead) {
            // Reachability lost when the server goes away, and back when it returns (the server's
            // log read every 10 ms: it grows by a line per request).
            nextLogRead = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
            const std::string log = server.log();
            // "back" is tested first because the log keeps its earlier "away" line; the other way
            // round, the network would never return. Before either line appears `want` is empty
            // and nothing is written.
            const char* want = Has(log, "fault: back") ? "ok" : Has(log, "fault: away") ? "none" : "";
            if (*want && TempDir::Read(dir / "reachability") != want) {
                dir.Write("reachability.new", want);
                // Written under another name and renamed, so the client sees the old or the new
                // state but never a half-written file. The comparison above makes each state count
                // once, which gives the 2 changes expected later.
                fs::rename(dir / "reachability.new", dir / "reachability");
                ++networkChanges;
            }
        }
        // `mended` is needed because the box stays in the accumulated output and would match on
        // every later call.
        if (s.clearAfterBox && !mended && Has(output, failureBox)) {
            dir.Write("faults.json.new", "{}");
            fs::rename(dir / "faults.json.new", faults);
            mended = true;
        }
    };
    ClientRun run = RunClient(dir / "data", options);
    const std::string serverLog = server.log();
    int faultLines = 0;
    for (std::size_t at = serverLog.find("fault: "); at != std::string::npos; at = serverLog.find("fault: ", at + 1)) ++faultLines;
    int boxes = 0;
    // Lines that report a pressed button begin with the same words but are not boxes. The 21
    // characters are enough to hold "message box: pressed", which has 20.
    for (std::size_t at = run.output.find("message box: "); at != std::string::npos; at = run.output.find("message box: ", at + 1))
        if (!Has(run.output.substr(at, 21), "message box: pressed")) ++boxes;
    std::printf("%s: %s after %.2f s, %d faults played, %d boxes\n", s.name.c_str(),
                run.killed ? "killed at the failure box" : ("exit " + std::to_string(run.exitCode)).c_str(), run.seconds,
                faultLines, boxes);
    ExpectNothingCorruptAdopted(dir / "data");
    if (s.clearAfterBox) {
        EXPECT_TRUE(mended) << "no failure box appeared\n" << run.output;
    }
    if (s.dropNetwork) {
        EXPECT_EQ(networkChanges, 2) << "the network was not lost and back";
        EXPECT_TRUE(Has(run.output, "network: lost")) << run.output;
        EXPECT_TRUE(Has(run.output, "message box: update | network lost |")) << run.output;
    }
    if (!s.askedAgain.empty()) {
        // The server logs a request once it is answered, the stalled one too when its stall is over:
        // two answers mean the file was asked for again (bounded wait for the stalled one's line).
        const std::string line = "GET " + s.askedAgain + " -> ";
        int asked = 0;
        // Waits up to 30 seconds, 300 rounds of 100 ms, and recounts the whole log each time.
        for (int i = 0; i < 300 && asked < 2; ++i) {
            const std::string log = server.log();
            asked = 0;
            for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++asked;
            if (asked < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_GE(asked, 2) << s.askedAgain << " was not asked for again while it stalled\n" << server.log();
    }
    if (!s.stopAtFailureBox) {
        ExpectEnteredOnTheNewVersion(run);
        EXPECT_FALSE(run.killed);
        ExpectConverged(dir / "data");
        if (HasFailure()) std::printf("%s\n", serverLog.c_str());
    } else {
        // The run ended in the failure box: nothing of version 2 was adopted as a whole.
        EXPECT_TRUE(run.killed) << run.output;
        // The text must show the box still waiting for an answer, which proves that the run was
        // stopped there and not after a further choice.
        EXPECT_TRUE(Has(run.output, failureBox + " go on | quit (waiting for an answer)")) << run.output;
        EXPECT_FALSE(Has(run.output, "[campaign] game entered")) << run.output;
        EXPECT_NE(Versions::GetVersionInfo((dir / "data").string() + "/", false).Get("res"), 2);
    }
}

}  // namespace kelvo::test

/*
 * Runs a program to its end and turns its output into timed lines and usage figures; it also finds
 * the paths and makes the temporary directories such runs need. RunProcess merges the environment,
 * spawns, drains one pipe until end of file or the guard, then reaps the child. The ProcessRun
 * queries search the lines it collected.
 */
#include "bench/support/ClientProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kelvo::bench {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ProcessRun::LineTime(std::string_view fragment) const {
    for (const TimedLine& line : lines)
        if (line.text.find(fragment) != std::string::npos) return line.seconds;
    return -1;
}

std::string ProcessRun::Line(std::string_view fragment) const {
    for (const TimedLine& line : lines)
        if (line.text.find(fragment) != std::string::npos) return line.text;
    return {};
}

std::string ProcessRun::Output() const {
    std::string text;
    for (const TimedLine& line : lines) text += line.text + "\n";
    return text;
}

ProcessRun RunProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
    ProcessRun run;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& extra : options.env) {
            const auto eq = extra.find('=');
            // Whole names are compared, so an extra TMPDIR=/x drops an inherited TMPDIR=/tmp but
            // keeps TMPDIR2=/y.
            replaced |= entry.substr(0, entry.find('=')) == std::string_view(extra).substr(0, eq);
        }
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // These pointers reach into the strings of env, which must not change before the spawn.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copies dup2 makes on 1 and 2 lose
    // the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = -1;
    const auto start = Clock::now();
    // argv[0] has to be a path, as posix_spawn does not search PATH.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write end goes too, since read reports end of file only once no writer is left.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    run.started = true;
    const auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    std::string partial;
    bool open = true;
    while (open) {
        const double left = options.guardSeconds - since();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            run.timedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // The cast truncates, so the added millisecond keeps a remainder of 0.0004 s from becoming
        // a zero timeout that spins. A timeout or signal leads back to the guard check.
        if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            open = n < 0 && errno == EINTR;
            continue;
        }
        const double at = since();
        partial.append(buffer, static_cast<size_t>(n));
        // Two full lines and a piece of a third in one read give two entries with the same time;
        // the piece waits in partial.
        for (size_t eol; (eol = partial.find('\n')) != std::string::npos;) {
            run.lines.push_back({at, partial.substr(0, eol)});
            partial.erase(0, eol + 1);
        }
    }
    ::close(out[0]);
    if (!partial.empty()) run.lines.push_back({since(), partial});
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.wallSeconds = since();
    const auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

fs::path ProgramDir() {
    std::error_code ec;
    // From /b/bench/x this yields /b.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path();
}

fs::path SourceDir() { return KELVO_BENCH_SOURCE_DIR; }

ScratchDir::ScratchDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the Xs in place, so pattern then holds the real name; on failure m_path
    // stays empty and the destructor removes nothing.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data())) m_path = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
}

}  // namespace kelvo::bench

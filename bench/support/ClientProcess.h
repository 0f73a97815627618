#pragma once
// Whole-process runs for the benchmarks that time a program as a user meets it: kelvo-client, and
// the peers it is held against (aria2c, curl). The program is spawned with its standard output
// and error on a pipe that is read as it writes, so each line carries the time it arrived,
// counted from the spawn; the kernel's figures for the process (CPU time, peak RSS) come from
// wait4. Nothing here sleeps: the reader blocks in poll on the pipe.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::bench {

struct TimedLine {
    double seconds;  // since the spawn
    std::string text;
};

struct ProcessRun {
    bool started = false;
    int exitCode = -1;       // -1 when it did not exit normally (killed, or not started)
    bool timedOut = false;   // killed by the guard
    double wallSeconds = 0;  // spawn to exit
    double cpuSeconds = 0;   // user + system, the process and its waited-for children
    double peakRssMiB = 0;
    std::vector<TimedLine> lines;

    // When the first line holding `fragment` arrived; negative when none did.
    double LineTime(std::string_view fragment) const;
    // The text of that line; empty when none.
    std::string Line(std::string_view fragment) const;
    std::string Output() const;
};

struct ProcessOptions {
    std::vector<std::string> env;  // NAME=VALUE added to (or replacing in) the inherited environment
    double guardSeconds = 300;     // SIGKILL after this long: a deadlock guard, not a measurement
};

ProcessRun RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The folder of the programs built beside this benchmark (its own folder's parent), where
// kelvo-client, kelvo-content and kelvo-devserver are.
std::filesystem::path ProgramDir();
// The source tree the benchmark was built from.
std::filesystem::path SourceDir();

// A fresh directory under $TMPDIR (else /tmp), removed with everything in it when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace kelvo::bench

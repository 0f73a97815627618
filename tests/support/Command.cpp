/*
 * Helpers that quote words for the shell, run a command line while collecting its output, and
 * locate the built programs.
 */
#include "tests/support/Command.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/TempDir.h"

namespace kelvo::test {

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    const int status = pclose(pipe);
    // An exit with 3 gives 3; a shell killed by a signal gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string BinDir() {
    const char* binDir = std::getenv("KELVO_BIN_DIR");
    return binDir ? binDir : (SourceDir() / "build/bin").string();
}

}  // namespace kelvo::test

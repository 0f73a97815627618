#pragma once
// Running the built programs and scripts from tests, the way a user's shell would.
#include <string>

namespace kelvo::test {

struct CommandRun {
    int exitCode = -1;    // -1 when the command could not start or did not exit normally
    std::string output;   // standard output and standard error, interleaved
};

// Runs `command` through the shell and waits for it.
CommandRun RunCommand(const std::string& command);
// `s` as one word for the shell: in single quotes, its own single quotes escaped.
std::string ShellQuote(const std::string& s);
// Where the built programs are: KELVO_BIN_DIR, else build/bin of the source tree.
std::string BinDir();

}  // namespace kelvo::test

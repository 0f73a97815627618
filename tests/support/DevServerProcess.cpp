/*
 * Launches the server with fork and exec and learns its port from a file the server writes, since
 * it is asked to listen on port 0. The constructor polls for that file until it has text, the
 * child exits or the deadline passes. Stop ends and reaps the child, and the destructor calls it.
 */
#include "tests/support/DevServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/TempDir.h"

namespace kelvo::test {

namespace fs = std::filesystem;

DevServerProcess::DevServerProcess(const fs::path& root, const std::vector<std::string>& options, const fs::path& workDir) {
    const char* bin = std::getenv("KELVO_BIN_DIR");
    const std::string binary = (fs::path(bin ? bin : "build/bin") / "kelvo-devserver").string();
    fs::create_directories(workDir);
    const fs::path portFile = workDir / "devserver.port";
    m_logFile = workDir / "devserver.log";
    std::error_code ec;
    // A port file left by an earlier run in the same folder would be taken for this server's.
    fs::remove(portFile, ec);
    std::vector<std::string> args{binary, "--root", root.string(), "--port", "0", "--port-file", portFile.string()};
    args.insert(args.end(), options.begin(), options.end());
    // Built before the fork, so the child has little left to do but redirect its output and exec.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        const int fd = ::open(m_logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execv(binary.c_str(), argv.data());
        // Reached only when execv failed; _exit keeps the child from running the parent's exit
        // handlers or flushing its copied buffers.
        _exit(127);
    }
    // Guard deadline only: the server writes its port file as soon as it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        const std::string text = TempDir::Read(portFile);
        if (!text.empty()) {
            m_port = std::atoi(text.c_str());
            break;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child has been reaped, so its id may be reused; clearing it keeps Stop from
            // signalling another process.
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

DevServerProcess::~DevServerProcess() { Stop(); }

std::string DevServerProcess::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string DevServerProcess::log() const { return TempDir::Read(m_logFile); }

int DevServerProcess::Stop() {
    // Also the answer when the server never started, exited during start or was already stopped.
    if (m_pid <= 0) return 0;
    kill(m_pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Zero means the child is still running. After 5 s SIGKILL, which cannot be caught, makes the
    // blocking wait end.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
    return status;
}

}  // namespace kelvo::test

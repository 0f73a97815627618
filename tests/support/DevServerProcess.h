#pragma once
// The real kelvo-devserver binary (from KELVO_BIN_DIR) as a child process on a free loopback port,
// for whole-process tests: started with the given root and extra options, stopped (SIGTERM, then
// SIGKILL after a grace period) when the object goes. The port is known once the server listens.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo::test {

class DevServerProcess {
public:
    // Starts the server; port() is 0 when it did not come up within the guard deadline (the reason
    // is in log()).
    DevServerProcess(const std::filesystem::path& root, const std::vector<std::string>& options,
                     const std::filesystem::path& workDir);
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    int port() const { return m_port; }
    std::string Url(const std::string& path = "/") const;
    // What the server printed so far (stdout and stderr).
    std::string log() const;
    // Stops the server and waits for it; its exit status as from waitpid.
    int Stop();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::filesystem::path m_logFile;
};

}  // namespace kelvo::test

#pragma once
// A real nginx serving a directory on a free loopback port, run as a plain child process with
// its pid file, logs and every temporary directory inside its own temporary directory. Tests
// that need it call GTEST_SKIP() when Available() is false.
//
//   "/<file>"        the file, with Range (206 / 416) as nginx answers it
//   "/whole/<file>"  the same file with ranges turned off: always 200 and the whole file
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>

#include "tests/support/TempDir.h"

namespace kelvo::test {

class NginxServer {
public:
    static constexpr const char* kBinary = "/usr/sbin/nginx";
    static bool Available();

    // What a caller may add to the configuration (the download benchmark serves throttled and
    // unthrottled locations from more workers, without an access log).
    struct Options {
        int workers = 1;
        bool accessLog = true;
        std::string http;    // more directives in the http block
        std::string server;  // more directives in the server block, such as locations
    };

    // Starts nginx and waits until it accepts connections; check running() / error().
    explicit NginxServer(std::filesystem::path root) : NginxServer(std::move(root), Options{}) {}
    NginxServer(std::filesystem::path root, const Options& options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool running() const { return m_pid > 0; }
    // Why it did not start, with the error log.
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }
    std::string BaseUrl() const;
    std::string Url(const std::string& path) const { return BaseUrl() + path; }
    std::string ErrorLog() const;
    // The access log so far (nginx's "combined" format: request, status, body bytes sent, ...).
    std::string AccessLog() const;

private:
    void Stop();

    TempDir m_dir;
    std::filesystem::path m_root;
    int m_port = 0;
    pid_t m_pid = -1;
    std::string m_error;
};

}  // namespace kelvo::test

/*
 * Writes an nginx configuration into a private directory, spawns nginx on it and polls the port
 * until a connection succeeds. The constructor reports failure through m_error and leaves m_pid at
 * -1, so callers check running() before using the port. m_pid is positive only while there is a
 * child to stop and reap. The destructor stops nginx before the m_dir member is destroyed, so the
 * server is gone when its files are removed.
 */
#include "tests/support/NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvo::test {
namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A port nobody listens on right now (the kernel's pick for an ephemeral bind).
int FreePort() {
    // Binding to port 0 makes the kernel choose, and getsockname reads the choice back. A return
    // of 0 means that a step failed.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr = Loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool NginxServer::Available() { return ::access(kBinary, X_OK) == 0; }

NginxServer::NginxServer(std::filesystem::path root, const Options& options) : m_root(std::move(root)) {
    m_port = FreePort();
    if (m_port == 0) {
        m_error = "no free loopback port";
        return;
    }
    const std::string d = m_dir.path().string();
    // Must be absolute, because nginx resolves a relative root against the -p prefix, which is the
    // temporary directory here.
    const std::string r = std::filesystem::absolute(m_root).string();
    std::string conf;
    // A master running as root hands requests to workers of another user, who could not read
    // the test's private directories.
    if (::geteuid() == 0) conf += "user root;\n";
    // A count of 0 or below becomes 1.
    conf += "worker_processes " + std::to_string(std::max(1, options.workers)) + ";\n";
    conf += "pid " + d + "/nginx.pid;\n";
    conf += "error_log " + d + "/error.log warn;\n";
    conf += "events { worker_connections 256; }\n";
    conf += "http {\n";
    conf += options.accessLog ? "  access_log " + d + "/access.log;\n" : "  access_log off;\n";
    conf += "  client_body_temp_path " + d + "/client_body;\n";
    conf += "  proxy_temp_path " + d + "/proxy;\n";
    conf += "  fastcgi_temp_path " + d + "/fastcgi;\n";
    conf += "  uwsgi_temp_path " + d + "/uwsgi;\n";
    conf += "  scgi_temp_path " + d + "/scgi;\n";
    conf += "  default_type application/octet-stream;\n";
    // Inserted verbatim, as is options.server below, so the caller's text must carry its own
    // semicolons and braces.
    conf += options.http;
    conf += "  server {\n";
    conf += "    listen 127.0.0.1:" + std::to_string(m_port) + ";\n";
    conf += "    root " + r + ";\n";
    // The alias swaps the matched prefix for the root, so /whole/a.bin reads a.bin directly under
    // it.
    conf += "    location /whole/ { alias " + r + "/; max_ranges 0; }\n";
    conf += options.server;
    conf += "  }\n";
    conf += "}\n";
    std::string confPath = m_dir.Write("nginx.conf", conf);

    // The -e log also receives errors raised before the configuration's error_log applies, so
    // ErrorLog() can explain a rejected configuration. With "daemon off;" nginx stays in the
    // foreground, which keeps the spawned pid the one to wait for and signal.
    std::vector<std::string> args = {kBinary, "-p", d + "/", "-e", d + "/error.log", "-c", confPath, "-g", "daemon off;"};
    // These pointers refer into the strings of args, which must stay unchanged until the spawn;
    // the list ends with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so strerror takes rc and not errno.
    int rc = ::posix_spawn(&pid, kBinary, nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        m_error = std::string("cannot start nginx: ") + std::strerror(rc);
        return;
    }
    m_pid = pid;
    // Start-up takes a few milliseconds; this loop only guards against an nginx that never comes up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(m_port)) {
        int status = 0;
        // WNOHANG yields 0 while the child still runs. Getting the pid back means it has exited
        // and been reaped, so m_pid is cleared to keep Stop() from signalling a pid the system may
        // reuse.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "nginx exited at start-up: " + ErrorLog();
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            m_error = "nginx did not accept connections: " + ErrorLog();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

NginxServer::~NginxServer() { Stop(); }

void NginxServer::Stop() {
    // Also keeps kill() from getting 0 or -1, which would address a whole process group or every
    // process it may signal.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // Waiting reaps the child, and a wait interrupted by a signal is repeated.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

std::string NginxServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::string NginxServer::ErrorLog() const { return TempDir::Read(m_dir.path() / "error.log"); }

// Empty when Options::accessLog is false, as no file is written then.
std::string NginxServer::AccessLog() const { return TempDir::Read(m_dir.path() / "access.log"); }

}  // namespace kelvo::test

/*
 * The constructor spawns node with its stdout on a pipe and its stderr in a temporary log file,
 * then blocks until the peer's port arrives on the pipe. Output, CountOf and WaitForOutput poll
 * that log while the child runs, and Stop reaps the child, then returns the log's text and deletes
 * the file. Failures to start end up in m_error rather than being thrown. MakeTestCertificates is
 * separate: it writes small openssl configuration files and runs one shell script over them.
 */
#include "tests/peers/NodePeer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvo::test {

std::string NodePeer::Folder() {
    const char* source = std::getenv("KELVO_SOURCE_DIR");
    std::filesystem::path root = source ? source : std::filesystem::current_path();
    return (root / "tests" / "peers").string();
}

NodePeer::NodePeer(std::vector<std::string> args, std::string script) {
    const std::string folder = Folder();
    if (!std::filesystem::exists(folder + "/node_modules/ws/package.json")) {
        m_error = "the ws package is not installed in " + folder + " (run ./kelvo setup)";
        return;
    }
    int out[2];
    if (::pipe(out) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // The read descriptor stays open as long as the peer runs, so two live peers of one process
    // get different names: process 4242 with descriptor 5 gives kelvo-node-peer-4242-5.log.
    m_stderrPath = (std::filesystem::temp_directory_path() /
                    ("kelvo-node-peer-" + std::to_string(::getpid()) + "-" + std::to_string(out[0]) + ".log"))
                       .string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, m_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{"node", folder + "/" + script};
    words.insert(words.end(), args.begin(), args.end());
    // argv points into the strings of `words`, so `words` must not change or go away before the
    // spawn; the list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // With the parent's write end closed, a peer that dies early causes end of file here, which
    // ends the loop below at once instead of after the full 20 s.
    m_stdout = out[0];
    if (rc != 0) {
        // posix_spawnp returns the error number itself, and the pid is unspecified after a
        // failure; -1 keeps Stop from signalling an unrelated process.
        m_pid = -1;
        m_error = std::string("cannot start node: ") + std::strerror(rc);
        return;
    }
    // The peer prints {"port":N} once it listens; 20 s is only a guard against a hung start.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // Waiting in slices of 100 ms lets the loop check the deadline again even when the peer
        // prints nothing.
        pollfd p{m_stdout, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char chunk[256];
        const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
        if (n <= 0) break;
        line.append(chunk, static_cast<std::size_t>(n));
    }
    const std::size_t at = line.find("\"port\":");
    // The 7 skips the key, quotes and colon included: in {"port":8123} the key is at 1, so atoi
    // starts at 8 and stops at the brace.
    if (at != std::string::npos) m_port = std::atoi(line.c_str() + at + 7);
    // Stop ends the child and hands back its stderr, so the error shows why the peer failed and
    // running() is false.
    if (m_port <= 0) m_error = "the peer did not report its port: " + line + Stop();
}

NodePeer::~NodePeer() { Stop(); }

std::string NodePeer::BaseUrl(bool secure, const std::string& host) const {
    return std::string(secure ? "wss://" : "ws://") + host + ":" + std::to_string(m_port);
}

std::string NodePeer::Output() const {
    // Stop clears the path, so after it this returns an empty string.
    if (m_stderrPath.empty()) return {};
    std::ifstream in(m_stderrPath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int NodePeer::CountOf(const std::string& text, const std::string& fragment) {
    int seen = 0;
    std::istringstream lines(text);
    // A line counts once however often it holds the fragment: "ab ab" followed by "ab" gives 2 for
    // "ab".
    for (std::string line; std::getline(lines, line);)
        if (line.find(fragment) != std::string::npos) ++seen;
    return seen;
}

bool NodePeer::WaitForOutput(const std::string& fragment, int count, double wallSeconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    while (true) {
        // The log is checked before the clock, so even a wait of zero seconds looks once.
        if (CountOf(Output(), fragment) >= count) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::poll(nullptr, 0, 1);
    }
}

// The child is reaped before the log is read, so the text includes its last words. Each resource
// is reset once released, which makes a second call, such as the destructor's, return an empty
// string and do nothing else.
std::string NodePeer::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // A signal can interrupt the wait; without the retry the child could be left unreaped.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    if (m_stdout >= 0) {
        ::close(m_stdout);
        m_stdout = -1;
    }
    std::string text;
    if (!m_stderrPath.empty()) {
        std::ifstream in(m_stderrPath);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
        // The error_code form reports a failed removal without throwing, which matters because the
        // destructor comes through here.
        std::error_code ec;
        std::filesystem::remove(m_stderrPath, ec);
        m_stderrPath.clear();
    }
    return text;
}

TestCertificates MakeTestCertificates(const std::string& dir) {
    TestCertificates out;
    const std::string d = "'" + dir + "'";
    std::ofstream(dir + "/ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    std::ofstream(dir + "/other.cnf") << "subjectAltName=DNS:other.invalid\nbasicConstraints=CA:FALSE\n";
    // `openssl ca` is the command that takes explicit validity dates, for the expired certificate.
    std::ofstream(dir + "/ca.cnf") << "[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nnew_certs_dir = .\n"
                                      "serial = serial.txt\ndefault_md = sha256\npolicy = any\n[any]\n"
                                      "commonName = supplied\n";
    // `openssl ca` keeps its records in a database file that must already exist, even if empty,
    // and takes the next serial number from serial.txt.
    std::ofstream(dir + "/index.txt");
    std::ofstream(dir + "/serial.txt") << "1000\n";
    // One signing request is signed three times, which is why all three server certificates fit
    // server.key. The && chain stops at the first failing step and passes its status on.
    const std::string script =
        "cd " + d + " && " +
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj '/CN=Kelvo Test CA' && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=localhost' && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out other.pem -days 2 "
        "-extfile other.cnf && "
        "openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in server.csr -out expired.pem "
        "-startdate 20200101000000Z -enddate 20200131000000Z -extfile ext.cnf";
    // The parentheses group the chain so that the log receives the output of every step, not just
    // the last.
    const std::string command = "(" + script + ") > " + d + "/openssl.log 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::ifstream in(dir + "/openssl.log");
        std::stringstream s;
        s << in.rdbuf();
        out.error = "openssl could not make the test certificates: " + s.str();
        return out;
    }
    out.caFile = dir + "/ca.pem";
    out.certFile = dir + "/server.pem";
    out.expiredCertFile = dir + "/expired.pem";
    out.otherHostCertFile = dir + "/other.pem";
    out.keyFile = dir + "/server.key";
    return out;
}

}  // namespace kelvo::test

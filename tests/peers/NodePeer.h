#pragma once
// Runs tests/peers/game-peer.js (Node + the `ws` package installed by ./kelvo setup) as a child
// process on a free loopback port for one test or benchmark, and stops it afterwards.
//   kelvo::test::NodePeer peer;                       // ws://127.0.0.1:<port>
//   kelvo::test::NodePeer peer({"--cert", c, "--key", k});  // wss
// running() is false with error() set when it could not be started.
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelvo::test {

class NodePeer {
public:
    explicit NodePeer(std::vector<std::string> args = {}, std::string script = "game-peer.js");
    ~NodePeer();
    NodePeer(const NodePeer&) = delete;
    NodePeer& operator=(const NodePeer&) = delete;

    bool running() const { return m_pid > 0 && m_port > 0; }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }
    // "ws://127.0.0.1:<port>" (or wss://).
    std::string BaseUrl(bool secure = false, const std::string& host = "127.0.0.1") const;
    // Everything the peer wrote to stderr (for failure messages); read once it has stopped.
    std::string Stop();
    // What the peer has written to stderr so far.
    std::string Output() const;
    // Lines of `text` holding `fragment`.
    static int CountOf(const std::string& text, const std::string& fragment);
    // Waits until the peer's stderr holds `count` lines containing `fragment`; `wallSeconds` of
    // real time is only a deadlock guard. No frame runs meanwhile, so whatever the client's
    // transport receives in the meantime is handed over in one pump.
    bool WaitForOutput(const std::string& fragment, int count = 1, double wallSeconds = 20.0) const;

    // The folder of the peer scripts inside the source tree.
    static std::string Folder();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    int m_stdout = -1;
    std::string m_stderrPath;
    std::string m_error;
};

// A test certificate authority and server certificates it signed, all for the one key `keyFile`,
// made with the openssl command line in `dir`: `certFile` for "localhost" and 127.0.0.1,
// `expiredCertFile` the same but valid only in January 2020, `otherHostCertFile` for
// "other.invalid" only. Empty paths (and `error`) when openssl failed.
struct TestCertificates {
    std::string caFile, certFile, expiredCertFile, otherHostCertFile, keyFile, error;
};
TestCertificates MakeTestCertificates(const std::string& dir);

}  // namespace kelvo::test

#pragma once
// Scripted faults of the dev server's content side, for the hot update's fault campaigns: resets,
// 500 answers, wrong bytes for named files, Range ignored, a stalled transfer, the server gone for a
// while, requests accepted and never answered, bodies without a length, generated huge bodies and
// texts served in a file's place. The faults file (JSON, apps/devserver/README.md) is read again whenever it changes, so a
// campaign can turn faults on and off while a client runs; a file that does not parse keeps the
// previous faults. Handlers run on the server's worker threads; everything here is locked.
#include <chrono>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace devserver {

struct FaultPlan {
    uint32_t seed = 1;
    double reset = 0;      // share of content GETs whose connection is closed after a random part of the body
    double status500 = 0;  // share of content GETs answered 500
    std::set<std::string> wrongBytes;  // paths (relative to the root, "/" separators) served with every byte altered
    bool ignoreRange = false;          // answer 200 with the whole file whatever the Range
    // One stall: the first `stallTimes` GETs of `stallPath` (any content GET when empty) send half of
    // their body, wait `stallSeconds`, then send the rest.
    std::string stallPath;
    double stallSeconds = 0;
    int stallTimes = 0;
    // Once `awayAfter` content GETs have been answered, stop listening for `awaySeconds` (connections
    // are refused), then listen again on the same port. Armed again whenever the file changes.
    int awayAfter = -1;
    double awaySeconds = 0;
    // Paths whose GETs are read and then never answered (no status line, no byte) until the server
    // quits.
    std::set<std::string> hang;
    // Paths served with chunked transfer encoding: no Content-Length (Range still honoured).
    std::set<std::string> chunked;
    // One path answered with a generated body of `hugeBytes` bytes (the file's own bytes first when
    // `hugePrefix`), announced with a Content-Length unless `hugeChunked`. Bytes are made as they
    // are sent, so the server holds none of them.
    std::string hugePath;
    uint64_t hugeBytes = 0;
    bool hugeChunked = false;
    bool hugePrefix = false;
    // Paths answered 200 with a text of the plan instead of the file (gzip-compressed and sent with
    // "Content-Encoding: gzip" when asked), whatever the Range.
    struct Answer {
        std::string text;
        bool gzip = false;
    };
    std::map<std::string, Answer> answers;

    // Parses the JSON text; nothing on error, with `error` saying why.
    static std::optional<FaultPlan> Parse(const std::string& json, std::string* error);
};

class ContentFaults {
public:
    using Log = std::function<void(const std::string&)>;
    ContentFaults(std::filesystem::path root, std::filesystem::path faultsFile, Log log);

    // Installs the fault layer in front of the server's mounted content (GET requests only; the
    // center endpoint and other routes are never faulted).
    void Install(httplib::Server& server);
    // Listens until Quit(); while away, closes the listening socket and binds the same port again
    // once the time is up. False when the port cannot be bound again.
    bool Listen(httplib::Server& server, const std::string& host, int port);
    // Ends Listen and cuts any stall short; safe in a signal handler (one atomic store and the
    // server's stop).
    void Quit(httplib::Server& server);

private:
    bool Handle(const httplib::Request& req, httplib::Response& res);
    void Refresh();  // reads the faults file when it changed (lock held)
    bool Wait(double seconds);  // false when Quit came first

    std::filesystem::path m_root, m_file;
    Log m_log;
    std::mutex m_mutex;
    FaultPlan m_plan;
    std::string m_text;  // the faults file's text last read
    std::mt19937 m_random{1};
    int m_served = 0;       // content GETs answered since the plan was (re)armed
    int m_stalled = 0;      // stalls played since the plan was (re)armed
    bool m_awayDue = false;  // the away fault fired; Listen acts on it
    bool m_awayDone = false;
    std::atomic<bool> m_quit{false};
    httplib::Server* m_server = nullptr;
};

}  // namespace devserver

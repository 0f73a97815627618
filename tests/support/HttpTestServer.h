#pragma once
// An in-process HTTP server on a free loopback port for tests. Serves registered byte blobs and a
// directory (blobs win), honours a single Range itself ("bytes=a-b", "bytes=a-", "bytes=-n"; 206,
// or 416 with "Content-Range: bytes */<size>"), echoes POST bodies unless a handler is set, records
// every request, and plays scripted faults per path. Any thread; the server runs on its own threads.
//
//   kelvo::test::HttpTestServer server;
//   server.Put("/a.bin", bytes);
//   server.SetFault("/a.bin", {.resetAfter = 300});
//   auto request = engine::WebRequest::Get(server.Url("/a.bin"));
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace kelvo::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    // First value of the header (name in any case); empty when absent.
    std::string Header(const std::string& name) const;
};

// What the server does on one path; fields combine (e.g. ignore Range and drip-feed).
struct HttpFault {
    bool hold = false;                   // keep the request open without answering until Release()
    std::optional<size_t> resetAfter{};  // close the connection after this many body bytes
    size_t truncateBy = 0;               // announce this many bytes more than the body carries, then close
    bool wrongBytes = false;             // same length, every byte altered
    bool ignoreRange = false;            // answer 200 with the whole resource whatever the Range
    int status = 0;                      // answer this status (with statusBody) instead of the resource
    std::string statusBody{};
    size_t dripChunk = 0;                // send the body in chunks of this size...
    std::chrono::microseconds dripPause{0};  // ...with this pause between them
    std::vector<std::pair<std::string, std::string>> headers{};  // added to the answer
    int times = 0;                       // answer this many more requests so, then serve normally (0: every one)
};

// A certificate and its private key (PEM files) for serving https.
struct TlsFiles {
    std::string certificate;
    std::string privateKey;
};

class HttpTestServer {
public:
    HttpTestServer();
    // Serves https with the given certificate.
    explicit HttpTestServer(const TlsFiles& tls);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return m_port; }
    std::string BaseUrl() const;
    // BaseUrl() + path; path starts with '/'.
    std::string Url(const std::string& path) const;

    void Put(const std::string& path, std::string bytes);
    // Paths not registered with Put are looked up under this directory ("..", never leaves it).
    void ServeDirectory(std::filesystem::path directory);
    // A POST handler answering (status, body); without one a POST is echoed with 200.
    using PostHandler = std::function<std::pair<int, std::string>(const RecordedRequest&)>;
    void OnPost(const std::string& path, PostHandler handler);

    void SetFault(const std::string& path, HttpFault fault);
    void ClearFaults();
    // Lets held requests on the path (or all paths) answer, and stops holding new ones.
    void Release(const std::string& path);
    void ReleaseAll();
    // Requests held right now on the path.
    int Held(const std::string& path) const;

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsTo(const std::string& path) const;

private:
    struct Impl;
    void Start();

    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    bool m_tls = false;
};

}  // namespace kelvo::test

/*
 * An HTTP or HTTPS server inside the test process that serves stored bytes or a directory and
 * misbehaves on request. httplib worker threads run the handlers while the test thread changes
 * resources and faults, so both sides meet in Impl under one mutex and one condition variable. A
 * GET is recorded, waits while its path is held, takes its fault, finds its resource, applies a
 * range and is sent, perhaps slowly or cut short. A POST is recorded and held in the same way,
 * then answered by its handler or echoed.
 */
#include "tests/support/HttpTestServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace kelvo::test {
namespace {

std::string Lower(std::string text) {
    // tolower is undefined for negative values, hence the detour through unsigned char.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A single range of a resource of `size` bytes: nothing when the header is not one we read
// (then the whole resource is served), {first, last} inclusive, or first > last when unsatisfiable.
std::optional<std::pair<size_t, size_t>> ParseRange(const std::string& header, size_t size) {
    std::string text = Lower(header);
    if (text.rfind("bytes=", 0) != 0) return std::nullopt;
    std::string spec = text.substr(6);
    // Several ranges in one header are not read, so the whole resource is served.
    if (spec.find(',') != std::string::npos) return std::nullopt;
    auto dash = spec.find('-');
    if (dash == std::string::npos) return std::nullopt;
    std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    auto digits = [](const std::string& s) { return !s.empty() && std::all_of(s.begin(), s.end(), ::isdigit); };
    // The suffix form counts from the end: "bytes=-3" of 10 bytes gives {7, 9}, and "bytes=-50" is
    // clamped to {0, 9}.
    if (a.empty()) {
        if (!digits(b)) return std::nullopt;
        size_t n = std::stoull(b);
        // {1, 0} is the mark for unsatisfiable, as first > last cannot occur in a real range.
        if (n == 0 || size == 0) return std::make_pair(size_t{1}, size_t{0});
        return std::make_pair(size - std::min(n, size), size - 1);
    }
    if (!digits(a) || (!b.empty() && !digits(b))) return std::nullopt;
    size_t first = std::stoull(a);
    // The end is clamped: of 10 bytes, "bytes=4-99" gives {4, 9} and "bytes=5-" gives {5, 9}. For
    // an empty resource size - 1 wraps round, but the next line rejects every start before `last`
    // is used.
    size_t last = b.empty() ? size - 1 : std::min<size_t>(std::stoull(b), size - 1);
    if (first >= size || (!b.empty() && std::stoull(b) < first)) return std::make_pair(size_t{1}, size_t{0});
    return std::make_pair(first, last);
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
    // Works for any spelling of the name because Record stores the names in lower case. An absent
    // header and an empty one look alike.
    auto it = headers.find(Lower(name));
    return it == headers.end() ? std::string() : it->second;
}

// The mutex guards everything from `stopping` down. `wake` is signalled when a fault changes or
// the server stops, and waiters test their condition again under the lock.
struct HttpTestServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::string, std::string> blobs;
    std::optional<std::filesystem::path> directory;
    std::map<std::string, PostHandler> postHandlers;
    std::map<std::string, HttpFault> faults;
    std::map<std::string, int> held;
    std::vector<RecordedRequest> requests;

    RecordedRequest Record(const httplib::Request& req) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        for (const auto& [name, value] : req.headers) r.headers.emplace(Lower(name), value);
        r.body = req.body;
        // Only the append needs the lock. Both handlers record before they wait, so a test can see
        // a request that is still held.
        std::lock_guard lock(mutex);
        requests.push_back(r);
        return r;
    }

    HttpFault FaultFor(const std::string& path) {
        std::lock_guard lock(mutex);
        auto it = faults.find(path);
        if (it == faults.end()) return HttpFault{};
        HttpFault fault = it->second;
        // The copy above is taken before counting down: with times = 2 the first request leaves 1,
        // the second still gets the fault and removes it. Zero or less never runs out.
        if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
        return fault;
    }

    // Blocks while the path is held; false when the server is stopping.
    bool WaitWhileHeld(const std::string& path) {
        std::unique_lock lock(mutex);
        auto holding = [&] {
            auto it = faults.find(path);
            return it != faults.end() && it->second.hold;
        };
        if (!holding()) return true;
        // Counts the requests waiting now, which lets a test know that one has arrived before it
        // releases the path.
        ++held[path];
        // Looks the fault up afresh on each wake, so replacing or clearing it frees the request
        // just as Release does.
        wake.wait(lock, [&] { return stopping || !holding(); });
        --held[path];
        return !stopping;
    }

    std::optional<std::string> Lookup(const std::string& path) {
        std::filesystem::path root;
        {
            std::lock_guard lock(mutex);
            auto it = blobs.find(path);
            // Stored bytes win over a file of the same path.
            if (it != blobs.end()) return it->second;
            if (!directory) return std::nullopt;
            // Copied so that the file is read without holding the lock.
            root = *directory;
        }
        // The leading slash has to go, because joining an absolute path to `root` would discard
        // `root`.
        std::filesystem::path rel = std::filesystem::path(path).relative_path();
        // One ".." component anywhere refuses the whole path, even if it would resolve to a place
        // inside the directory.
        for (const auto& part : rel)
            if (part == "..") return std::nullopt;
        std::ifstream in(root / rel, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    void Send(httplib::Response& res, std::string body, const HttpFault& fault) {
        // For a body of 100 bytes, resetAfter = 40 sends 40 and announces 100, while truncateBy =
        // 10 sends all 100 and announces 110. Both leave the client waiting for bytes that do not
        // come.
        size_t send = fault.resetAfter ? std::min(*fault.resetAfter, body.size()) : body.size();
        bool cut = send < body.size() || fault.truncateBy > 0;
        size_t announced = body.size() + fault.truncateBy;
        if ((!cut && fault.dripChunk == 0) || announced == 0) {
            res.set_content(body, "application/octet-stream");
            return;
        }
        // httplib calls the provider after the handler has returned, so the lambda shares
        // ownership of the bytes.
        auto data = std::make_shared<std::string>(std::move(body));
        // Without dripping, everything goes out in one write. With resetAfter = 0 the chunk is 0
        // too, but the loop below is never entered and the connection closes after the headers.
        size_t chunk = fault.dripChunk ? fault.dripChunk : send;
        auto pause = fault.dripPause;
        res.set_content_provider(announced, "application/octet-stream",
                                 [this, data, send, cut, chunk, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                     for (size_t at = offset; at < send;) {
                                         size_t n = std::min(chunk, send - at);
                                         if (!sink.write(data->data() + at, n)) return false;
                                         at += n;
                                         // No pause follows the last chunk. Waiting on `wake`
                                         // rather than sleeping lets the destructor end a slow
                                         // drip at once.
                                         if (pause.count() > 0 && at < send) {
                                             std::unique_lock lock(mutex);
                                             if (wake.wait_for(lock, pause, [&] { return stopping; })) return false;
                                         }
                                     }
                                     // Returning false closes the connection short of the announced length.
                                     return !cut;
                                 });
    }

    void HandleGet(const httplib::Request& req, httplib::Response& res) {
        Record(req);
        // Ranges are answered here, so the library must not apply them a second time. The
        // request object is the server's own (non-const) one, handed to us by const reference.
        const_cast<httplib::Request&>(req).ranges.clear();
        if (!WaitWhileHeld(req.path)) {
            res.status = 503;
            return;
        }
        // Taken after the wait, so a fault changed during the hold applies in its new form and a
        // held request has not yet used up one of its `times`.
        HttpFault fault = FaultFor(req.path);
        for (const auto& [name, value] : fault.headers) res.set_header(name, value);
        auto resource = Lookup(req.path);
        // A forced status wins whether or not the resource exists, and its body still passes
        // through Send, so it can be dripped or cut as well.
        if (fault.status != 0) {
            res.status = fault.status;
            if (fault.status == 416 && resource) res.set_header("Content-Range", "bytes */" + std::to_string(resource->size()));
            Send(res, fault.statusBody, fault);
            return;
        }
        if (!resource) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        std::string body = std::move(*resource);
        res.status = 200;
        std::string rangeHeader = req.get_header_value("Range");
        if (!rangeHeader.empty() && !fault.ignoreRange) {
            if (auto range = ParseRange(rangeHeader, body.size())) {
                if (range->first > range->second) {
                    res.status = 416;
                    res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
                    res.set_content("range not satisfiable", "text/plain");
                    return;
                }
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(range->second) + "/" + std::to_string(body.size()));
                // Both ends are inclusive: "bytes=2-4" of 10 bytes sends 3 bytes, labelled "bytes
                // 2-4/10". From here on the faults work on this slice, so resetAfter counts from
                // its start.
                body = body.substr(range->first, range->second - range->first + 1);
            }
        }
        if (fault.wrongBytes)
            for (auto& c : body) c = static_cast<char>(c ^ 0x5A);
        Send(res, std::move(body), fault);
    }

    void HandlePost(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded = Record(req);
        PostHandler handler;
        {
            std::lock_guard lock(mutex);
            auto it = postHandlers.find(req.path);
            // Copied before the wait, so a handler registered while this request is held does not
            // serve it.
            if (it != postHandlers.end()) handler = it->second;
        }
        // Holding is the only part of a fault that a POST obeys; FaultFor is not called, so
        // `times` is not counted down either.
        if (!WaitWhileHeld(req.path)) {
            res.status = 503;
            return;
        }
        if (!handler) {
            res.status = 200;
            res.set_content(req.body, req.get_header_value("Content-Type").empty() ? "application/octet-stream" : req.get_header_value("Content-Type"));
            return;
        }
        // Called without the lock, so a handler may use the server's own methods, such as Put or
        // Requests, without deadlock.
        auto [status, body] = handler(recorded);
        res.status = status;
        res.set_content(body, "application/octet-stream");
    }
};

HttpTestServer::HttpTestServer() : m_impl(std::make_unique<Impl>()) {
    m_impl->server = std::make_unique<httplib::Server>();
    // The server object must be in place first, as Start registers the routes on it.
    Start();
}

HttpTestServer::HttpTestServer(const TlsFiles& tls) : m_impl(std::make_unique<Impl>()), m_tls(true) {
    m_impl->server = std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.privateKey.c_str());
    Start();
}

void HttpTestServer::Start() {
    // The lambdas keep this raw pointer; it stays valid because the destructor joins the thread
    // before m_impl goes.
    Impl* impl = m_impl.get();
    impl->server->Get(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->HandleGet(req, res); });
    impl->server->Post(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->HandlePost(req, res); });
    // Enough threads for a scheduler's whole in-flight set to be held at once.
    impl->server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Binding on the caller's thread makes the port known when the constructor returns. A failed
    // bind gives no positive port, and the wait below is then skipped.
    m_port = impl->server->bind_to_any_port("127.0.0.1");
    impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // stop() before the accept loop has started is lost and the loop would then run forever, so
    // wait for it here (a guard, not a delay: it starts within microseconds).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_port > 0 && !impl->server->is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

HttpTestServer::~HttpTestServer() {
    {
        // `stopping` must be set and the waiters woken before stop() and join(): a handler still
        // held or pausing would keep its worker busy, and the join would not return.
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->wake.notify_all();
    m_impl->server->stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

std::string HttpTestServer::BaseUrl() const { return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port); }

std::string HttpTestServer::Url(const std::string& path) const { return BaseUrl() + path; }

void HttpTestServer::Put(const std::string& path, std::string bytes) {
    std::lock_guard lock(m_impl->mutex);
    // Replaces earlier bytes. A response already under way keeps the copy that Lookup gave it.
    m_impl->blobs[path] = std::move(bytes);
}

void HttpTestServer::ServeDirectory(std::filesystem::path directory) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->directory = std::move(directory);
}

void HttpTestServer::OnPost(const std::string& path, PostHandler handler) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->postHandlers[path] = std::move(handler);
}

void HttpTestServer::SetFault(const std::string& path, HttpFault fault) {
    {
        std::lock_guard lock(m_impl->mutex);
        // The old fault is replaced whole, with what was left of its `times`. Held requests are
        // woken because the new fault may not hold them.
        m_impl->faults[path] = std::move(fault);
    }
    m_impl->wake.notify_all();
}

void HttpTestServer::ClearFaults() {
    {
        std::lock_guard lock(m_impl->mutex);
        // Requests that were held go on as if no fault had been set.
        m_impl->faults.clear();
    }
    m_impl->wake.notify_all();
}

void HttpTestServer::Release(const std::string& path) {
    {
        std::lock_guard lock(m_impl->mutex);
        auto it = m_impl->faults.find(path);
        // Only the hold is lifted; the fault's status, cut or drip still applies when the request
        // goes on. An unknown path is ignored.
        if (it != m_impl->faults.end()) it->second.hold = false;
    }
    m_impl->wake.notify_all();
}

void HttpTestServer::ReleaseAll() {
    {
        std::lock_guard lock(m_impl->mutex);
        for (auto& [path, fault] : m_impl->faults) fault.hold = false;
    }
    m_impl->wake.notify_all();
}

int HttpTestServer::Held(const std::string& path) const {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->held.find(path);
    // A path that has never held a request has no entry and counts as 0.
    return it == m_impl->held.end() ? 0 : it->second;
}

std::vector<RecordedRequest> HttpTestServer::Requests() const {
    std::lock_guard lock(m_impl->mutex);
    // A copy in order of recording, which later requests do not change.
    return m_impl->requests;
}

std::vector<RecordedRequest> HttpTestServer::RequestsTo(const std::string& path) const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : m_impl->requests)
        if (r.path == path) out.push_back(r);
    return out;
}

}  // namespace kelvo::test

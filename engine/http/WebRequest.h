#pragma once
// One HTTP(S) GET or POST, or a read of a local file, progressed by the player loop without
// blocking a frame.
//
//   auto request = engine::WebRequest::Get(url);
//   request->SetRequestHeader("Range", "bytes=400-");
//   request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerFile>(path, true));
//   co_await request->SendWebRequest();          // in a routine; or poll isDone()
//   if (request->result() != engine::WebRequestResult::Success) Log(request->error());
//
// Threads: create, send, read, abort and dispose on the main thread. Network transfers share one
// process-wide curl multi handle, advanced once per frame in the player's BeforeRoutines phase;
// download handlers, receivers and the done flag all change on the main thread during that phase.
// The exception is a network transfer whose handler receives off the main thread (DownloadHandler.h)
// in a threaded player: it runs on the transfer thread, which calls the handler's Begin and Receive
// there as bytes arrive; the request still becomes done, and the handler finishes, in that phase.
// While such a transfer runs, the response getters take the request's lock (never call them from
// the handler's own Begin or Receive), and Abort or Dispose waits for a running Begin or Receive.
// Local URLs ("file://...", "jar:file://<zip>!/<entry>", absolute paths, "<zip>!/<entry>") are
// read on a worker through engine::FileSystem (Async::Run) and delivered at a later frame; they
// answer like a server would: 200, 206 for a satisfiable Range, 416 past the end.
//
// Lifetime: a sent request stays alive while its transfer runs even if the caller drops it.
// Dispose() ends the transfer at any time (also from inside a receiver callback): the handler is
// released and never called again. When the player ends, its running transfers are disposed.
// TLS peers are verified with the system's trust store.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Awaitable.h"
#include "engine/http/DownloadHandler.h"
#include "engine/http/WebRequestResult.h"

namespace engine {

class WebRequest : public IAwaitable, public std::enable_shared_from_this<WebRequest> {
    struct Key {};

public:
    using Form = std::vector<std::pair<std::string, std::string>>;

    // A GET into memory (DownloadHandlerBuffer) unless another handler is set.
    static std::shared_ptr<WebRequest> Get(std::string url);
    // A POST of the fields, in order, as an application/x-www-form-urlencoded body.
    static std::shared_ptr<WebRequest> Post(std::string url, const Form& form);
    // A POST of raw bytes with the given content type.
    static std::shared_ptr<WebRequest> Post(std::string url, std::string body, std::string contentType);
    // Network transfers sent and not yet done (local reads are not counted). Main thread.
    static size_t NetworkTransfersInFlight();
    // The player loop's wait for its next frame: sleeps until `deadline`, and meanwhile ends each
    // transfer of the transfer thread as it ends (the request becomes done and its handler
    // finishes then, between frames), so what waits on it can go on without waiting for the
    // next frame's HTTP step. Returns early when `stop` holds after a transfer has ended (the
    // loop may then run its next frame at once). Main thread, outside RunFrame.
    static void WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop = {});
    // "a b&c" -> "a+b%26c": unreserved characters stay, space is '+', the rest is %XX.
    static std::string UrlEncode(const std::string& text);

    WebRequest(Key, std::string method, std::string url);
    ~WebRequest() override;
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Before sending. Replaces an earlier value of the same header (names ignore case).
    void SetRequestHeader(const std::string& name, const std::string& value);
    void SetDownloadHandler(std::shared_ptr<DownloadHandler> handler);
    // Seconds of the player's clock the whole request may take; 0 waits forever.
    void SetTimeout(int seconds) { m_timeout = seconds; }
    int timeout() const { return m_timeout; }
    // Seconds of the player's clock within which the connection must be made (TCP, and the TLS
    // handshake for https); 0 waits forever.
    void SetConnectTimeout(double seconds) { m_connectTimeout = seconds; }
    // Once connected, the request fails when fewer than `bytesPerSecond` x `seconds` body bytes
    // arrive within `seconds` of the player's clock; the stretches are counted one after the other
    // from the moment the connection is made, so a silent or trickling server is given up within
    // twice `seconds`. 0 seconds: no such limit.
    void SetLowSpeedTimeout(int64_t bytesPerSecond, double seconds) {
        m_lowSpeedLimit = bytesPerSecond;
        m_lowSpeedTime = seconds;
    }

    // Starts the transfer (once; later calls do nothing) and returns this request to await.
    std::shared_ptr<WebRequest> SendWebRequest();
    // Ends a running request with result Aborted; no effect once done.
    void Abort();
    // Aborts if running, frees the transfer and releases the handler. Safe at any time.
    void Dispose();

    bool IsDone() const override { return m_done; }
    bool isDone() const { return m_done; }
    WebRequestResult result() const { return m_result; }
    const std::string& error() const { return m_error; }
    const std::string& url() const { return m_url; }
    const std::string& method() const { return m_method; }
    // Status of the final answer (after redirects); 0 before one arrived.
    long responseCode() const {
        auto lock = LockTransfer();
        return m_responseCode;
    }
    // Body bytes received for the final answer.
    int64_t downloadedBytes() const {
        auto lock = LockTransfer();
        return m_downloaded;
    }
    // 0..1; stays 0 while the length is unknown, 1 on success.
    float downloadProgress() const;
    // 0..1 of the request body sent; 1 once sent (or when there is none).
    float uploadProgress() const { return m_uploadProgress; }
    // Headers of the final answer, names in lower case; empty when absent.
    std::string GetResponseHeader(const std::string& name) const;
    const std::map<std::string, std::string>& responseHeaders() const { return m_responseHeaders; }

    const std::shared_ptr<DownloadHandler>& downloadHandler() const { return m_handler; }
    // The body when the handler is a DownloadHandlerBuffer; empty otherwise.
    std::string_view text() const;

private:
    friend struct CurlDriver;
    friend class TransferThread;
    struct Curl;
    struct FileRead;

    bool IsLocal() const;
    void StartCurl();
    void StartFile();
    void DeliverFile(const FileRead& read);
    // Inside the curl multi's perform (callbacks).
    size_t OnCurlBody(const char* data, size_t size);
    void OnCurlHeader(const char* data, size_t size);
    // The connection is made and the request about to be sent.
    void OnCurlRequestReady();
    // False once the request is done: the transfer stops.
    bool OnCurlProgress(int64_t uploadTotal, int64_t uploadNow);
    // Outside perform: the transfer has ended with this curl result code.
    void OnCurlDone(int code);
    void FailNow(WebRequestResult kind, std::string error);
    // At the frame step, after curl moved the transfer on: whether the connect or low-speed
    // time-out has run out at `now` (the player's clock).
    bool PaceExpired(double now);

    // Common to network and file answers. False stops the body (m_pending holds why).
    bool BeginBody(long status, int64_t contentLength, const std::string& contentRange);
    bool Deliver(const char* data, size_t size);
    void EndOk();
    void Complete(WebRequestResult kind, std::string error);
    void ReleaseTransfer();
    // Held by the transfer thread around its callbacks and by the main thread where it ends or
    // reads such a transfer; a no-op for main-thread transfers.
    std::unique_lock<std::mutex> LockTransfer() const;
    std::string ResponseHeader(const std::string& name) const;  // without the lock

    std::string m_method;
    std::string m_url;
    std::vector<std::pair<std::string, std::string>> m_requestHeaders;
    std::string m_body;
    bool m_hasBody = false;
    int m_timeout = 0;
    double m_connectTimeout = 0;
    int64_t m_lowSpeedLimit = 0;
    double m_lowSpeedTime = 0;
    std::shared_ptr<DownloadHandler> m_handler;

    bool m_sent = false;
    bool m_done = false;
    bool m_disposed = false;
    WebRequestResult m_result = WebRequestResult::InProgress;
    std::string m_error;
    long m_responseCode = 0;
    int64_t m_downloaded = 0;
    int64_t m_contentLength = -1;
    float m_uploadProgress = 0.0f;
    std::map<std::string, std::string> m_responseHeaders;

    // Ranged request bookkeeping: whether a Range header was set, and its first byte when it names one.
    bool m_ranged = false;
    std::optional<int64_t> m_rangeStart;

    bool m_bodyStarted = false;     // BeginBody ran
    bool m_handlerBegun = false;    // the handler accepted a body and awaits Finish or Abandon
    bool m_statusFailed = false;    // the answer's status is outside 2xx
    int m_inHandler = 0;            // depth of handler calls on the stack
    bool m_abandonPending = false;  // Abandon requested while the handler was busy
    std::optional<std::pair<WebRequestResult, std::string>> m_pending;  // why the body was stopped
    double m_sentAt = 0.0;
    bool m_connected = false;   // the connection is made (seen at a frame step)
    bool m_requestReady = false;  // curl's pre-request callback ran
    double m_paceMark = 0.0;    // start of the current low-speed stretch
    int64_t m_paceBytes = 0;    // body bytes received when it started

    std::unique_ptr<Curl> m_curl;
    void* m_easy = nullptr;  // the transfer's handle, for the callbacks; valid while it runs
    bool m_offThread = false;       // decided when sent
    mutable std::mutex m_transferLock;
};

}  // namespace engine

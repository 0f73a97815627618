#pragma once
// Internal to engine/http: the process-wide curl multi handle and the per-frame step that moves
// every main-thread network transfer on, and the transfer thread that moves the others.
#include <curl/curl.h>

#include "engine/http/WebRequest.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace engine {

// One easy handle and what it points at. `multi` is the multi handle it is in, or null; removing
// it from there and freeing it is the destructor's job, on the thread that owns that multi.
struct WebRequest::Curl {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    CURLM* multi = nullptr;
    ~Curl();
};

// Network transfers whose handler receives off the main thread: a second multi handle driven by
// its own thread, which blocks in curl_multi_poll between socket events, so their bytes are read
// and written while the main thread runs frames or sleeps between them. The request's callbacks
// run there under the request's own lock. The main thread hands transfers over (Add), takes them
// back before their end (Cancel: the handle is then removed and freed on this thread), and
// collects the ended ones with their curl result in its frame step (TakeFinished), so a request
// still becomes done only inside that step.
class TransferThread {
public:
    TransferThread();
    ~TransferThread();
    TransferThread(const TransferThread&) = delete;
    TransferThread& operator=(const TransferThread&) = delete;

    void Add(std::shared_ptr<WebRequest> request, WebRequest::Curl* curl);
    void Cancel(std::unique_ptr<WebRequest::Curl> curl);
    std::vector<std::pair<std::shared_ptr<WebRequest>, int>> TakeFinished();
    // Blocks until a transfer has ended or `deadline` passed; true when one has ended.
    bool WaitFinished(std::chrono::steady_clock::time_point deadline);

private:
    void Loop();
    // Frees a cancelled handle on this thread, taking it out of the multi first if it is there.
    void Drop(std::unique_ptr<WebRequest::Curl> curl);

    CURLM* m_multi = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::vector<std::pair<std::shared_ptr<WebRequest>, WebRequest::Curl*>> m_adds;
    std::vector<std::unique_ptr<WebRequest::Curl>> m_cancels;
    std::vector<std::pair<std::shared_ptr<WebRequest>, int>> m_finished;
    bool m_stopping = false;
    // This thread's own: the transfers in its multi.
    std::map<CURL*, std::pair<std::shared_ptr<WebRequest>, WebRequest::Curl*>> m_running;
    std::thread m_thread;
};

struct CurlDriver {
    static CurlDriver& Get();
    ~CurlDriver();

    // Registers the frame step with the current player unless it already has it.
    void EnsureSystem();
    bool Add(std::shared_ptr<WebRequest> request);
    // Takes the request's transfer out of its multi. Inside perform (a curl callback) the easy
    // handle is freed right after perform returns; the driver's reference to the request is
    // dropped at the end of the frame step, so a request is never freed under its own call.
    void Release(WebRequest& request);
    void Tick();
    // Between frames: hands the transfer thread's ended transfers to their requests as they end,
    // until `deadline`, or until `stop` holds after one has ended.
    void WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop);
    void CollectFinished();
    void DisposeAll();
    // Network transfers sent and not yet done, on either thread.
    size_t inFlight() const { return active.size(); }

    static size_t BodyCallback(char* data, size_t size, size_t count, void* user);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* user);
    static int PrereqCallback(void* user, char* primaryIp, char* localIp, int primaryPort, int localPort);
    static int ProgressCallback(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    CURLM* multi = nullptr;
    std::map<CURL*, std::shared_ptr<WebRequest>> active;
    std::vector<std::unique_ptr<WebRequest::Curl>> deferredHandles;
    std::vector<std::shared_ptr<WebRequest>> released;
    bool inPerform = false;
    std::weak_ptr<void> playerHook;
    std::unique_ptr<TransferThread> transfers;  // made on first use

private:
    CurlDriver();
};

}  // namespace engine

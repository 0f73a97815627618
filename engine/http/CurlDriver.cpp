#include "engine/http/CurlDriver.h"

#include "engine/core/Application.h"
#include "engine/core/Player.h"

namespace engine {
namespace {

// Lives inside the player's system list: when the player goes, so does the hook, and with it
// every transfer the player started and the connections it kept open for reuse, on both threads.
struct PlayerHook {
    ~PlayerHook() {
        CurlDriver& driver = CurlDriver::Get();
        driver.DisposeAll();
        driver.transfers.reset();
        curl_multi_cleanup(driver.multi);
        driver.multi = curl_multi_init();
    }
};

}  // namespace

WebRequest::Curl::~Curl() {
    if (multi) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
}

// ---- the transfer thread ---------------------------------------------------------------------

TransferThread::TransferThread() : m_multi(curl_multi_init()) { m_thread = std::thread([this] { Loop(); }); }

TransferThread::~TransferThread() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    curl_multi_wakeup(m_multi);
    m_thread.join();
    for (auto& curl : m_cancels) Drop(std::move(curl));
    m_cancels.clear();
    // The rest belong to their requests, which free them; curl's last callbacks run in the
    // removal while the map still keeps each request alive.
    for (auto& [easy, running] : m_running) {
        curl_multi_remove_handle(m_multi, easy);
        running.second->multi = nullptr;
    }
    m_running.clear();
    // Handles still waiting to be added belong to their requests, which free them.
    m_adds.clear();
    m_finished.clear();
    curl_multi_cleanup(m_multi);
}

void TransferThread::Add(std::shared_ptr<WebRequest> request, WebRequest::Curl* curl) {
    {
        std::lock_guard lock(m_mutex);
        m_adds.emplace_back(std::move(request), curl);
    }
    curl_multi_wakeup(m_multi);
}

void TransferThread::Cancel(std::unique_ptr<WebRequest::Curl> curl) {
    {
        std::lock_guard lock(m_mutex);
        m_cancels.push_back(std::move(curl));
    }
    curl_multi_wakeup(m_multi);
}

std::vector<std::pair<std::shared_ptr<WebRequest>, int>> TransferThread::TakeFinished() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_finished, {});
}

void TransferThread::Drop(std::unique_ptr<WebRequest::Curl> curl) {
    // Taking a handle out of the multi runs its progress callback once more, with the request as
    // its argument: the request stays alive until the handle is gone.
    std::shared_ptr<WebRequest> keep;
    if (curl->multi) {
        if (auto it = m_running.find(curl->easy); it != m_running.end()) {
            keep = std::move(it->second.first);
            m_running.erase(it);
        }
    }
    curl.reset();  // out of the multi and freed here, where the multi lives
}

bool TransferThread::WaitFinished(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    return m_ended.wait_until(lock, deadline, [this] { return !m_finished.empty(); });
}

void TransferThread::Loop() {
    for (;;) {
        decltype(m_adds) adds;
        decltype(m_cancels) cancels;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
            adds = std::exchange(m_adds, {});
            cancels = std::exchange(m_cancels, {});
        }
        // Adds first: a request cancelled right after it was sent is added, then taken out.
        for (auto& [request, curl] : adds) {
            if (curl_multi_add_handle(m_multi, curl->easy) == CURLM_OK) {
                curl->multi = m_multi;
                m_running[curl->easy] = {std::move(request), curl};
            } else {
                {
                    std::lock_guard lock(m_mutex);
                    m_finished.emplace_back(std::move(request), static_cast<int>(CURLE_FAILED_INIT));
                }
                m_ended.notify_one();
            }
        }
        for (auto& curl : cancels) Drop(std::move(curl));
        if (!m_running.empty()) {
            int stillRunning = 0;
            curl_multi_perform(m_multi, &stillRunning);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                const int code = static_cast<int>(message->data.result);
                auto it = m_running.find(easy);
                if (it == m_running.end()) continue;
                curl_multi_remove_handle(m_multi, easy);
                // Out of the multi: the handle is the main thread's again once collected (or
                // still this thread's to free, if a Cancel of it is on its way).
                it->second.second->multi = nullptr;
                {
                    std::lock_guard lock(m_mutex);
                    m_finished.emplace_back(std::move(it->second.first), code);
                }
                m_ended.notify_one();
                m_running.erase(it);
            }
        }
        // Socket activity, a wake-up from the main thread, or curl's own timers end the wait.
        curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
}

// ---- the driver ------------------------------------------------------------------------------

CurlDriver& CurlDriver::Get() {
    static CurlDriver driver;
    return driver;
}

CurlDriver::CurlDriver() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi = curl_multi_init();
}

CurlDriver::~CurlDriver() {
    DisposeAll();
    transfers.reset();
    curl_multi_cleanup(multi);
    multi = nullptr;
}

void CurlDriver::EnsureSystem() {
    // The player's callback holds the only lasting strong reference, so the weak pointer expires
    // with that player and the next call registers anew.
    if (!playerHook.expired()) return;
    auto hook = std::make_shared<PlayerHook>();
    Player::Current().AddSystem(Phase::BeforeRoutines, [hook] { CurlDriver::Get().Tick(); });
    playerHook = hook;
}

bool CurlDriver::Add(std::shared_ptr<WebRequest> request) {
    WebRequest::Curl* curl = request->m_curl.get();
    if (request->m_offThread) {
        if (!transfers) transfers = std::make_unique<TransferThread>();
        active[curl->easy] = request;
        transfers->Add(std::move(request), curl);
        return true;
    }
    if (curl_multi_add_handle(multi, curl->easy) != CURLM_OK) return false;
    curl->multi = multi;
    active[curl->easy] = std::move(request);
    return true;
}

void CurlDriver::Release(WebRequest& request) {
    if (!request.m_curl) return;
    CURL* easy = request.m_curl->easy;
    auto it = active.find(easy);
    if (it != active.end()) {
        released.push_back(std::move(it->second));
        active.erase(it);
    }
    if (request.m_offThread) {
        // Whether or not the transfer thread still has it, the handle is freed there.
        transfers->Cancel(std::move(request.m_curl));
    } else if (inPerform) {
        deferredHandles.push_back(std::move(request.m_curl));
    } else {
        request.m_curl.reset();
    }
}

void CurlDriver::Tick() {
    if (!active.empty()) {
        std::vector<std::shared_ptr<WebRequest>> running;
        for (auto& [easy, request] : active) running.push_back(request);
        bool offline = Application::internetReachability() == NetworkReachability::NotReachable;
        double now = Player::Current().clock().Now();
        for (auto& request : running) {
            if (request->m_done) continue;
            if (offline)
                request->FailNow(WebRequestResult::ConnectionError, WebRequestErrors::kNotReachable);
            else if (request->m_timeout > 0 && now - request->m_sentAt >= request->m_timeout)
                request->FailNow(WebRequestResult::ConnectionError, WebRequestErrors::kTimeout);
        }
    }
    CollectFinished();
    if (!active.empty()) {
        curl_multi_poll(multi, nullptr, 0, 0, nullptr);
        int stillRunning = 0;
        inPerform = true;
        curl_multi_perform(multi, &stillRunning);
        inPerform = false;
        deferredHandles.clear();
        // One message at a time: handling one may free other handles, whose messages curl drops.
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto it = active.find(message->easy_handle);
            if (it == active.end()) continue;
            std::shared_ptr<WebRequest> request = it->second;
            request->OnCurlDone(static_cast<int>(message->data.result));
        }
        // The pace limits are judged after curl has taken in what arrived, so bytes that waited in
        // the socket while a long frame ran count for the stretch they arrived in.
        if (!active.empty()) {
            std::vector<std::shared_ptr<WebRequest>> running;
            for (auto& [easy, request] : active) running.push_back(request);
            const double now = Player::Current().clock().Now();
            for (auto& request : running)
                if (!request->m_done && request->PaceExpired(now))
                    request->FailNow(WebRequestResult::ConnectionError, WebRequestErrors::kTimeout);
        }
    }
    released.clear();
}

void CurlDriver::CollectFinished() {
    if (!transfers) return;
    // Ended on the transfer thread; their handles are out of its multi and theirs again.
    for (auto& [request, code] : transfers->TakeFinished()) request->OnCurlDone(code);
}

void CurlDriver::WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop) {
    for (;;) {
        bool offThread = false;
        for (const auto& [easy, request] : active) offThread = offThread || request->m_offThread;
        if (!offThread) {
            std::this_thread::sleep_until(deadline);
            return;
        }
        if (!transfers->WaitFinished(deadline)) return;
        CollectFinished();
        released.clear();
        if (stop && stop()) return;
    }
}

void CurlDriver::DisposeAll() {
    std::vector<std::shared_ptr<WebRequest>> running;
    for (auto& [easy, request] : active) running.push_back(request);
    for (auto& request : running) request->Dispose();
    if (transfers) transfers->TakeFinished();
    released.clear();
}

size_t CurlDriver::BodyCallback(char* data, size_t size, size_t count, void* user) {
    // curl ends the transfer with a write error when the returned count differs from the bytes it
    // offered.
    return static_cast<WebRequest*>(user)->OnCurlBody(data, size * count);
}

size_t CurlDriver::HeaderCallback(char* data, size_t size, size_t count, void* user) {
    static_cast<WebRequest*>(user)->OnCurlHeader(data, size * count);
    return size * count;
}

int CurlDriver::PrereqCallback(void* user, char*, char*, int, int) {
    static_cast<WebRequest*>(user)->OnCurlRequestReady();
    return CURL_PREREQFUNC_OK;
}

int CurlDriver::ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* request = static_cast<WebRequest*>(user);
    // A request that ended meanwhile (aborted from a callback, or from the main thread while its
    // transfer runs on the transfer thread) stops its transfer here too.
    return request->OnCurlProgress(ulTotal, ulNow) ? 0 : 1;
}

}  // namespace engine

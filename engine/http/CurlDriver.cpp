#include "engine/http/CurlDriver.h"

#include "engine/core/Application.h"
#include "engine/core/Player.h"

namespace engine {
namespace {

// Lives inside the player's system list: when the player goes, so does the hook, and with it
// every transfer the player started and the connections it kept open for reuse.
struct PlayerHook {
    ~PlayerHook() {
        CurlDriver& driver = CurlDriver::Get();
        driver.DisposeAll();
        curl_multi_cleanup(driver.multi);
        driver.multi = curl_multi_init();
    }
};

}  // namespace

WebRequest::Curl::~Curl() {
    if (added) curl_multi_remove_handle(CurlDriver::Get().multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
}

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
    curl_multi_cleanup(multi);
    multi = nullptr;
}

void CurlDriver::EnsureSystem() {
    if (!playerHook.expired()) return;
    auto hook = std::make_shared<PlayerHook>();
    Player::Current().AddSystem(Phase::BeforeRoutines, [hook] { CurlDriver::Get().Tick(); });
    playerHook = hook;
}

bool CurlDriver::Add(std::shared_ptr<WebRequest> request) {
    CURL* easy = request->m_curl->easy;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return false;
    request->m_curl->added = true;
    active[easy] = std::move(request);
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
    if (inPerform)
        deferredHandles.push_back(std::move(request.m_curl));
    else
        request.m_curl.reset();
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

void CurlDriver::DisposeAll() {
    std::vector<std::shared_ptr<WebRequest>> running;
    for (auto& [easy, request] : active) running.push_back(request);
    for (auto& request : running) request->Dispose();
    released.clear();
}

size_t CurlDriver::BodyCallback(char* data, size_t size, size_t count, void* user) {
    return static_cast<WebRequest*>(user)->OnCurlBody(data, size * count);
}

size_t CurlDriver::HeaderCallback(char* data, size_t size, size_t count, void* user) {
    static_cast<WebRequest*>(user)->OnCurlHeader(data, size * count);
    return size * count;
}

int CurlDriver::ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* request = static_cast<WebRequest*>(user);
    request->OnCurlProgress(ulTotal, ulNow);
    // A request that ended meanwhile (aborted from a callback) stops its transfer here too.
    return request->isDone() ? 1 : 0;
}

}  // namespace engine

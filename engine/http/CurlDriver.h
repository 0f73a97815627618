#pragma once
// Internal to engine/http: the process-wide curl multi handle and the per-frame step that moves
// every network transfer on. Main thread only.
#include <curl/curl.h>

#include "engine/http/WebRequest.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

// One easy handle and what it points at; removing it from the multi and freeing it is the
// destructor's job.
struct WebRequest::Curl {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    bool added = false;
    ~Curl();
};

struct CurlDriver {
    static CurlDriver& Get();
    ~CurlDriver();

    // Registers the frame step with the current player unless it already has it.
    void EnsureSystem();
    bool Add(std::shared_ptr<WebRequest> request);
    // Takes the request's transfer out of the multi. Inside perform (a curl callback) the easy
    // handle is freed right after perform returns; the driver's reference to the request is
    // dropped at the end of the frame step, so a request is never freed under its own call.
    void Release(WebRequest& request);
    void Tick();
    void DisposeAll();

    static size_t BodyCallback(char* data, size_t size, size_t count, void* user);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* user);
    static int ProgressCallback(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    CURLM* multi = nullptr;
    std::map<CURL*, std::shared_ptr<WebRequest>> active;
    std::vector<std::unique_ptr<WebRequest::Curl>> deferredHandles;
    std::vector<std::shared_ptr<WebRequest>> released;
    bool inPerform = false;
    std::weak_ptr<void> playerHook;

private:
    CurlDriver();
};

}  // namespace engine

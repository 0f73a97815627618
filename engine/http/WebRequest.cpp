/*
 * Carries one web request from creation to its single final result. SendWebRequest sends local
 * paths to StartFile and the rest to curl through CurlDriver, and both routes meet in BeginBody,
 * Deliver and EndOk, which drive the download handler. A failure found while the body is coming in
 * is parked in m_pending, and OnCurlDone or DeliverFile later turns it into the result. m_done
 * closes the request: Complete ignores a second result and the body callbacks stop delivering.
 * When m_offThread is set, curl's callbacks run on the transfer thread, and the state they share
 * with the main thread is guarded by LockTransfer.
 */
#include "engine/http/WebRequest.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <fstream>

#include "engine/core/Application.h"
#include "engine/core/FileSystem.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Player.h"
#include "engine/http/CurlDriver.h"
#include "engine/http/DownloadHandlerBuffer.h"

namespace engine {
namespace {

// curl's read size for transfers on the transfer thread (its default is 16 KiB). Each transfer
// holds its buffer while it runs, so only the first ones in flight get it: at most 8 MiB in all,
// however many transfers a server's settings ask for.
constexpr long kOffThreadBufferBytes = 256 * 1024;
// 32 buffers of 256 KiB make the 8 MiB. The count compared with it is taken before the new
// transfer is added and includes main-thread transfers too.
constexpr size_t kLargeReadTransfers = 32;

std::string Lower(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

// Digits at `pos`, advancing it; nothing when there are none or they overflow.
std::optional<int64_t> ReadNumber(std::string_view text, size_t& pos) {
    size_t start = pos;
    int64_t value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        // Stops before the multiplication could overflow: a value that passes gives at most value
        // * 10 + 9, which still fits. The test is slightly strict, so the last few numbers below
        // INT64_MAX are refused too. `pos` then still points at a digit, not past the number.
        if (value > (INT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == start) return std::nullopt;
    return value;
}

// A single range "bytes=first-[last]" or "bytes=-suffix".
struct RangeSpec {
    std::optional<int64_t> first, last, suffix;
};

// "bytes=100-199" gives first 100 and last 199, "bytes=100-" gives only first, and "bytes=-500"
// gives only suffix. A successful result therefore has either first or suffix set, which StartFile
// relies on when it dereferences first.
std::optional<RangeSpec> ParseRange(std::string_view value) {
    std::string text = Lower(Trim(value));
    if (text.rfind("bytes=", 0) != 0) return std::nullopt;
    std::string_view spec(text);
    size_t pos = 6;
    RangeSpec range;
    if (pos < spec.size() && spec[pos] == '-') {
        ++pos;
        range.suffix = ReadNumber(spec, pos);
        if (!range.suffix) return std::nullopt;
    } else {
        range.first = ReadNumber(spec, pos);
        if (!range.first || pos >= spec.size() || spec[pos] != '-') return std::nullopt;
        ++pos;
        // A last position that is not a number, or overflows, leaves `pos` short of the end, so
        // the check below rejects the whole range instead of treating it as open-ended.
        if (pos < spec.size()) range.last = ReadNumber(spec, pos);
    }
    if (pos != spec.size()) return std::nullopt;  // several ranges, or junk
    return range;
}

// First byte of "bytes <first>-<last>/<total or *>".
std::optional<int64_t> ContentRangeStart(const std::string& header) {
    std::string text = Lower(Trim(header));
    if (text.rfind("bytes", 0) != 0) return std::nullopt;
    size_t pos = 5;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    auto first = ReadNumber(text, pos);
    if (!first || pos >= text.size() || text[pos] != '-') return std::nullopt;
    return first;
}

// Write errors are the one code that counts as a data processing error; they arise when the body
// callback takes fewer bytes than it was given. OnCurlDone consults m_pending first, so a
// handler's own error text wins over this general one.
std::pair<WebRequestResult, const char*> MapCurlCode(CURLcode code) {
    using R = WebRequestResult;
    using E = WebRequestErrors;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return {R::ConnectionError, E::kCannotResolve};
        case CURLE_COULDNT_CONNECT: return {R::ConnectionError, E::kCannotConnect};
        case CURLE_OPERATION_TIMEDOUT: return {R::ConnectionError, E::kTimeout};
        case CURLE_GOT_NOTHING: return {R::ConnectionError, E::kNoData};
        case CURLE_PARTIAL_FILE: return {R::ConnectionError, E::kShortBody};
        case CURLE_RECV_ERROR: return {R::ConnectionError, E::kReceiveFailed};
        case CURLE_SEND_ERROR: return {R::ConnectionError, E::kSendFailed};
        case CURLE_SSL_CONNECT_ERROR: return {R::ConnectionError, E::kSslConnect};
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR: return {R::ConnectionError, E::kSslCertificate};
        case CURLE_UNSUPPORTED_PROTOCOL: return {R::ConnectionError, E::kUnsupportedProtocol};
        case CURLE_URL_MALFORMAT: return {R::ConnectionError, E::kMalformedUrl};
        case CURLE_TOO_MANY_REDIRECTS: return {R::ConnectionError, E::kTooManyRedirects};
        case CURLE_WRITE_ERROR: return {R::DataProcessingError, E::kWriteFailed};
        default: return {R::ConnectionError, E::kNetwork};
    }
}

constexpr size_t kFileChunk = 64 * 1024;

}  // namespace

// ---- creation --------------------------------------------------------------------------------

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    assert(Player::IsMainThread());
    auto request = std::make_shared<WebRequest>(Key{}, "GET", std::move(url));
    request->m_handler = std::make_shared<DownloadHandlerBuffer>();
    return request;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const Form& form) {
    std::string body;
    for (const auto& [name, value] : form) {
        // After the first field the body holds at least its "=", so an empty name and value still
        // get a separator after them. The fields a="1 2" and b="&" become "a=1+2&b=%26".
        if (!body.empty()) body += '&';
        body += UrlEncode(name) + "=" + UrlEncode(value);
    }
    return Post(std::move(url), std::move(body), "application/x-www-form-urlencoded");
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
    assert(Player::IsMainThread());
    auto request = std::make_shared<WebRequest>(Key{}, "POST", std::move(url));
    request->m_handler = std::make_shared<DownloadHandlerBuffer>();
    request->m_body = std::move(body);
    // Kept apart from m_body so that an empty body still goes out as a POST with length 0.
    request->m_hasBody = true;
    request->SetRequestHeader("Content-Type", contentType);
    return request;
}

size_t WebRequest::NetworkTransfersInFlight() { return CurlDriver::Get().inFlight(); }

void WebRequest::WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop) {
    CurlDriver::Get().WaitUntil(deadline, stop);
}

std::string WebRequest::UrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: the bytes C3 A9
    // turn into "%C3%A9". Unsigned char keeps the shift and mask below within the 16 hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

WebRequest::WebRequest(Key, std::string method, std::string url) : m_method(std::move(method)), m_url(std::move(url)) {}

// Defined here, where CurlDriver.h has made Curl a complete type, because destroying the owned
// Curl needs its full definition.
WebRequest::~WebRequest() = default;

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    std::string key = Lower(name);
    // Header names match without regard to case, so setting "content-type" replaces the one Post
    // added, though the first spelling of the name is kept. This also leaves at most one Range
    // header for SendWebRequest and StartFile to find.
    for (auto& [n, v] : m_requestHeaders) {
        if (Lower(n) == key) {
            v = value;
            return;
        }
    }
    m_requestHeaders.emplace_back(name, value);
}

void WebRequest::SetDownloadHandler(std::shared_ptr<DownloadHandler> handler) {
    // Fixed once sent, because StartCurl picks the thread by asking the handler. A null handler is
    // allowed: the body is then counted and dropped, and a non-2xx status fails without its body
    // being read.
    if (!m_sent) m_handler = std::move(handler);
}

std::unique_lock<std::mutex> WebRequest::LockTransfer() const {
    // Main-thread transfers get an empty lock: their handlers may call Abort or read progress from
    // inside a callback, and locking the same std::mutex twice on one thread would deadlock. For
    // the same reason, code already holding this lock must not call a method that takes it.
    return m_offThread ? std::unique_lock<std::mutex>(m_transferLock) : std::unique_lock<std::mutex>();
}

float WebRequest::downloadProgress() const {
    auto lock = LockTransfer();
    if (m_result == WebRequestResult::Success) return 1.0f;
    // With no announced length, progress stays at 0 until success turns it into 1. With 50 of 200
    // bytes received it is 0.25.
    if (m_contentLength <= 0) return 0.0f;
    return std::min(1.0f, static_cast<float>(static_cast<double>(m_downloaded) / static_cast<double>(m_contentLength)));
}

std::string WebRequest::GetResponseHeader(const std::string& name) const {
    auto lock = LockTransfer();
    return ResponseHeader(name);
}

// Takes no lock, for callers such as OnCurlBody that already hold it; GetResponseHeader is the
// locking entry. The keys are stored in lower case, and an absent header reads the same as an
// empty one.
std::string WebRequest::ResponseHeader(const std::string& name) const {
    auto it = m_responseHeaders.find(Lower(name));
    return it == m_responseHeaders.end() ? std::string() : it->second;
}

std::string_view WebRequest::text() const {
    // After Dispose, or with another kind of handler, the cast gives null and the text is empty.
    // The view points into the handler's own buffer and is not valid beyond it.
    auto* buffer = dynamic_cast<DownloadHandlerBuffer*>(m_handler.get());
    return buffer ? buffer->text() : std::string_view();
}

bool WebRequest::IsLocal() const {
    if (m_url.rfind("file://", 0) == 0 || m_url.rfind("jar:file://", 0) == 0) return true;
    // No scheme at all: a path (plain, or "<zip>!/<entry>").
    auto scheme = m_url.find("://");
    return scheme == std::string::npos || m_url.find('/') < scheme;
}

// ---- sending, aborting, disposing ------------------------------------------------------------

std::shared_ptr<WebRequest> WebRequest::SendWebRequest() {
    assert(Player::IsMainThread());
    auto self = shared_from_this();
    // A second send, or a send after Abort, changes nothing and returns the same request.
    if (m_sent || m_done) return self;
    m_sent = true;
    for (const auto& [name, value] : m_requestHeaders) {
        if (Lower(name) != "range") continue;
        // Set even when the value does not parse. m_rangeStart stays empty for such a value and
        // for a suffix range, and BeginBody treats that as a range whose start is unknown.
        m_ranged = true;
        if (auto range = ParseRange(value)) m_rangeStart = range->first;
    }
    // The connect and total timeouts in PaceExpired and CurlDriver::Tick are measured from this
    // moment on the same player clock.
    if (Player* player = Player::TryCurrent()) m_sentAt = player->clock().Now();
    if (IsLocal()) {
        StartFile();
    } else if (Application::internetReachability() == NetworkReachability::NotReachable) {
        // The request can therefore already be done when it is returned. Local files are tested
        // first because they need no network.
        Complete(WebRequestResult::ConnectionError, WebRequestErrors::kNotReachable);
    } else {
        StartCurl();
    }
    return self;
}

void WebRequest::Abort() {
    assert(Player::IsMainThread());
    if (m_done) return;
    FailNow(WebRequestResult::Aborted, WebRequestErrors::kAborted);
}

void WebRequest::Dispose() {
    assert(Player::IsMainThread());
    if (m_disposed) return;
    m_disposed = true;
    // A request that is already done keeps its result and error; what it loses is its handler, and
    // with it the bytes behind text().
    if (!m_done) FailNow(WebRequestResult::Aborted, WebRequestErrors::kAborted);
    ReleaseTransfer();
    // A handler still on the stack keeps itself alive through the caller's copy.
    auto lock = LockTransfer();
    // Callbacks on the transfer thread copy m_handler under the lock, so it must be held while the
    // pointer is cleared.
    m_handler.reset();
}

void WebRequest::FailNow(WebRequestResult kind, std::string error) {
    // A transfer-thread callback running now finishes first; any later one sees the request done.
    auto lock = LockTransfer();
    // Comes before Complete so that the driver has parked its reference to the request in
    // `released`, which keeps the object alive while the handler's Abandon runs.
    ReleaseTransfer();
    Complete(kind, std::move(error));
}

void WebRequest::ReleaseTransfer() {
    // m_curl is null for local files and once the handle has been given up, so repeated calls do
    // nothing.
    if (m_curl) CurlDriver::Get().Release(*this);
}

void WebRequest::Complete(WebRequestResult kind, std::string error) {
    // The first result wins, so a late finish cannot overwrite an abort.
    if (m_done) return;
    m_done = true;
    m_result = kind;
    m_error = std::move(error);
    if (kind == WebRequestResult::Success) m_uploadProgress = 1.0f;
    if (m_handlerBegun) {
        // Cleared before the handler is called, so a handler that re-enters the request cannot be
        // ended twice. Having begun, it gets Finish or Abandon, not both.
        m_handlerBegun = false;
        if (m_inHandler > 0) {
            // The handler is on the stack inside Receive at this point. Deliver calls Abandon once
            // that call has returned, so a file or buffer is not closed under its own write.
            m_abandonPending = true;
        } else if (auto handler = m_handler) {
            handler->Abandon();
        }
    }
}

// ---- the answer, common to network and local transfers ---------------------------------------

bool WebRequest::BeginBody(long status, int64_t contentLength, const std::string& contentRange) {
    // Reached at most once per request: on the first body bytes, from OnCurlDone when the answer
    // had no body, or from DeliverFile.
    m_bodyStarted = true;
    m_responseCode = status;
    m_contentLength = contentLength;
    if (m_uploadProgress < 1.0f) m_uploadProgress = 1.0f;
    auto handler = m_handler;
    ResponseStart start{status, contentLength, 0, false};
    if (status < 200 || status >= 300) {
        m_statusFailed = true;
        if (!handler || !handler->KeepsErrorBodies()) {
            // Only parked, not completed, since this may be running on the transfer thread.
            // Returning false makes curl end the transfer, and OnCurlDone then reports the parked
            // error on the main thread.
            m_pending.emplace(WebRequestResult::ProtocolError, WebRequestErrors::StatusText(status));
            return false;
        }
    } else if (status == 206) {
        auto first = ContentRangeStart(contentRange);
        // A suffix range ("bytes=-N") names no first byte to compare with.
        bool knownStart = !m_ranged || m_rangeStart.has_value();
        // After "Range: bytes=100-", an answer "bytes 100-199/200" passes and "bytes 0-199/200"
        // fails. A request without a range that still gets a 206 must start at byte 0.
        if (!first || (knownStart && *first != m_rangeStart.value_or(0))) {
            m_pending.emplace(WebRequestResult::DataProcessingError, WebRequestErrors::kRangeMismatch);
            return false;
        }
        start.firstByte = *first;
    } else if (m_ranged && m_rangeStart.value_or(1) > 0) {
        // "bytes=0-" answered with 200 is no restart, as the whole resource from byte 0 is what
        // was asked for. An unknown start counts as 1 in the test and so does restart.
        start.restart = true;
    }
    if (!handler) return true;
    ++m_inHandler;
    std::string error = handler->Begin(start);
    --m_inHandler;
    // The handler may have aborted the request from inside Begin. There is then nothing to park,
    // because the result is already set.
    if (m_done) return false;
    if (!error.empty()) {
        m_pending.emplace(WebRequestResult::DataProcessingError, std::move(error));
        return false;
    }
    // Set only after Begin has accepted, so a handler that refused the body gets neither Finish
    // nor Abandon.
    m_handlerBegun = true;
    return true;
}

bool WebRequest::Deliver(const char* data, size_t size) {
    if (m_done) return false;
    // Counted even when no handler takes the bytes, because EndOk compares the total with the
    // announced length.
    m_downloaded += static_cast<int64_t>(size);
    // This copy keeps the handler alive if it disposes the request from inside Receive.
    auto handler = m_handler;
    if (!handler || !m_handlerBegun) return true;
    ++m_inHandler;
    std::string error = handler->Receive(data, size);
    --m_inHandler;
    // Runs the Abandon that Complete put off because the request ended during the Receive call
    // above.
    if (m_abandonPending && m_inHandler == 0) {
        m_abandonPending = false;
        handler->Abandon();
    }
    if (m_done) return false;
    if (!error.empty()) {
        m_pending.emplace(WebRequestResult::DataProcessingError, std::move(error));
        return false;
    }
    return true;
}

void WebRequest::EndOk() {
    auto handler = m_handler;
    if (m_statusFailed) {
        // Only handlers that keep error bodies got this far; theirs is complete.
        if (m_handlerBegun && handler) {
            m_handlerBegun = false;
            // The text returned by Finish is not used here: the HTTP status is the error that gets
            // reported.
            handler->Finish();
        }
        Complete(WebRequestResult::ProtocolError, WebRequestErrors::StatusText(m_responseCode));
        return;
    }
    // A length of -1 means none was announced and skips the check. With 1000 bytes announced and
    // 900 received, the request fails as a short body, and Complete lets the handler abandon it.
    if (m_contentLength >= 0 && m_downloaded != m_contentLength) {
        Complete(WebRequestResult::ConnectionError, WebRequestErrors::kShortBody);
        return;
    }
    // Done before the handler finishes, so a receiver that disposes the request from its
    // completion sees it succeeded instead of turning it into an abort.
    m_done = true;
    m_result = WebRequestResult::Success;
    m_uploadProgress = 1.0f;
    if (m_handlerBegun && handler) {
        m_handlerBegun = false;
        ++m_inHandler;
        std::string error = handler->Finish();
        --m_inHandler;
        if (!error.empty()) {
            // Replaces the success set above, so code running inside Finish can see Success
            // although the final result is an error.
            m_result = WebRequestResult::DataProcessingError;
            m_error = std::move(error);
        }
    }
}

// ---- network transfers -----------------------------------------------------------------------

void WebRequest::StartCurl() {
    CurlDriver& driver = CurlDriver::Get();
    // Registers the frame step; without it nothing would move main-thread transfers or collect
    // those the transfer thread has ended.
    driver.EnsureSystem();
    m_curl = std::make_unique<Curl>();
    CURL* easy = m_curl->easy = curl_easy_init();
    if (!easy) {
        m_curl.reset();
        Complete(WebRequestResult::ConnectionError, WebRequestErrors::kNetwork);
        return;
    }
    // OnCurlBody needs the handle, while Release moves m_curl out of the request, so a plain copy
    // is kept for the callbacks. It owns nothing.
    m_easy = easy;
    // Must be settled before Add: the driver's Add and Release and LockTransfer all branch on it,
    // so it may not change while the transfer lives.
    m_offThread = m_handler && m_handler->ReceivesOffMainThread() && Player::Current().transferThread();
    curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    // Keeps libcurl from using signals for its timeouts, which do not mix with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same two schemes; any other ends the transfer with an error.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CurlDriver::BodyCallback);
    // curl holds a bare pointer. The shared references in the driver's `active` map and the
    // transfer thread's lists keep the request alive while callbacks can arrive.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, CurlDriver::HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, CurlDriver::PrereqCallback);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, CurlDriver::ProgressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // curl leaves the progress callback uncalled unless this is 0, and that callback is what stops
    // a running transfer once the request is done.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // A body received on the transfer thread goes to a file: larger reads mean fewer socket reads,
    // callbacks and writes per megabyte on that one thread, which every transfer shares.
    if (m_offThread && driver.inFlight() < kLargeReadTransfers)
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kOffThreadBufferBytes);
    if (m_hasBody) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size has to be set before the copy below, which takes that many bytes. Without it
        // curl would stop at the first zero byte of a binary body.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, m_body.c_str());
    } else if (m_method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_method.c_str());
    }
    bool expectSet = false;
    for (const auto& [name, value] : m_requestHeaders) {
        expectSet = expectSet || Lower(name) == "expect";
        std::string line = name + ": " + value;
        // curl copies the line, so the local string may go. The list itself is not copied by the
        // handle and must last as long as it does; Curl's destructor frees it after the handle.
        m_curl->headers = curl_slist_append(m_curl->headers, line.c_str());
    }
    // No 100-continue round trip: servers that never send it would stall every POST.
    if (!expectSet) m_curl->headers = curl_slist_append(m_curl->headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_curl->headers);
    // False comes only from the main-thread multi, and the handle is then in no multi and can be
    // freed directly. On the transfer thread a failed add arrives later as CURLE_FAILED_INIT
    // through OnCurlDone.
    if (!driver.Add(shared_from_this())) {
        m_curl.reset();
        Complete(WebRequestResult::ConnectionError, WebRequestErrors::kNetwork);
    }
}

bool WebRequest::PaceExpired(double now) {
    // A transfer on the transfer thread moves its counts there.
    auto lock = LockTransfer();
    if (!m_connected) {
        // curl is about to send the request once the TCP connection, and for https the TLS
        // handshake, are done (or a kept-alive connection was taken): its pre-request callback.
        const bool ready = m_requestReady || m_bodyStarted || !m_responseHeaders.empty();
        // Until the request can go out only the connect timeout applies, and a value of 0 or less
        // switches it off.
        if (!ready) return m_connectTimeout > 0 && now - m_sentAt >= m_connectTimeout;
        m_connected = true;
        // The first pace window opens at the frame step that notices the connection, so time spent
        // connecting does not count as slow transfer.
        m_paceMark = now;
        m_paceBytes = m_downloaded;
    }
    if (m_lowSpeedTime <= 0 || now - m_paceMark < m_lowSpeedTime) return false;
    // With a limit of 100 and a time of 10, fewer than 1000 new bytes expire the request. A long
    // frame can stretch the window past 10 seconds, but the threshold stays at 1000.
    if (static_cast<double>(m_downloaded - m_paceBytes) < static_cast<double>(m_lowSpeedLimit) * m_lowSpeedTime) return true;
    // Enough arrived, so a fresh window starts here. Windows follow one another instead of
    // sliding, and bytes from an earlier one do not carry over.
    m_paceMark = now;
    m_paceBytes = m_downloaded;
    return false;
}

size_t WebRequest::OnCurlBody(const char* data, size_t size) {
    auto lock = LockTransfer();
    // Returning 0 for a non-empty chunk makes curl end the transfer with a write error.
    if (m_done) return 0;
    if (!m_bodyStarted) {
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(static_cast<CURL*>(m_easy), CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(static_cast<CURL*>(m_easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (!BeginBody(status, length, ResponseHeader("content-range"))) return 0;
    }
    // Once an error is parked, further chunks are refused so that nothing more reaches the
    // handler.
    if (m_pending) return 0;
    return Deliver(data, size) ? size : 0;
}

void WebRequest::OnCurlHeader(const char* data, size_t size) {
    auto lock = LockTransfer();
    std::string_view line(data, size);
    if (line.rfind("HTTP/", 0) == 0) {
        // Each answer (a redirect, a 100 Continue, the final one) starts its own header block.
        m_responseHeaders.clear();
        return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    // Splits at the first colon, so a URL in the value stays whole, and Trim removes the line
    // ending. A header that appears twice keeps its last value.
    m_responseHeaders[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
}

void WebRequest::OnCurlRequestReady() {
    auto lock = LockTransfer();
    // Ends the connect phase for PaceExpired, even when the server takes long to answer.
    m_requestReady = true;
}

bool WebRequest::OnCurlProgress(int64_t uploadTotal, int64_t uploadNow) {
    auto lock = LockTransfer();
    // Requests without a body report a total of 0, which leaves the progress alone and avoids a
    // division by zero.
    if (uploadTotal > 0) m_uploadProgress = std::min(1.0f, static_cast<float>(uploadNow) / static_cast<float>(uploadTotal));
    return !m_done;
}

void WebRequest::OnCurlDone(int resultCode) {
    // ReleaseTransfer gives up the driver's reference, so this one keeps the request alive to the
    // end of the method.
    auto self = shared_from_this();
    auto code = static_cast<CURLcode>(resultCode);
    long status = 0;
    curl_off_t length = -1;
    if (m_curl) {
        // Read before ReleaseTransfer, which hands the handle away to be freed. m_curl is already
        // null if the request was ended while its finish was still queued.
        curl_easy_getinfo(m_curl->easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(m_curl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    }
    ReleaseTransfer();
    if (m_done) return;
    // Takes precedence over curl's code, which would only say that the write failed and not why.
    if (m_pending) {
        Complete(m_pending->first, m_pending->second);
        return;
    }
    if (code == CURLE_OK) {
        // An answer without body bytes never reaches OnCurlBody, so the handler's Begin happens
        // here. If BeginBody fails with nothing parked, the handler has already ended the request
        // itself.
        if (!m_bodyStarted && !BeginBody(status, length, ResponseHeader("content-range"))) {
            if (m_pending) Complete(m_pending->first, m_pending->second);
            return;
        }
        EndOk();
        return;
    }
    // The connection broke while an error page was being read; the HTTP status says more than the
    // broken transfer, so it is what gets reported.
    if (m_statusFailed) {
        Complete(WebRequestResult::ProtocolError, WebRequestErrors::StatusText(m_responseCode));
        return;
    }
    if (status > 0) m_responseCode = status;
    auto [kind, text] = MapCurlCode(code);
    Complete(kind, text);
}

// ---- local files -----------------------------------------------------------------------------

struct WebRequest::FileRead {
    // Stays false on each early return where the read fails, and DeliverFile turns that into the
    // cannot-read error.
    bool ok = false;
    long status = 200;
    int64_t total = 0;
    int64_t first = 0;
    std::string bytes;
};

void WebRequest::StartFile() {
    auto read = std::make_shared<FileRead>();
    std::string path = FileSystem::StripFileScheme(m_url);
    std::optional<RangeSpec> range;
    for (const auto& [name, value] : m_requestHeaders)
        if (Lower(name) == "range") range = ParseRange(value);
    auto self = shared_from_this();
    // The reading function captures only the path, the range and the result holder, and never
    // touches the request. The second one holds `self`, which keeps the request alive until the
    // bytes are handed over.
    Async::Run(
        [read, path, range] {
            auto size = FileSystem::Size(path);
            if (!size) return;
            read->total = *size;
            int64_t first = 0, last = *size - 1;
            if (range) {
                if (range->suffix) {
                    // A suffix longer than the file gives the whole file: 500 of a 200-byte file
                    // starts at 0, not at -300.
                    first = std::max<int64_t>(0, *size - *range->suffix);
                } else {
                    first = *range->first;
                    // The last position is clipped to the file: "bytes=900-1999" on 1000 bytes
                    // reads 900 to 999, which makes a count of 100.
                    if (range->last) last = std::min(last, *range->last);
                }
                if (first >= *size || (range->suffix && *range->suffix == 0) || last < first) {
                    // An unsatisfiable range is an answer and not a read failure, so it goes on as
                    // a 416 with no bytes and ends as a protocol error. With a range set, an empty
                    // file always lands here.
                    read->ok = true;
                    read->status = 416;
                    return;
                }
                read->status = 206;
            }
            read->first = first;
            size_t count = static_cast<size_t>(last - first + 1);
            std::string archive, entry;
            if (FileSystem::SplitArchivePath(path, &archive, &entry)) {
                auto all = FileSystem::ReadAll(path);
                // An archive entry is read whole and then cut. A length that differs from the size
                // measured above would make the range wrong, so it counts as a failure.
                if (!all || static_cast<int64_t>(all->size()) != *size) return;
                read->bytes = all->substr(static_cast<size_t>(first), count);
            } else {
                std::ifstream in(path, std::ios::binary);
                if (!in) return;
                in.seekg(first);
                read->bytes.resize(count);
                in.read(read->bytes.data(), static_cast<std::streamsize>(count));
                // Reading fewer bytes than asked sets the stream's fail state, so a file that
                // shrank since it was measured is reported as unreadable.
                if (!in) return;
            }
            read->ok = true;
        },
        [self, read] { self->DeliverFile(*read); });
}

void WebRequest::DeliverFile(const FileRead& read) {
    // The request may have been aborted or disposed while the file was being read.
    if (m_done) return;
    if (!read.ok) {
        Complete(WebRequestResult::ConnectionError, WebRequestErrors::kCannotReadFile);
        return;
    }
    std::string contentRange;
    if (read.status == 206)
        contentRange = "bytes " + std::to_string(read.first) + "-" + std::to_string(read.first + static_cast<int64_t>(read.bytes.size()) - 1) + "/" + std::to_string(read.total);
    else if (read.status == 416)
        contentRange = "bytes */" + std::to_string(read.total);
    // Made-up headers let a local file pass through the same range checks as a network answer, for
    // example "bytes 900-999/1000".
    if (!contentRange.empty()) m_responseHeaders["content-range"] = contentRange;
    m_responseHeaders["content-length"] = std::to_string(read.bytes.size());
    auto fail = [this] {
        // Nothing is parked when the handler itself ended the request, and its result then stands.
        if (m_pending) Complete(m_pending->first, m_pending->second);
    };
    if (!BeginBody(read.status, static_cast<int64_t>(read.bytes.size()), contentRange)) return fail();
    // All chunks go out in this one call: 150 KiB arrive as 64, 64 and 22. An empty file skips the
    // loop and goes straight to EndOk.
    for (size_t at = 0; at < read.bytes.size(); at += kFileChunk) {
        if (!Deliver(read.bytes.data() + at, std::min(kFileChunk, read.bytes.size() - at))) return fail();
    }
    EndOk();
}

}  // namespace engine

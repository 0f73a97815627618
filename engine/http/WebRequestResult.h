#pragma once
// How a web request ended, and the fixed error texts it reports (listed in README.md).
#include <string>

namespace engine {

enum class WebRequestResult {
    InProgress,           // not sent yet, or running
    Success,              // 2xx answer, whole body taken by the download handler
    ConnectionError,      // no answer, or the transfer broke off (timeout, reset, short body, no network)
    ProtocolError,        // the server answered with a status outside 2xx
    DataProcessingError,  // the answer could not be used: handler refused or failed, wrong range
    Aborted,              // Abort() or Dispose() before the request finished
};

const char* WebRequestResultName(WebRequestResult result);

// Fixed texts of WebRequest::error(). Protocol errors read "HTTP/1.1 <code> <reason>" instead
// (see WebRequestErrors::StatusText).
struct WebRequestErrors {
    static constexpr const char* kNotReachable = "Internet not reachable";
    static constexpr const char* kCannotResolve = "Cannot resolve destination host";
    static constexpr const char* kCannotConnect = "Cannot connect to destination host";
    static constexpr const char* kTimeout = "Request timeout";
    static constexpr const char* kNoData = "Received no data";
    static constexpr const char* kShortBody = "Received less data than announced";
    static constexpr const char* kReceiveFailed = "Connection lost while receiving data";
    static constexpr const char* kSendFailed = "Connection lost while sending data";
    static constexpr const char* kSslConnect = "Unable to complete SSL connection";
    static constexpr const char* kSslCertificate = "SSL peer certificate could not be verified";
    static constexpr const char* kUnsupportedProtocol = "Unsupported protocol";
    static constexpr const char* kMalformedUrl = "Malformed URL";
    static constexpr const char* kTooManyRedirects = "Too many redirects";
    static constexpr const char* kNetwork = "Unknown network error";
    static constexpr const char* kCannotReadFile = "Cannot read file";
    static constexpr const char* kWriteFailed = "Unable to write data";
    static constexpr const char* kAborted = "Request aborted";
    static constexpr const char* kReceiverStopped = "Receiver stopped the transfer";
    static constexpr const char* kRangeIgnored = "Range request answered with the whole resource";
    static constexpr const char* kRangeMismatch = "Range request answered with a different range";

    // "HTTP/1.1 404 Not Found"; reasons come from our own table, never from the peer.
    static std::string StatusText(long code);
};

}  // namespace engine

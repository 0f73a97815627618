/*
 * Turns request results and HTTP status codes into text through plain switches, with no state of
 * its own. The first function returns string literals, so its result needs no freeing; the second
 * builds a new string from the number and a fixed reason phrase.
 */
#include "engine/http/WebRequestResult.h"

namespace engine {

const char* WebRequestResultName(WebRequestResult result) {
    switch (result) {
        case WebRequestResult::InProgress: return "InProgress";
        case WebRequestResult::Success: return "Success";
        case WebRequestResult::ConnectionError: return "ConnectionError";
        case WebRequestResult::ProtocolError: return "ProtocolError";
        case WebRequestResult::DataProcessingError: return "DataProcessingError";
        case WebRequestResult::Aborted: return "Aborted";
    }
    // The switch has no `default`, so a compiler with switch warnings on can point out an
    // enumerator left out here. A value cast in from outside the enumeration ends on this line and
    // gives a question mark instead of a null pointer.
    return "?";
}

std::string WebRequestErrors::StatusText(long code) {
    const char* reason = "Unknown Status";
    switch (code) {
        case 100: reason = "Continue"; break;
        case 101: reason = "Switching Protocols"; break;
        case 300: reason = "Multiple Choices"; break;
        case 301: reason = "Moved Permanently"; break;
        case 302: reason = "Found"; break;
        case 303: reason = "See Other"; break;
        case 304: reason = "Not Modified"; break;
        case 307: reason = "Temporary Redirect"; break;
        case 308: reason = "Permanent Redirect"; break;
        case 400: reason = "Bad Request"; break;
        case 401: reason = "Unauthorized"; break;
        case 403: reason = "Forbidden"; break;
        case 404: reason = "Not Found"; break;
        case 405: reason = "Method Not Allowed"; break;
        case 406: reason = "Not Acceptable"; break;
        case 408: reason = "Request Timeout"; break;
        case 409: reason = "Conflict"; break;
        case 410: reason = "Gone"; break;
        case 411: reason = "Length Required"; break;
        case 412: reason = "Precondition Failed"; break;
        case 413: reason = "Payload Too Large"; break;
        case 414: reason = "URI Too Long"; break;
        case 415: reason = "Unsupported Media Type"; break;
        case 416: reason = "Range Not Satisfiable"; break;
        case 429: reason = "Too Many Requests"; break;
        case 500: reason = "Internal Server Error"; break;
        case 501: reason = "Not Implemented"; break;
        case 502: reason = "Bad Gateway"; break;
        case 503: reason = "Service Unavailable"; break;
        case 504: reason = "Gateway Timeout"; break;
        case 505: reason = "HTTP Version Not Supported"; break;
        // Codes without a case keep the initial reason: 418 gives "HTTP/1.1 418 Unknown Status".
        // The 2xx range has no cases either, so 200 would read the same way.
        default: break;
    }
    return "HTTP/1.1 " + std::to_string(code) + " " + reason;
}

}  // namespace engine

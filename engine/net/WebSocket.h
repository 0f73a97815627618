#pragma once
// A WebSocket client connection ("ws://" and "wss://"), binary messages only.
//
// Threads: the connection runs on an I/O thread of its own; everything it reports is queued under
// a lock and handed to the handlers, in order, by a per-frame pump on the main thread (the player's
// platform-events phase). Every public member but LiveConnections is main-thread only, and every
// handler runs on the main thread. Handlers may destroy the WebSocket, call Close or ClearHandlers:
// events still queued after that are dropped.
//
// Lifetime: destroying the WebSocket clears its handlers and closes the connection; the I/O thread
// winds down on its own and never calls back into a destroyed owner.
//
// TLS ("wss://"): the peer's certificate chain is verified against the system's trust store plus
// `WebSocketOptions::caFile`, the certificate must match the URL's host, and the host is sent as
// SNI. A failed verification is an error event followed by a close event, like any other failure;
// its text says why the certificate was refused (expired, another host's, an untrusted issuer).
//
// Closing: once either side has started the closing handshake (Close, or the peer's close frame
// delivered by the pump) the state is Closing and nothing more is sent. A handshake still not over
// after `WebSocketOptions::closeTimeout` seconds of the player's clock is given up: the socket is
// dropped and the close event comes with the peer's code and reason when it sent a close frame,
// 1006 otherwise. The I/O thread holds to the same limit in real time, so a connection whose owner
// is gone never lingers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Result.h"

namespace engine {

enum class WebSocketState : int32_t { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

using WebSocketBytes = std::vector<uint8_t>;
// A message handed to the connection; immutable from then on and owned jointly with the I/O thread.
using WebSocketFrame = std::shared_ptr<const WebSocketBytes>;

struct WebSocketOptions {
    // PEM file of extra certificate authorities trusted for "wss://" (beside the system's).
    std::string caFile;
    // Incoming messages above this size end the connection (error, then close).
    std::size_t maxMessageSize = 64u << 20;
    // Seconds a closing handshake may take before the connection is dropped.
    double closeTimeout = 30.0;
};

// The parts of a "ws://" or "wss://" URL the connection needs.
struct WebSocketUrl {
    bool secure = false;
    std::string host;    // without brackets for an IPv6 literal
    std::string port;    // "80" / "443" when the URL names none
    std::string target;  // path and query, "/" at least
    // The parts of `url`; a failure, with the reason, for anything that is not a ws/wss URL with a
    // host and a port in 1..65535.
    [[nodiscard]] static Result<WebSocketUrl> Parse(const std::string& url);
};

class WebSocket {
public:
    struct Handlers {
        std::function<void()> onOpen;
        std::function<void(WebSocketBytes payload)> onMessage;
        std::function<void(const std::string& message)> onError;
        // Status code (1005 when the peer sent none, 1006 when the connection was lost) and reason.
        std::function<void(int code, const std::string& reason)> onClose;
    };

    // Creates the connection object; Connect starts it. A URL that does not parse is reported as
    // an error then a close event on the first pump after Connect.
    explicit WebSocket(std::string url, WebSocketOptions options = {});
    ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    const std::string& url() const { return m_url; }
    void SetHandlers(Handlers handlers);
    // Removes every handler at once: nothing queued or still to come reaches this owner.
    void ClearHandlers();

    // Starts connecting; a second call does nothing.
    void Connect();
    // Sends one binary message once open; a frame sent before the connection opened or after it
    // closed is dropped. The frame must not be changed afterwards (it is shared with the I/O thread).
    void Send(WebSocketFrame frame);
    // Starts the closing handshake (code 1000); closing a connection that is still connecting
    // abandons it.
    void Close();
    WebSocketState ReadyState() const;

    // Connections, of any owner, whose I/O thread has not ended yet (diagnostics and tests). Any
    // thread.
    static std::size_t LiveConnections();

    struct Impl;

private:
    std::string m_url;
    std::shared_ptr<Impl> m_impl;
    int m_pump = 0;
    uint64_t m_player = 0;
};

// Name of a close status code ("NormalClosure", "Abnormal", ...); the number in decimal for codes
// without a name.
std::string WebSocketCloseCodeName(int code);

}  // namespace engine

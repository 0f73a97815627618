// The one translation unit that sees Boost.Beast on the client side: it is slow to compile, so
// nothing else includes it.
#include "engine/net/WebSocket.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"

namespace engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Limit for the TCP connect and the TLS handshake together. The opening WebSocket handshake has
// the same limit, through Beast's suggested client timeouts.
constexpr auto kConnectTimeout = std::chrono::seconds(30);

std::atomic<std::size_t> g_liveConnections{0};

struct Event {
    // PeerClosing: the peer's close frame arrived (code, reason); its TCP end may still be ahead.
    enum Kind { Open, Message, Error, PeerClosing, Close } kind;
    WebSocketBytes payload;
    std::string text;
    int code = 0;
};

// Only a is lowered, so b has to be given in lower case. The final test rejects a mere prefix:
// "wss" against "ws" leaves the loop at i = 2 with a.size() = 3.
bool IEquals(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return i == a.size() && !b[i];
}

}  // namespace

Result<WebSocketUrl> WebSocketUrl::Parse(const std::string& url) {
    WebSocketUrl out;
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return Fail("not a WebSocket URL (it needs ws:// or wss://): " + url);
    }
    const std::string name = url.substr(0, scheme);
    if (IEquals(name, "ws")) out.secure = false;
    else if (IEquals(name, "wss")) out.secure = true;
    else {
        return Fail("unsupported URL scheme '" + name + "' (ws:// or wss:// expected): " + url);
    }
    const std::size_t authorityStart = scheme + 3;
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos) authorityEnd = url.size();
    std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (authority.find('@') != std::string::npos) {
        return Fail("user information in a WebSocket URL is not supported: " + url);
    }
    std::string host, port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            return Fail("unterminated IPv6 address in URL: " + url);
        }
        host = authority.substr(1, close - 1);
        std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return Fail("bad characters after the IPv6 address in URL: " + url);
            }
            port = rest.substr(1);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    if (host.empty()) {
        return Fail("no host in URL: " + url);
    }
    if (port.empty()) port = out.secure ? "443" : "80";
    for (char c : port) {
        if (c < '0' || c > '9' || port.size() > 5) {
            return Fail("bad port '" + port + "' in URL: " + url);
        }
    }
    if (std::stoi(port) > 65535 || std::stoi(port) == 0) {
        return Fail("port out of range in URL: " + url);
    }
    std::string target = url.substr(authorityEnd);
    if (const std::size_t hash = target.find('#'); hash != std::string::npos) target.resize(hash);
    if (target.empty() || target.front() == '?') target.insert(0, "/");
    out.host = std::move(host);
    out.port = std::move(port);
    out.target = std::move(target);
    return out;
}

// Why OpenSSL refused a peer's certificate, in the words a user can act on; empty when the
// handshake failed for another reason.
std::string CertificateRefusal(SSL* ssl, const std::string& host) {
    const long result = SSL_get_verify_result(ssl);
    if (result == X509_V_OK) return {};
    std::string why;
    switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED: why = "it has expired"; break;
        case X509_V_ERR_CERT_NOT_YET_VALID: why = "it is not valid yet"; break;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: why = "it names another host than " + host; break;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED: why = "its issuer is not trusted"; break;
        default: why = "it did not verify"; break;
    }
    return "the server's certificate was refused: " + why + " (" + X509_verify_cert_error_string(result) + ")";
}

// Codes without a name here come back as decimal text, so 4000 gives "4000". This client reports
// 1005 itself when the peer's close frame had no code, and 1006 when the connection ended without
// a close frame.
std::string WebSocketCloseCodeName(int code) {
    switch (code) {
        case 1000: return "NormalClosure";
        case 1001: return "EndpointUnavailable";
        case 1002: return "ProtocolError";
        case 1003: return "UnsupportedData";
        case 1005: return "NoStatus";
        case 1006: return "Abnormal";
        case 1007: return "InvalidPayloadData";
        case 1008: return "PolicyViolation";
        case 1009: return "MessageTooBig";
        case 1010: return "MandatoryExtension";
        case 1011: return "InternalServerError";
        case 1015: return "TlsHandshakeFailure";
        default: return std::to_string(code);
    }
}

// Shared between the owner (main thread) and the I/O thread. The I/O side only touches the
// stream on its own thread; the owner reaches it through posted jobs.
struct WebSocket::Impl : std::enable_shared_from_this<WebSocket::Impl> {
    explicit Impl(WebSocketOptions o) : options(std::move(o)) { ++g_liveConnections; }
    virtual ~Impl() { --g_liveConnections; }

    // I/O thread: runs the connection until its last operation is over. After each burst of work
    // it keeps polling for a short while before blocking, because a game answers a message it
    // just received within microseconds, and waking a blocked thread costs more than that.
    void Run() {
        using Clock = std::chrono::steady_clock;
        constexpr auto kLinger = std::chrono::microseconds(200);
        auto lastWork = Clock::now();
        while (true) {
            // poll runs the handlers that are ready without blocking and returns how many it ran.
            // Once no work is left and the guard is gone it stops the context, which the next
            // check turns into the end of the thread.
            if (ioc.poll() > 0) {
                lastWork = Clock::now();
                continue;
            }
            if (ioc.stopped()) return;
            if (Clock::now() - lastWork < kLinger) {
                std::this_thread::yield();
                continue;
            }
            // Blocks until one handler has run. Zero means the context ran out of work, so the
            // thread can end.
            if (ioc.run_one() == 0) return;
            lastWork = Clock::now();
        }
    }

    virtual void Start() = 0;
    virtual void DoSend(WebSocketFrame frame) = 0;
    virtual void DoClose() = 0;
    // I/O thread: drops the connection now, whatever state its handshakes are in.
    virtual void DoAbandon() = 0;
    // I/O thread, once the connection has reported its end.
    virtual void OnFinished() {}

    // Any thread.
    void Push(Event event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    // I/O thread (both).
    void PushFailure(const std::string& message) {
        if (finished.exchange(true)) return;
        ioState = WebSocketState::Closed;
        Push({Event::Error, {}, message, 0});
        Push({Event::Close, {}, {}, 1006});
        OnFinished();
    }
    void PushClose(int code, std::string reason) {
        if (finished.exchange(true)) return;
        ioState = WebSocketState::Closed;
        Push({Event::Close, {}, std::move(reason), code});
        OnFinished();
    }

    // Main thread: the closing handshake started now (by either side) unless it started before.
    void ClosingStarted() {
        if (!closingSince) closingSince = Time::realtimeSinceStartup();
    }

    // Main thread, once per frame: hands the queued events to the handlers in order, then gives up
    // a closing handshake that has outlived its limit.
    void Pump() {
        std::deque<Event> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(events);
        }
        for (Event& event : batch) {
            if (!handlersSet || closeDelivered) break;
            switch (event.kind) {
                case Event::Open: {
                    if (visibleState == WebSocketState::Connecting) visibleState = WebSocketState::Open;
                    auto fn = handlers.onOpen;
                    if (fn) fn();
                    break;
                }
                case Event::Message: {
                    auto fn = handlers.onMessage;
                    if (fn) fn(std::move(event.payload));
                    break;
                }
                case Event::Error: {
                    auto fn = handlers.onError;
                    if (fn) fn(event.text);
                    break;
                }
                case Event::PeerClosing:
                    if (visibleState == WebSocketState::Open) visibleState = WebSocketState::Closing;
                    peerClose = {event.code, event.text};
                    ClosingStarted();
                    break;
                case Event::Close:
                    DeliverClose(event.code, event.text);
                    break;
            }
        }
        if (closeDelivered || visibleState != WebSocketState::Closing || !closingSince) return;
        if (Time::realtimeSinceStartup() - *closingSince < options.closeTimeout) return;
        Log::Warning("WebSocket: the closing handshake with " + where + " took more than " +
                     std::to_string(static_cast<int>(options.closeTimeout)) + " s; the connection is dropped");
        asio::post(ioc, [self = shared_from_this()] { self->DoAbandon(); });
        if (peerClose) DeliverClose(peerClose->first, peerClose->second);
        else DeliverClose(1006, "");
    }

    // Main thread: the one close event an owner hears.
    void DeliverClose(int code, const std::string& reason) {
        visibleState = WebSocketState::Closed;
        closeDelivered = true;
        if (!handlersSet) return;
        auto fn = handlers.onClose;
        if (fn) fn(code, reason);
    }

    WebSocketOptions options;
    asio::io_context ioc{1};
    // Keeps the I/O thread running while the owner may still post to it, so that nothing posted
    // is left behind in a context no thread runs (which would also keep this object alive). The
    // owner drops it last, when it lets go of the connection.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    // The I/O side's view of the connection. It runs ahead of visibleState, which changes only
    // when Pump handles the matching event or the owner calls Close.
    std::atomic<WebSocketState> ioState{WebSocketState::Connecting};
    std::atomic<bool> finished{false};
    // Set on the owner's thread before DoClose is posted, so connection steps already under way
    // can notice it. It is never reset.
    std::atomic<bool> closeRequested{false};

    std::mutex mutex;
    std::deque<Event> events;

    // Main thread only.
    Handlers handlers;
    bool handlersSet = false;
    WebSocketState visibleState = WebSocketState::Connecting;
    bool started = false;
    bool closeDelivered = false;
    // Player time at which the closing handshake started; the peer's close code and reason.
    std::optional<double> closingSince;
    std::optional<std::pair<int, std::string>> peerClose;
    // The URL, for log lines.
    std::string where;
};

namespace {

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

template <class Stream>
class Session final : public WebSocket::Impl {
public:
    Session(WebSocketUrl u, WebSocketOptions o) : Impl(std::move(o)), url(std::move(u)) {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
            tls->set_default_verify_paths();
            if (!options.caFile.empty()) {
                boost::system::error_code ec;
                tls->load_verify_file(options.caFile, ec);
                if (ec) caError = "cannot load the trusted certificates " + options.caFile + ": " + ec.message();
            }
            tls->set_verify_mode(asio::ssl::verify_peer);
            ws = std::make_unique<Stream>(asio::make_strand(ioc), *tls);
        } else {
            ws = std::make_unique<Stream>(asio::make_strand(ioc));
        }
        ws->binary(true);
        ws->read_message_max(options.maxMessageSize);
        // Called on the I/O thread while a read sees a control frame. Beast answers the peer's
        // close and then waits for the peer to end the TCP connection, which a peer may never do.
        ws->control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind != websocket::frame_type::close || peerClosed) return;
            peerClosed = true;
            const auto& reason = ws->reason();
            peerCode = reason.code == websocket::close_code::none ? 1005 : static_cast<int>(reason.code);
            peerReason.assign(reason.reason.data(), reason.reason.size());
            if (ioState == WebSocketState::Open) ioState = WebSocketState::Closing;
            Push({Event::PeerClosing, {}, peerReason, peerCode});
            StartCloseTimer();
        });
    }

    void Start() override {
        if (!caError.empty()) return PushFailure(caError);
        auto self = Self();
        resolver.async_resolve(url.host, url.port, [self](beast::error_code ec, tcp::resolver::results_type results) {
            self->OnResolve(ec, std::move(results));
        });
    }

    void DoSend(WebSocketFrame frame) override {
        // Messages are dropped, not kept for later, unless the connection is open. Since
        // closeRequested is set ahead of the posted DoClose, a send still waiting in ioc when the
        // owner closes is dropped as well.
        if (ioState != WebSocketState::Open || closeRequested) return;
        outbox.push_back(std::move(frame));
        // A stream allows one write at a time. Size 1 means none is running; with more, the
        // completion handler of the running write goes on to the next frame.
        if (outbox.size() == 1) WriteNext();
    }

    void DoClose() override {
        if (finished) return;
        if (ioState == WebSocketState::Open) {
            ioState = WebSocketState::Closing;
            StartCloseTimer();
            auto self = Self();
            ws->async_close(websocket::close_code::normal, [self](beast::error_code ec) {
                // The pending read ends with the peer's close frame (or the error) and reports it.
                if (ec) self->Abandon();
            });
        } else {
            Abandon();
        }
    }

    void DoAbandon() override { Abandon(); }

    void OnFinished() override { closeTimer.cancel(); }

private:
    // Not usable in the constructor, where no shared_ptr owns the object yet.
    std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }

    // Ends a connection the owner gave up, or whose closing handshake ran out of time: close the
    // socket, report the close once (with the peer's code and reason when it had sent a close).
    void Abandon() {
        beast::error_code ignored;
        beast::get_lowest_layer(*ws).socket().close(ignored);
        resolver.cancel();
        if (peerClosed) PushClose(peerCode, peerReason);
        else PushClose(1006, "");
    }

    // The real-time twin of the main thread's limit: it also holds when no owner pumps any more.
    void StartCloseTimer() {
        if (closeTimerArmed) return;
        closeTimerArmed = true;
        closeTimer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(options.closeTimeout)));
        auto self = Self();
        closeTimer.async_wait([self](beast::error_code ec) {
            if (!ec && !self->finished) self->Abandon();
        });
    }

    bool Stopped() {
        if (!closeRequested) return false;
        Abandon();
        return true;
    }

    void OnResolve(beast::error_code ec, tcp::resolver::results_type results) {
        if (Stopped()) return;
        if (ec) return PushFailure("cannot resolve " + url.host + ": " + ec.message());
        beast::get_lowest_layer(*ws).expires_after(kConnectTimeout);
        auto self = Self();
        beast::get_lowest_layer(*ws).async_connect(results, [self](beast::error_code ec, const tcp::endpoint&) {
            self->OnConnect(ec);
        });
    }

    void OnConnect(beast::error_code ec) {
        if (Stopped()) return;
        if (ec) return PushFailure("cannot connect to " + url.host + ":" + url.port + ": " + ec.message());
        // Game messages are small and answered one by one: without this, a message waits for the
        // peer's delayed acknowledgement of the previous one (tens of milliseconds).
        beast::error_code ignored;
        beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true), ignored);
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            auto& ssl = ws->next_layer();
            // SNI carries host names only; an address literal is still verified against the
            // certificate's IP entries below.
            beast::error_code notAnAddress;
            asio::ip::make_address(url.host, notAnAddress);
            if (notAnAddress && !SSL_set_tlsext_host_name(ssl.native_handle(), url.host.c_str()))
                return PushFailure("cannot set the TLS server name for " + url.host);
            // OpenSSL's own host check, so that a mismatch is reported as such by the verify result.
            X509_VERIFY_PARAM* param = SSL_get0_param(ssl.native_handle());
            const int hostSet = notAnAddress ? X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), url.host.size())
                                             : X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str());
            if (hostSet != 1) return PushFailure("cannot set the host the certificate must name: " + url.host);
            auto self = Self();
            ssl.async_handshake(asio::ssl::stream_base::client, [self](beast::error_code ec) {
                if (self->Stopped()) return;
                if (ec) {
                    std::string why = CertificateRefusal(self->ws->next_layer().native_handle(), self->url.host);
                    if (why.empty()) why = ec.message();
                    return self->PushFailure("TLS handshake with " + self->url.host + " failed: " + why);
                }
                self->Handshake();
            });
        } else {
            Handshake();
        }
    }

    void Handshake() {
        beast::get_lowest_layer(*ws).expires_never();
        ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        std::string hostHeader = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
        const bool defaultPort = url.port == (url.secure ? "443" : "80");
        if (!defaultPort) hostHeader += ":" + url.port;
        auto self = Self();
        ws->async_handshake(hostHeader, url.target, [self](beast::error_code ec) {
            if (self->Stopped()) return;
            if (ec) return self->PushFailure("WebSocket handshake failed: " + ec.message());
            // From here on the closing time-out is ours alone (closeTimer): Beast's own would
            // keep this thread waiting after a connection was given up.
            self->ws->set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                                 websocket::stream_base::none(), false});
            self->ioState = WebSocketState::Open;
            self->Push({Event::Open, {}, {}, 0});
            self->ReadNext();
        });
    }

    // Completes with a whole message, not a single frame. Keeping a read pending is also what lets
    // Beast process pings and the peer's close frame.
    void ReadNext() {
        auto self = Self();
        ws->async_read(inbox, [self](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (ec == websocket::error::closed) {
            const auto& reason = ws->reason();
            PushClose(reason.code == websocket::close_code::none ? 1005 : static_cast<int>(reason.code),
                      std::string(reason.reason.data(), reason.reason.size()));
            return;
        }
        if (ec) {
            if (closeRequested || peerClosed) return Abandon();
            return PushFailure(ec.message());
        }
        const auto data = inbox.cdata();
        const auto* bytes = static_cast<const uint8_t*>(data.data());
        Push({Event::Message, WebSocketBytes(bytes, bytes + data.size()), {}, 0});
        inbox.clear();
        ReadNext();
    }

    // The frame stays at the front of outbox until its write completes, because async_write reads
    // the memory in place. Frames added at the back meanwhile do not disturb it.
    void WriteNext() {
        auto self = Self();
        const WebSocketFrame& frame = outbox.front();
        ws->async_write(asio::buffer(frame->data(), frame->size()), [self](beast::error_code ec, std::size_t) {
            self->outbox.pop_front();
            if (ec) {
                // Once the owner has asked for a close, a failed write is no news; the close path
                // reports the end.
                if (!self->closeRequested) self->PushFailure("send failed: " + ec.message());
                self->outbox.clear();
                return;
            }
            if (!self->outbox.empty() && self->ioState == WebSocketState::Open) self->WriteNext();
        });
    }

    WebSocketUrl url;
    std::string caError;
    std::unique_ptr<asio::ssl::context> tls;
    tcp::resolver resolver{ioc};
    std::unique_ptr<Stream> ws;
    beast::flat_buffer inbox;
    std::deque<WebSocketFrame> outbox;
    asio::steady_timer closeTimer{ioc};
    bool closeTimerArmed = false;
    // The peer's close frame, once one arrived.
    bool peerClosed = false;
    int peerCode = 0;
    std::string peerReason;
};

// A URL that did not parse: reports its error once connecting starts.
class Refused final : public WebSocket::Impl {
public:
    Refused(std::string why) : Impl({}), error(std::move(why)) {}
    void Start() override { PushFailure(error); }
    void DoSend(WebSocketFrame) override {}
    void DoClose() override { PushClose(1006, ""); }
    void DoAbandon() override { PushClose(1006, ""); }

private:
    std::string error;
};

}  // namespace

WebSocket::WebSocket(std::string url, WebSocketOptions options) : m_url(std::move(url)) {
    Result<WebSocketUrl> parsed = WebSocketUrl::Parse(m_url);
    if (!parsed) m_impl = std::make_shared<Refused>(parsed.reason());
    else if (parsed->secure) m_impl = std::make_shared<Session<TlsStream>>(std::move(*parsed), std::move(options));
    else m_impl = std::make_shared<Session<PlainStream>>(std::move(*parsed), std::move(options));
    m_impl->where = m_url;
    if (Player* player = Player::TryCurrent()) {
        m_player = player->serial();
        m_pump = player->AddSystem(Phase::PlatformEvents, [impl = m_impl] { impl->Pump(); });
    }
}

WebSocket::~WebSocket() {
    // Handlers go first, so no event still queued can call into an owner that is being destroyed.
    // Close comes next, while the work guard still ensures that its posted job gets run.
    ClearHandlers();
    Close();
    // Another player may be current by now, and m_pump means nothing to it.
    if (Player* player = Player::TryCurrent(); player && m_pump && player->serial() == m_player) player->RemoveSystem(m_pump);
    // Nothing is posted after this: the thread ends once the close (or whatever is left) is done.
    m_impl->keepRunning.reset();
}

void WebSocket::SetHandlers(Handlers handlers) {
    m_impl->handlers = std::move(handlers);
    m_impl->handlersSet = true;
}

void WebSocket::ClearHandlers() {
    m_impl->handlers = {};
    m_impl->handlersSet = false;
}

void WebSocket::Connect() {
    // started is never reset, so an object makes one connection in its life; reconnecting takes a
    // new WebSocket.
    if (m_impl->started) return;
    m_impl->started = true;
    // The thread holds the connection until its last operation ends; then it exits by itself.
    m_impl->keepRunning.emplace(asio::make_work_guard(m_impl->ioc));
    // Posted before the thread starts, so connecting is the first job Run finds.
    asio::post(m_impl->ioc, [impl = m_impl] { impl->Start(); });
    std::thread([impl = m_impl] { impl->Run(); }).detach();
}

void WebSocket::Send(WebSocketFrame frame) {
    // This is the state the owner has seen, so a message sent before the Open event was pumped is
    // dropped, as is a null frame.
    if (!frame || !m_impl->started || m_impl->visibleState != WebSocketState::Open) return;
    asio::post(m_impl->ioc, [impl = m_impl, frame = std::move(frame)]() mutable { impl->DoSend(std::move(frame)); });
}

void WebSocket::Close() {
    if (m_impl->visibleState == WebSocketState::Closed || m_impl->closeRequested.exchange(true)) return;
    if (m_impl->visibleState == WebSocketState::Open) m_impl->visibleState = WebSocketState::Closing;
    if (m_impl->visibleState == WebSocketState::Closing) m_impl->ClosingStarted();
    if (!m_impl->started) {
        m_impl->visibleState = WebSocketState::Closed;
        return;
    }
    asio::post(m_impl->ioc, [impl = m_impl] { impl->DoClose(); });
}

// Follows the pumped events and the owner's own Close calls, not the socket, so it does not change
// behind the owner's back in the middle of a frame.
WebSocketState WebSocket::ReadyState() const { return m_impl->visibleState; }

std::size_t WebSocket::LiveConnections() { return g_liveConnections; }

}  // namespace engine

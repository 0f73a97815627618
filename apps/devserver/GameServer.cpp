// The server side of Boost.Beast, in one translation unit: it is slow to compile.
#include "apps/devserver/GameServer.h"

#include <chrono>
#include <deque>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "apps/devserver/GameProtocol.h"

namespace devserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The state shared by the listening socket and all sessions. One thread runs the io_context, so
// handlers run one after another, and the log and now callbacks are called on that thread once it
// is running.
struct GameServer::Impl {
    Options options;
    asio::io_context ioc{1};
    // Declared after ioc because it is built on it and must be destroyed first.
    tcp::acceptor acceptor{ioc};
    std::thread thread;

    double Now() const {
        if (options.now) return options.now();
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
    void Log(const std::string& line) const {
        if (options.log) options.log(line);
    }
    void Accept();
};

namespace {

// One client connection, from the HTTP request through the upgrade to the close. Each pending
// operation holds a shared_ptr to the session, so it lives as long as something is outstanding and
// is destroyed once a handler starts nothing new. Reading and writing alternate: the next message
// is read only after the reply to the last one is sent.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, GameServer::Impl& server)
        : m_server(server), m_ws(std::move(socket)), m_game(server.options.proof, server.options.maxFrameSize) {}

    void Run() {
        // Gives a client 30 seconds to send its request, so a silent connection does not stay
        // open.
        beast::get_lowest_layer(m_ws).expires_after(std::chrono::seconds(30));
        http::async_read(m_ws.next_layer(), m_buffer, m_request,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRequest(ec); });
    }

private:
    void OnRequest(beast::error_code ec) {
        if (ec) return;
        const std::string target(m_request.target());
        // The query is cut off before comparing, so "/websocket?x=1" is accepted too.
        const std::string path = target.substr(0, target.find('?'));
        if (!websocket::is_upgrade(m_request) || path != "/websocket") {
            m_server.Log("game: refused " + target + " (only WebSocket upgrades of /websocket)");
            // Shared with the completion handler, because async_write only refers to the response
            // and it must outlive this function.
            auto response = std::make_shared<http::response<http::string_body>>(http::status::not_found, 11);
            response->set(http::field::content_type, "text/plain");
            response->body() = "the game endpoint is /websocket (WebSocket only)\n";
            response->prepare_payload();
            http::async_write(m_ws.next_layer(), *response,
                              [self = shared_from_this(), response](beast::error_code, std::size_t) {
                                  beast::error_code ignored;
                                  self->m_ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
                              });
            return;
        }
        m_target = target;
        // The WebSocket stream has its own timeouts, set on the next line, and Beast expects the
        // TCP stream's timer to be off before they take over.
        beast::get_lowest_layer(m_ws).expires_never();
        m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        m_ws.binary(true);
        // Leaves four bytes beyond maxFrameSize, the size of an int32 length field. A larger
        // message ends the read with message_too_big, so GameConnection never sees it.
        m_ws.read_message_max(static_cast<std::size_t>(m_server.options.maxFrameSize) + 4);
        m_ws.async_accept(m_request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->m_server.Log("game: connection on " + self->m_target);
            self->Read();
        });
    }

    void Read() {
        // async_read appends to the buffer, so the previous message has to be removed first.
        m_buffer.clear();
        m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        // Returning without a new read lets go of the last reference and ends the session.
        if (ec) {
            if (ec == websocket::error::closed)
                m_server.Log("game: client closed after " + std::to_string(m_game.accepted()) + " frames");
            else if (ec == websocket::error::message_too_big)
                m_server.Log("game: message above the frame size limit; connection dropped");
            else
                m_server.Log("game: connection lost: " + ec.message());
            return;
        }
        const auto data = m_buffer.cdata();
        // A flat_buffer is contiguous, so one span covers the whole message. It is valid only
        // until Read clears the buffer.
        std::span<const uint8_t> message(static_cast<const uint8_t*>(data.data()), data.size());
        if (!m_ws.got_binary()) {
            m_reply = {};
            m_reply.close = true;
            m_reply.closeCode = 1003;
            m_reply.closeReason = "bad frame: text message";
        } else {
            m_reply = m_game.Handle(message, m_server.Now());
        }
        // Every refusal is logged (1008 for frames that fail their checks, 1003 for text messages);
        // a close the client asked for is not.
        if (m_reply.close && (m_reply.closeCode == 1008 || !m_ws.got_binary()))
            m_server.Log("game: closing: " + m_reply.closeReason);
        m_next = 0;
        WriteNext();
    }

    // Sends the reply one message at a time, calling itself from each completion, because Beast
    // allows a single write in progress. When the messages are out it closes or goes back to
    // reading.
    void WriteNext() {
        if (m_next < m_reply.messages.size()) {
            // The write refers to this element of m_reply without copying it, which works because
            // m_reply is not replaced until the next read completes.
            const Bytes& message = m_reply.messages[m_next++];
            m_ws.async_write(asio::buffer(message), [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (!ec) self->WriteNext();
            });
            return;
        }
        if (m_reply.close) {
            websocket::close_reason reason(static_cast<websocket::close_code>(m_reply.closeCode), m_reply.closeReason);
            m_ws.async_close(reason, [self = shared_from_this()](beast::error_code) {});
            return;
        }
        Read();
    }

    GameServer::Impl& m_server;
    websocket::stream<beast::tcp_stream> m_ws;
    beast::flat_buffer m_buffer;
    http::request<http::string_body> m_request;
    std::string m_target;
    GameConnection m_game;
    GameReply m_reply;
    std::size_t m_next = 0;
};

}  // namespace

// Keeps one accept pending and starts the next from its own handler. Each connection gets its own
// strand.
void GameServer::Impl::Accept() {
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        // A closed acceptor ends the chain. Any other error loses only that one connection, and
        // accepting goes on.
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) std::make_shared<Session>(std::move(socket), *this)->Run();
        Accept();
    });
}

GameServer::GameServer(Options options) : m_impl(std::make_shared<Impl>()) { m_impl->options = std::move(options); }

GameServer::~GameServer() { Stop(); }

// Opens and binds on the calling thread, so a bad address or a busy port is reported through
// `error` before the background thread exists.
bool GameServer::Start(std::string& error) {
    beast::error_code ec;
    const auto address = asio::ip::make_address(m_impl->options.host, ec);
    if (ec) {
        error = "bad listening address " + m_impl->options.host + ": " + ec.message();
        return false;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(m_impl->options.port));
    auto& acceptor = m_impl->acceptor;
    // The steps run in this order and stop at the first error, whose text is in ec; address reuse
    // has to be set before bind to have an effect.
    if (acceptor.open(endpoint.protocol(), ec) || acceptor.set_option(asio::socket_base::reuse_address(true), ec) ||
        acceptor.bind(endpoint, ec) || acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
        error = "cannot listen on " + m_impl->options.host + ":" + std::to_string(m_impl->options.port) + ": " +
                ec.message();
        return false;
    }
    // Read back from the socket, because with port 0 the system picks the number.
    m_port = acceptor.local_endpoint().port();
    // The first accept is queued before the thread starts, since run() returns at once when there
    // is no work.
    m_impl->Accept();
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->ioc.run(); });
    return true;
}

void GameServer::Stop() {
    // Makes Stop harmless when Start failed or Stop already ran, as when the destructor follows an
    // explicit call.
    if (!m_impl->thread.joinable()) return;
    asio::post(m_impl->ioc, [impl = m_impl.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
    });
    // Live sessions hold work; stopping the context drops them with it.
    m_impl->ioc.stop();
    // Waits for a handler in progress to finish. Stop must not be called from the log or now
    // callback, which would have the thread join itself.
    m_impl->thread.join();
}

}  // namespace devserver

#pragma once
// The client's one connection to the game server: opens a WebSocket to an address Lua gives,
// frames and proves the Lua game's messages, reassembles the server's frames, decodes at most
// `bagMax` of them per Read, and turns every open, message, failure and close into a MessageVo
// queued on NetManager::AddEvent.
//
// Threads: main thread only. The transport (engine::WebSocket) does its I/O elsewhere and calls
// the Socket_* handlers from its per-frame pump on the main thread.
//
// Connections: every Connect starts a connection with a number of its own (Connection()), which
// every event it queues carries. A connection the server or a failure ended still hands its whole
// frames over, in order, through Read, and its one OnDisconnect event comes after the last of them.
// A connection the game ends (Close, Connect, Reconnect, the manager going) yields nothing more:
// its waiting frames and its queued events are dropped at once.
//
// Failure: a connection that fails before it opens ends with ConnectFail, one that fails once open
// with Abort, a receive failure (a bad declared length, more frames or bytes waiting than the
// `network.maxQueuedFrames` / `network.maxQueuedBytes` settings allow) with ReceiveFail, a send
// failure with SendFail, a close by the server with ClientClose. Each is one log line saying what
// failed and what the game gets; a close the server meant (1000, 1001) is logged as information.
// A message whose frame would exceed `network.maxFrameSize` is not sent: SendMessage reports false
// and the connection stays.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/net/ByteArrayBuffer.h"
#include "client/net/ByteCode.h"
#include "client/net/FrameProof.h"
#include "client/net/MessageVo.h"
#include "client/net/Nat64Address.h"

namespace engine {
class WebSocket;
}

namespace kelvo {

class Settings;

class WebSocketClient {
public:
    using Bytes = std::vector<uint8_t>;

    // Takes the proof values, the frame and queue bounds, the closing time-out and the trusted
    // certificates from `settings` (the current settings when none are given).
    WebSocketClient();
    explicit WebSocketClient(const Settings& settings);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Opens ip + "/websocket?port=" + port + param as a new connection, ending the current one
    // first as Close does.
    void Connect(const std::string& ip, int32_t port, const std::string& param = "");
    // Ends the current connection for the game: resets the send counter, drops the transport
    // without any event, and forgets the connection's waiting frames and queued events.
    void Close();
    // Connect with the remembered arguments; nothing before the first Connect.
    void Reconnect();
    bool IsConnect() const;
    // Frames and sends one message; an empty span is an empty body. False when nothing was sent:
    // not connected (silently), or the frame would exceed `network.maxFrameSize` (logged).
    bool SendMessage(int32_t msgID, std::span<const uint8_t> msgData = {});
    // Decodes up to `bagMax` waiting frames into OnSocket events; once a connection that ended by
    // itself has no frames left, queues its OnDisconnect event.
    void Read();

    // The current connection's number; 0 when there is none for the game (before the first
    // Connect, after Close).
    uint64_t Connection() const { return m_connection; }

    // The decoded frame, or nothing for an absent, empty or headless one. The head passes through
    // the scratch array.
    std::optional<ByteCode> decodeSocketByteArray(const Bytes* ba);
    // DES-CBC/PKCS#7 output (16 bytes) for the current time, rounded to whole seconds halves to even,
    // and `seq`. The name is the protocol's own and is kept as it is spelled.
    Bytes eightDESEncry(int32_t seq);
    static Bytes DESEncrypt(std::span<const uint8_t> desBin, std::span<const uint8_t> Key, std::span<const uint8_t> IV);
    // The NAT64 form of a dotted IPv4 text (Nat64Address); Lua reaches it under this class's name.
    static std::string FromIPv4ToIPv6(const std::string& ipv4) { return kelvo::Nat64Address::FromIPv4ToIPv6(ipv4); }

    // What the client holds, for the manager, diagnostics and tests.
    int32_t SendCount() const { return sendCount; }
    std::size_t WaitingFrames() const { return bagArray.size(); }
    std::size_t WaitingBytes() const { return m_bagBytes; }
    bool HasTransport() const { return socket != nullptr; }
    const ByteArrayBuffer& Reassembly() const { return buffer; }
    const ByteCode::Head& ScratchHead() const { return head; }
    // The URL of the last Connect.
    const std::string& url() const { return m_url; }
    // Seconds since 1970-01-01 UTC for the token; the system clock unless replaced (tests, benchmarks).
    void SetClock(std::function<double()> secondsSince1970) { now = std::move(secondsSince1970); }

private:
    struct Limits {
        int64_t maxFrameSize = 0;
        std::size_t maxQueuedFrames = 0;
        std::size_t maxQueuedBytes = 0;
        double closeTimeout = 0;
    };

    // Transport handlers.
    void Socket_OnOpen();
    void Socket_OnMessage(Bytes payload);
    void Socket_OnError(const std::string& message);
    void Socket_OnClose(int code, const std::string& reason);

    void OnConnect();
    // One WebSocket message arrived. The name is the protocol's own and is kept as it is spelled.
    void ReceiveSocket(const Bytes& rawData);
    void OnReceive(const Bytes& ba);
    // Ends the connection by itself (failure or server close): logs one line, `what` saying what
    // happened and `errorMsg` the detail (the code's name when empty), then queues the OnDisconnect
    // event once the frames received before have been read. `normal` logs it as information.
    void OnDisconnect(ENetError errorCode, const std::string& what, std::string errorMsg, bool normal = false,
                      const std::string& trace = {});
    // Drops the transport and the reassembly state; keeps the connection's waiting frames.
    void DropTransport();
    void SendFrame(int32_t msgID, std::span<const uint8_t> msgData);
    // Keeps `frames` while the queue bounds allow; false when one did not fit.
    bool Keep(std::vector<Bytes>& frames);
    void QueueDisconnect(ENetError errorCode);

    std::shared_ptr<engine::WebSocket> socket;
    // Sequence number of the last token sent on this connection.
    int32_t sendCount = 0;
    // The last Connect's arguments.
    std::string server;
    int32_t port = 0;
    std::string param;
    std::array<uint8_t, 7> preCrcBytes{};
    std::array<uint8_t, 8> DES_CBC_KEY{};
    std::array<uint8_t, 8> DES_CBC_IV{};
    // Scratch head of the decoder.
    ByteCode::Head head{};
    // Whole frames waiting for Read, oldest first, and their bytes.
    std::deque<Bytes> bagArray;
    std::size_t m_bagBytes = 0;
    ByteArrayBuffer buffer;
    // Frames decoded per Read.
    int32_t bagMax = 30;

    std::function<double()> now;
    Limits m_limits;
    std::string m_url;
    std::string m_caFile;
    uint64_t m_connection = 0;
    // The transport of this connection reported open.
    bool m_opened = false;
    // The connection ended by itself: its OnDisconnect waits until its frames are read.
    std::optional<ENetError> m_pendingEnd;
};

}  // namespace kelvo

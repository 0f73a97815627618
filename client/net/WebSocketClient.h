#pragma once
// The client's one connection to the game server: opens a WebSocket to an address Lua gives,
// frames and proves the Lua game's messages, reassembles the server's frames, decodes at most
// `bagMax` of them per Read, and turns every open, message, failure and close into a MessageVo
// queued on NetManager::AddEvent.
//
// Threads: main thread only. The transport (engine::WebSocket) does its I/O elsewhere and calls
// the Socket_* handlers from its per-frame pump on the main thread.
//
// Failure: every failure (transport error, server close, receive or send failure) ends the
// connection through OnDisconnect and yields exactly one OnDisconnect event; a close asked for by
// the client (Close, Connect again) yields none. The transport's own texts only reach the log.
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

namespace engine {
class WebSocket;
}
class Settings;

class WebSocketClient {
public:
    using Bytes = std::vector<uint8_t>;

    // Takes the proof values, the frame size limit and the trusted certificates from `settings`
    // (the current settings when none are given).
    WebSocketClient();
    explicit WebSocketClient(const Settings& settings);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Opens ip + "/websocket?port=" + port + param, closing any current transport first (no event).
    void Connect(const std::string& ip, int32_t port, const std::string& param = "");
    // Resets the send counter, drops the transport without any event, clears the reassembly buffer.
    void Close();
    // Connect with the remembered arguments; nothing before the first Connect.
    void Reconnect();
    bool IsConnect() const;
    // Frames and sends one message; silently dropped unless connected. An empty span is an empty body.
    void SendMessage(int32_t msgID, std::span<const uint8_t> msgData = {});
    // Decodes up to `bagMax` waiting frames into OnSocket events. Nothing unless connected.
    void Read();

    // Transport handlers.
    void Socket_OnOpen();
    void Socket_OnMessage(Bytes payload);
    void Socket_OnError(const std::string& message);
    void Socket_OnClose(int code, const std::string& reason);

    void OnConnect();
    void ReceiveSorket(const Bytes& rawData);
    void OnReceive(const Bytes& ba);
    void OnDisconnect(ENetError errorCode, std::string errorMsg);

    // The decoded frame, or nothing for an absent or empty one. The head passes through `head`.
    std::optional<ByteCode> decodeSocketByteArray(const Bytes* ba);
    // DES-CBC/PKCS#7 output (16 bytes) for the current time, rounded to whole seconds halves to even,
    // and `seq`.
    Bytes eightDESEncry(int32_t seq);
    static Bytes DESEncrypt(std::span<const uint8_t> desBin, std::span<const uint8_t> Key, std::span<const uint8_t> IV);

    // NAT64 form (64:ff9b::/96) of a dotted IPv4 text; host names and IPv6 texts come back unchanged.
    static std::string FromIPv4ToIPv6(const std::string& ipv4);
    static bool isNumber(const std::vector<std::string>& ips);
    static std::string FromDecimalToHexa(const std::string& strTen);

    std::shared_ptr<engine::WebSocket> socket;
    int32_t sendCount = 0;
    std::string server;
    int32_t port = 0;
    std::string param;
    std::array<uint8_t, 7> preCrcBytes{};
    std::array<uint8_t, 8> DES_CBC_KEY{};
    std::array<uint8_t, 8> DES_CBC_IV{};
    ByteCode::Head head{};
    std::deque<Bytes> bagArray;
    ByteArrayBuffer buffer;
    int32_t bagMax = 30;

    // Seconds since 1970-01-01 UTC; the system clock unless a test replaces it.
    std::function<double()> now;
    // The URL of the last Connect.
    const std::string& url() const { return m_url; }

private:
    void SendFrame(int32_t msgID, std::span<const uint8_t> msgData);

    std::string m_url;
    std::string m_caFile;
};

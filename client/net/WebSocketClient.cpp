/*
 * Runs the game's WebSocket connection: it opens and closes the socket, signs outgoing messages
 * and turns incoming payloads into queued events. Incoming bytes go through ReceiveSorket into the
 * reassembly buffer, whole frames wait in `bagArray`, and Read decodes a limited number per call
 * into records for NetManager. Outgoing messages get a sequence number and an encrypted token
 * before they reach the socket. Failures and remote closes meet in OnDisconnect, which shuts the
 * connection down before it queues one event.
 */
#include "client/net/WebSocketClient.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

#include "client/net/NetDebugTimer.h"
#include "client/net/NetManager.h"
#include "client/pools/ObjectPool.h"
#include "client/util/Settings.h"
#include "engine/core/Log.h"
#include "engine/core/StackTrace.h"
#include "engine/net/WebSocket.h"

namespace {

// The caller's native stack as text, for the failure logs that carry a trace.
std::string StackText() {
    std::string text;
    for (const engine::StackFrame& frame : engine::StackTrace::Capture(1, 24)) {
        if (!text.empty()) text += "\n";
        text += frame.declaringType.empty() ? frame.method : frame.declaringType + "::" + frame.method;
    }
    return text;
}

double SystemSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Settings must already be current, since the pointer is dereferenced unchecked.
WebSocketClient::WebSocketClient() : WebSocketClient(*Settings::Current()) {}

WebSocketClient::WebSocketClient(const Settings& settings)
    : buffer(settings.network.maxFrameSize), now(&SystemSeconds), m_caFile(settings.network.trustedCaFile) {
    // The proof values are copied, so a client keeps the ones it was built with.
    const FrameProofValues proof = FrameProofValues::FromSettings(settings);
    preCrcBytes = proof.preCrcBytes;
    DES_CBC_KEY = proof.desKey;
    DES_CBC_IV = proof.desIv;
}

WebSocketClient::~WebSocketClient() {
    // The handlers capture `this`, so they must be gone before the object is, in case the socket
    // outlives it.
    if (socket) socket->ClearHandlers();
}

// Stores its arguments for Reconnect, then drops any earlier connection, so at most one socket
// reports to this client.
void WebSocketClient::Connect(const std::string& ip, int32_t portNumber, const std::string& extra) {
    server = ip;
    port = portNumber;
    param = extra;
    Close();
    // `extra` is appended as it is and must bring its own separator: port 8001 with "&x=1" ends in
    // "?port=8001&x=1".
    m_url = ip + "/websocket?port=" + std::to_string(portNumber) + extra;
    engine::Log::Info("web server " + m_url);
    engine::WebSocketOptions options;
    options.caFile = m_caFile;
    // A message may carry several frames; anything beyond two of the largest is not a game message.
    options.maxMessageSize = std::max<std::size_t>(1u << 20, 2 * static_cast<std::size_t>(buffer.maxFrameLength) + 8);
    socket = std::make_shared<engine::WebSocket>(m_url, options);
    socket->SetHandlers({
        [this] { Socket_OnOpen(); },
        [this](engine::WebSocketBytes payload) { Socket_OnMessage(std::move(payload)); },
        [this](const std::string& message) { Socket_OnError(message); },
        [this](int code, const std::string& reason) { Socket_OnClose(code, reason); },
    });
    // Called after the handlers are set, so no event of the new connection can be missed.
    socket->Connect();
}

void WebSocketClient::Close() {
    // Sequence numbers belong to one connection; the next frame sent after this carries 1.
    sendCount = 0;
    if (socket) {
        // Handlers first: the close asked for here must not come back as an event.
        socket->ClearHandlers();
        socket->Close();
        socket.reset();
    }
    // A half-received frame must not be joined to the first bytes of the next connection.
    buffer.clear();
}

void WebSocketClient::Reconnect() {
    if (server.empty()) return;
    // Copies: Connect assigns the fields it is given.
    const std::string ip = server, extra = param;
    Connect(ip, port, extra);
}

bool WebSocketClient::IsConnect() const {
    return socket && socket->ReadyState() == engine::WebSocketState::Open;
}

// Without an open connection the message is dropped silently. A failure while building or sending
// ends the connection and reaches Lua as a SendFail disconnect, not as an exception.
void WebSocketClient::SendMessage(int32_t msgID, std::span<const uint8_t> msgData) {
    if (!IsConnect()) return;
    try {
        SendFrame(msgID, msgData);
    } catch (const std::exception& e) {
        const std::string message = e.what();
        OnDisconnect(ENetError::SendFail, message);
        engine::Log::Error(message + "\n" + StackText());
    }
}

void WebSocketClient::SendFrame(int32_t msgID, std::span<const uint8_t> msgData) {
    // The length field holds 20 plus the body size in a signed 32-bit integer, so the largest body
    // is 2147483627 bytes.
    if (msgData.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() - 20))
        throw std::length_error("message body of " + std::to_string(msgData.size()) + " bytes does not fit a frame");
    const int32_t seq = ++sendCount;
    const Bytes token = eightDESEncry(seq);
    // The token arrives as 16 bytes, the second block being only padding; the frame carries the
    // first 8.
    auto frame = std::make_shared<const Bytes>(
        frameproof::BuildClientFrame(preCrcBytes, std::span<const uint8_t, 8>(token.data(), 8), msgID, msgData));
    // From here on the frame belongs to the transport: it is never touched again.
    socket->Send(std::move(frame));
}

void WebSocketClient::Read() {
    if (!IsConnect()) return;
    // At most `bagMax` frames are decoded per call, so a burst is spread over several calls in
    // arrival order.
    for (int32_t i = 0; i < bagMax && !bagArray.empty(); ++i) {
        Bytes frame = std::move(bagArray.front());
        bagArray.pop_front();
        OnReceive(frame);
    }
}

void WebSocketClient::Socket_OnOpen() { OnConnect(); }

void WebSocketClient::Socket_OnMessage(Bytes payload) { ReceiveSorket(payload); }

void WebSocketClient::Socket_OnError(const std::string& message) { OnDisconnect(ENetError::Abort, message); }

// Each close the socket reports becomes ClientClose, whatever its status code; the code appears
// only in the log.
void WebSocketClient::Socket_OnClose(int code, const std::string& reason) {
    OnDisconnect(ENetError::ClientClose, reason);
    engine::Log::Info("Closed: StatusCode: " + engine::WebSocketCloseCodeName(code) + ", Reason: " + reason);
}

void WebSocketClient::OnConnect() {
    sendCount = 0;
    // The open callback alone is not trusted: unless the socket also reports itself open, the
    // attempt ends as ConnectFail.
    if (!IsConnect()) {
        OnDisconnect(ENetError::ConnectFail, "");
        return;
    }
    // A new record already has id 0, error 0 and no body, as a connect event needs; a pooled one
    // could still hold an earlier message's values.
    auto vo = std::make_shared<MessageVo>();
    vo->eventType = NetEventType::OnConnect;
    NetManager::AddEvent(std::move(vo));
}

void WebSocketClient::ReceiveSorket(const Bytes& rawData) {
    if (!IsConnect()) return;
    NetDebugTimer::Start("NetStream.OnRead");
    const std::vector<Bytes>* frames = nullptr;
    try {
        buffer.pushByteArray(rawData);
        frames = buffer.split();
    } catch (const std::exception& e) {
        // Frames completed before the bad length are genuine: they stay queued like any others.
        for (Bytes& frame : buffer.bag) bagArray.push_back(std::move(frame));
        buffer.bag.clear();
        const std::string message = e.what();
        OnDisconnect(ENetError::ReceiveFail, message);
        engine::Log::Error(message + "\n" + StackText());
        return;
    }
    if (frames) {
        for (Bytes& frame : buffer.bag) bagArray.push_back(std::move(frame));
        // Leaves no moved-from frames behind. If the next pushByteArray throws before split clears
        // the bag, the catch branch would otherwise queue them again as empty arrays.
        buffer.bag.clear();
        NetDebugTimer::Stop("NetStream.OnRead");
    }
}

void WebSocketClient::OnReceive(const Bytes& ba) {
    std::optional<ByteCode> code = decodeSocketByteArray(&ba);
    if (!code) return;
    // Pooled records keep old values, so all four fields are set here.
    std::shared_ptr<MessageVo> vo = ObjectPool::Pop<MessageVo>();
    vo->eventType = NetEventType::OnSocket;
    vo->msgID = code->getTypeId();
    vo->errorCode = code->getErrorCode();
    vo->data = code->getBody();
    NetManager::AddEvent(std::move(vo));
}

void WebSocketClient::OnDisconnect(ENetError errorCode, std::string errorMsg) {
    // Closing comes first, which removes the handlers, so this socket cannot raise a second
    // disconnect event.
    Close();
    if (errorMsg.empty()) errorMsg = ENetErrorName(errorCode);
    engine::Log::Error(errorMsg);
    auto vo = std::make_shared<MessageVo>();
    vo->eventType = NetEventType::OnDisconnect;
    vo->errorCode = static_cast<int32_t>(errorCode);
    NetManager::AddEvent(std::move(vo));
}

std::optional<ByteCode> WebSocketClient::decodeSocketByteArray(const Bytes* ba) {
    if (!ba || ba->empty()) return std::nullopt;
    // A frame shorter than its head cannot come out of the reassembly; refuse it rather than read
    // past its end.
    if (ba->size() < 12) return std::nullopt;
    // Skips the 4-byte prefix to take the 8 head bytes; the body starts at 12. A 20-byte frame
    // thus has 8 body bytes, and one of exactly 12 keeps the default body.
    std::memcpy(head.data(), ba->data() + 4, head.size());
    ByteCode code;
    code.setHead(head);
    if (ba->size() > 12) code.setBody(std::make_shared<const Bytes>(ba->begin() + 12, ba->end()));
    return code;
}

WebSocketClient::Bytes WebSocketClient::eightDESEncry(int32_t seq) {
    // Whole seconds, halves to even (the default rounding mode).
    const double seconds = std::nearbyint(now());
    // The value passes through int64_t because converting a double straight to an int32_t that
    // cannot hold it is undefined, while narrowing an integer wraps.
    const auto plain = frameproof::TokenPlaintext(static_cast<int32_t>(static_cast<int64_t>(seconds)), seq);
    return frameproof::DesCbcEncrypt(plain, DES_CBC_KEY, DES_CBC_IV);
}

WebSocketClient::Bytes WebSocketClient::DESEncrypt(std::span<const uint8_t> desBin, std::span<const uint8_t> Key,
                                                   std::span<const uint8_t> IV) {
    // The fixed-size spans below require exactly 8 elements, so other sizes must be refused before
    // they are made.
    if (Key.size() != 8 || IV.size() != 8)
        throw std::invalid_argument("DES needs an 8-byte key and an 8-byte initialisation vector");
    return frameproof::DesCbcEncrypt(desBin, std::span<const uint8_t, 8>(Key.data(), 8),
                                     std::span<const uint8_t, 8>(IV.data(), 8));
}

// Maps a dotted IPv4 address into the NAT64 prefix and returns any other text unchanged. Parts
// 192, 0, 2 and 33 become c0, 00, 02 and 21, so the result ends in "c000:0221".
std::string WebSocketClient::FromIPv4ToIPv6(const std::string& ipv4) {
    if (ipv4.find(':') != std::string::npos) return ipv4;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = ipv4.find('.', start);
        parts.push_back(ipv4.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    const bool numeric = isNumber(parts);
    engine::Log::Info(std::string("isNumber") + (numeric ? "True" : "False"));
    if (!numeric) return ipv4;
    engine::Log::Info("=========" + ipv4);
    if (parts.size() < 4) return ipv4;  // no NAT64 form for a partial address
    std::string hex[4];
    for (int i = 0; i < 4; ++i) {
        hex[i] = FromDecimalToHexa(parts[static_cast<std::size_t>(i)]);
        if (hex[i].empty()) return ipv4;
    }
    return "64:ff9b::" + hex[0] + hex[1] + ":" + hex[2] + hex[3];
}

// Looks only for letters, which is enough to tell host names apart. Empty parts and punctuation
// pass here and are turned away by FromDecimalToHexa.
bool WebSocketClient::isNumber(const std::vector<std::string>& ips) {
    for (const std::string& part : ips)
        for (char c : part)
            if (std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string WebSocketClient::FromDecimalToHexa(const std::string& strTen) {
    engine::Log::Info("=========" + strTen);
    // Anything but a plain decimal number has no hexadecimal form: empty.
    if (strTen.empty() || strTen.size() > 9) return {};
    for (char c : strTen)
        if (c < '0' || c > '9') return {};
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(std::stoul(strTen)));
    std::string hex = text;
    // Two parts are joined into one group, so a single digit needs its leading zero: 192 and 0
    // must give "c000", not "c00".
    if (hex.size() == 1) hex.insert(0, "0");
    return hex;
}

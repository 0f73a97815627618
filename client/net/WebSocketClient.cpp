#include "client/net/WebSocketClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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

namespace kelvo {

namespace {

// The length field of a client frame counts the 20 bytes of CRC, token, id and reserved field
// before the body.
constexpr int64_t kClientFrameOverhead = 20;
// The transport refuses larger WebSocket messages outright. A message may carry several frames,
// so it is allowed two of the largest (and never less than 1 MiB, which small frame limits in
// tests would otherwise push below what a burst of small frames fills).
constexpr std::size_t kMinMessageLimit = 1u << 20;
// Native frames kept in a failure's trace: enough to see the caller through the transport's pump.
constexpr int kTraceFrames = 24;

// Connection numbers are unique in the process, so that an event of one client's old connection
// never passes for its new one, nor for another client's.
std::atomic<uint64_t> g_lastConnection{0};

// The caller's native stack as text, for the failure logs that carry a trace.
std::string StackText() {
    std::string text;
    for (const engine::StackFrame& frame : engine::StackTrace::Capture(1, kTraceFrames)) {
        if (!text.empty()) text += "\n";
        text += frame.declaringType.empty() ? frame.method : frame.declaringType + "::" + frame.method;
    }
    return text;
}

double SystemSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Every record the client queues comes from the shared pool, with all its fields set.
std::shared_ptr<MessageVo> NewEvent(NetEventType type, uint64_t connection, int32_t msgID = 0, int32_t errorCode = 0,
                                    ByteCode::Body data = nullptr) {
    std::shared_ptr<MessageVo> vo = ObjectPool::Pop<MessageVo>();
    vo->eventType = type;
    vo->msgID = msgID;
    vo->errorCode = errorCode;
    vo->data = std::move(data);
    vo->connection = connection;
    return vo;
}

// A close code the server sends when it means to end the connection: normal, or going away.
bool IsNormalClose(int code) { return code == 1000 || code == 1001; }

}  // namespace

// Settings must already be current, since the pointer is dereferenced unchecked.
WebSocketClient::WebSocketClient() : WebSocketClient(*Settings::Current()) {}

WebSocketClient::WebSocketClient(const Settings& settings)
    : buffer(settings.network.maxFrameSize), now(&SystemSeconds), m_caFile(settings.network.trustedCaFile) {
    const FrameProofValues proof = FrameProofValues::FromSettings(settings);
    preCrcBytes = proof.preCrcBytes;
    DES_CBC_KEY = proof.desKey;
    DES_CBC_IV = proof.desIv;
    const auto& net = settings.network;
    m_limits.maxFrameSize = net.maxFrameSize;
    m_limits.maxQueuedFrames = static_cast<std::size_t>(std::max<int32_t>(1, net.maxQueuedFrames));
    // One frame of the largest size must always fit, or it could never be received.
    m_limits.maxQueuedBytes = static_cast<std::size_t>(std::max<int64_t>(net.maxQueuedBytes, int64_t{net.maxFrameSize} + 4));
    m_limits.closeTimeout = net.closeTimeout;
}

WebSocketClient::~WebSocketClient() {
    if (socket) socket->ClearHandlers();
    if (m_connection) NetManager::DropEvents(m_connection);
}

void WebSocketClient::Connect(const std::string& ip, int32_t portNumber, const std::string& extra) {
    server = ip;
    port = portNumber;
    param = extra;
    Close();
    m_connection = ++g_lastConnection;
    m_url = ip + "/websocket?port=" + std::to_string(portNumber) + extra;
    engine::Log::Info("web server " + m_url);
    engine::WebSocketOptions options;
    options.caFile = m_caFile;
    options.maxMessageSize =
        std::max(kMinMessageLimit, 2 * static_cast<std::size_t>(buffer.MaxFrameLength()) + 8);
    options.closeTimeout = m_limits.closeTimeout;
    socket = std::make_shared<engine::WebSocket>(m_url, options);
    socket->SetHandlers({
        [this] { Socket_OnOpen(); },
        [this](engine::WebSocketBytes payload) { Socket_OnMessage(std::move(payload)); },
        [this](const std::string& message) { Socket_OnError(message); },
        [this](int code, const std::string& reason) { Socket_OnClose(code, reason); },
    });
    socket->Connect();
}

void WebSocketClient::DropTransport() {
    sendCount = 0;
    m_opened = false;
    if (socket) {
        // Handlers first: the close asked for here must not come back as an event.
        socket->ClearHandlers();
        socket->Close();
        socket.reset();
    }
    buffer.clear();
}

void WebSocketClient::Close() {
    const uint64_t ended = m_connection;
    DropTransport();
    bagArray.clear();
    m_bagBytes = 0;
    m_pendingEnd.reset();
    m_connection = 0;
    if (ended) NetManager::DropEvents(ended);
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

bool WebSocketClient::SendMessage(int32_t msgID, std::span<const uint8_t> msgData) {
    if (!IsConnect()) return false;
    const int64_t declared = kClientFrameOverhead + static_cast<int64_t>(msgData.size());
    if (declared > m_limits.maxFrameSize) {
        engine::Log::Error("net: message " + std::to_string(msgID) + " not sent: its frame would declare " +
                           std::to_string(declared) + " bytes, above network.maxFrameSize (" +
                           std::to_string(m_limits.maxFrameSize) + "); the connection stays open");
        return false;
    }
    try {
        SendFrame(msgID, msgData);
        return true;
    } catch (const std::exception& e) {
        OnDisconnect(ENetError::SendFail, "sending to " + m_url + " failed", e.what(), false, StackText());
        return false;
    }
}

void WebSocketClient::SendFrame(int32_t msgID, std::span<const uint8_t> msgData) {
    const int32_t seq = ++sendCount;
    const Bytes token = eightDESEncry(seq);
    auto frame = std::make_shared<const Bytes>(
        frameproof::BuildClientFrame(preCrcBytes, std::span<const uint8_t, 8>(token.data(), 8), msgID, msgData));
    // From here on the frame belongs to the transport: it is never touched again.
    socket->Send(std::move(frame));
}

void WebSocketClient::Read() {
    for (int32_t i = 0; i < bagMax && !bagArray.empty(); ++i) {
        Bytes frame = std::move(bagArray.front());
        bagArray.pop_front();
        m_bagBytes -= frame.size();
        OnReceive(frame);
    }
    if (bagArray.empty() && m_pendingEnd) {
        const ENetError code = *m_pendingEnd;
        m_pendingEnd.reset();
        QueueDisconnect(code);
    }
}

void WebSocketClient::Socket_OnOpen() {
    m_opened = true;
    OnConnect();
}

void WebSocketClient::Socket_OnMessage(Bytes payload) { ReceiveSocket(payload); }

void WebSocketClient::Socket_OnError(const std::string& message) {
    if (m_opened) OnDisconnect(ENetError::Abort, "the connection to " + m_url + " failed", message);
    else OnDisconnect(ENetError::ConnectFail, "cannot open " + m_url, message);
}

void WebSocketClient::Socket_OnClose(int code, const std::string& reason) {
    const std::string name = engine::WebSocketCloseCodeName(code);
    OnDisconnect(ENetError::ClientClose, "the server closed " + m_url + " (" + name + ")", reason, IsNormalClose(code));
    engine::Log::Info("Closed: StatusCode: " + name + ", Reason: " + reason);
}

void WebSocketClient::OnConnect() {
    sendCount = 0;
    if (!IsConnect()) {
        OnDisconnect(ENetError::ConnectFail, "cannot open " + m_url + " (the transport reported open but is not)", "");
        return;
    }
    NetManager::AddEvent(NewEvent(NetEventType::OnConnect, m_connection));
}

void WebSocketClient::ReceiveSocket(const Bytes& rawData) {
    if (!IsConnect()) return;
    NetDebugTimer::Scope timer("NetStream.OnRead");
    std::vector<Bytes> completed;
    std::vector<Bytes>* frames = &completed;
    std::string failure;
    try {
        buffer.pushByteArray(rawData);
        frames = &buffer.split();
    } catch (FrameLengthError& e) {
        // The frames completed before the bad length are genuine: they are read like any others.
        completed = std::move(e.completed);
        failure = e.what();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const bool kept = Keep(*frames);
    if (!failure.empty()) {
        OnDisconnect(ENetError::ReceiveFail, "receiving from " + m_url + " failed", failure, false, StackText());
    } else if (!kept) {
        OnDisconnect(ENetError::ReceiveFail, "receiving from " + m_url + " failed",
                     "the server sends faster than the game reads: more than network.maxQueuedFrames (" +
                         std::to_string(m_limits.maxQueuedFrames) + ") frames or network.maxQueuedBytes (" +
                         std::to_string(m_limits.maxQueuedBytes) + " bytes) waiting");
    }
}

bool WebSocketClient::Keep(std::vector<Bytes>& frames) {
    for (Bytes& frame : frames) {
        if (bagArray.size() >= m_limits.maxQueuedFrames || m_bagBytes + frame.size() > m_limits.maxQueuedBytes)
            return false;
        m_bagBytes += frame.size();
        bagArray.push_back(std::move(frame));
    }
    return true;
}

void WebSocketClient::OnReceive(const Bytes& ba) {
    std::optional<ByteCode> code = decodeSocketByteArray(&ba);
    if (!code) return;
    NetManager::AddEvent(
        NewEvent(NetEventType::OnSocket, m_connection, code->getTypeId(), code->getErrorCode(), code->getBody()));
}

void WebSocketClient::OnDisconnect(ENetError errorCode, const std::string& what, std::string errorMsg, bool normal,
                                   const std::string& trace) {
    DropTransport();
    if (errorMsg.empty()) errorMsg = ENetErrorName(errorCode);
    const std::string name = ENetErrorName(errorCode);
    std::string line = "net: " + what + ": " + errorMsg + "; the game gets ";
    if (!bagArray.empty()) line += "the " + std::to_string(bagArray.size()) + " frames received before, then ";
    line += "OnDisconnect(" + name + ")";
    if (normal) engine::Log::Info(line);
    else engine::Log::Error(trace.empty() ? line : line + "\n" + trace);
    if (bagArray.empty()) QueueDisconnect(errorCode);
    else m_pendingEnd = errorCode;
}

void WebSocketClient::QueueDisconnect(ENetError errorCode) {
    NetManager::AddEvent(NewEvent(NetEventType::OnDisconnect, m_connection, 0, static_cast<int32_t>(errorCode)));
}

std::optional<ByteCode> WebSocketClient::decodeSocketByteArray(const Bytes* ba) {
    // Length prefix, then the head; the body follows.
    constexpr std::size_t kHeadOffset = 4;
    constexpr std::size_t kBodyOffset = kHeadOffset + std::tuple_size_v<ByteCode::Head>;
    if (!ba || ba->empty()) return std::nullopt;
    // A frame shorter than its head cannot come out of the reassembly; refuse it rather than read
    // past its end.
    if (ba->size() < kBodyOffset) return std::nullopt;
    std::memcpy(head.data(), ba->data() + kHeadOffset, head.size());
    ByteCode code;
    code.setHead(head);
    if (ba->size() > kBodyOffset) code.setBody(std::make_shared<const Bytes>(ba->begin() + kBodyOffset, ba->end()));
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

}  // namespace kelvo

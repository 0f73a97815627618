/*
 * Builds the game server's binary frames and decides the reply to each client message. Handle
 * checks the declared length, has ParseClientFrame check and decode the message, then compares
 * sequence and token time with the connection's state before acting on the message id. A failed
 * check closes the connection through Refuse, while an unknown id only gets an error frame.
 */
#include "apps/devserver/GameProtocol.h"

#include <cmath>
#include <cstring>

namespace devserver {

namespace {

// Little-endian, lowest byte first: 258 is written as 02 01 00 00. Going through unsigned keeps
// the shifts well defined for negative values.
void PutInt32(Bytes& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// The caller must make sure that four bytes are available from `at` on.
int32_t GetInt32(std::span<const uint8_t> in, std::size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
                                static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24);
}

GameReply Refuse(const std::string& why) {
    GameReply reply;
    reply.close = true;
    reply.closeCode = 1008;
    // A close reason has room for 123 bytes.
    reply.closeReason = ("bad frame: " + why).substr(0, 123);
    return reply;
}

// Codes a server may put in a close frame: 1000-1003, 1007-1014 and the private range.
bool SendableCloseCode(int32_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

// The length field does not count its own four bytes: a 4-byte body gives a 16-byte frame that
// declares 12.
Bytes ServerFrame(int32_t typeId, int32_t errorCode, std::span<const uint8_t> body) {
    Bytes frame;
    frame.reserve(12 + body.size());
    PutInt32(frame, static_cast<int32_t>(8 + body.size()));
    PutInt32(frame, typeId);
    PutInt32(frame, errorCode);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

GameReply GameConnection::Handle(std::span<const uint8_t> message, double now) {
    // A message under four bytes has no length to read and is left to ParseClientFrame.
    if (message.size() >= 4) {
        const int32_t declared = GetInt32(message, 0);
        if (declared < 20 || declared > m_maxFrameSize)
            return Refuse("length " + std::to_string(declared) + " outside 20.." + std::to_string(m_maxFrameSize));
    }
    std::string error;
    auto frame = kelvo::frameproof::ParseClientFrame(message, m_proof, error);
    if (!frame) return Refuse(error);
    if (frame->sequence != m_expected)
        return Refuse("sequence " + std::to_string(frame->sequence) + ", expected " + std::to_string(m_expected));
    // The clock is rounded to the nearest second first: at 100.6 a token time of 98 is 3 s behind.
    // The window applies in both directions.
    const double skew = static_cast<double>(frame->seconds) - std::floor(now + 0.5);
    if (std::fabs(skew) > kTokenWindowSeconds)
        return Refuse("token time " + std::to_string(static_cast<long long>(skew)) + " s off the server clock");
    // Advanced only after all checks, so a refused frame does not use up a sequence number.
    ++m_expected;

    GameReply reply;
    const std::span<const uint8_t> body(frame->body);
    switch (frame->msgID) {
        case kEcho:
            reply.messages.push_back(ServerFrame(kEcho, 0, body));
            break;
        case kPush: {
            // A body too short for a count becomes 0 and gets the 400 answer below.
            const int32_t n = body.size() >= 4 ? GetInt32(body, 0) : 0;
            if (n < 1 || n > kMaxPush) {
                reply.messages.push_back(ServerFrame(kPush, 400, {}));
                break;
            }
            Bytes all;
            // 16 bytes are 12 of header and 4 of index. The n frames leave joined as one message,
            // so 3 frames make 48 bytes.
            all.reserve(static_cast<std::size_t>(n) * 16);
            for (int32_t i = 0; i < n; ++i) {
                Bytes index;
                PutInt32(index, i);
                const Bytes one = ServerFrame(kPush, i, index);
                all.insert(all.end(), one.begin(), one.end());
            }
            reply.messages.push_back(std::move(all));
            break;
        }
        case kClose: {
            reply.close = true;
            const int32_t code = body.size() >= 4 ? GetInt32(body, 0) : 1000;
            // A code that may not be sent, such as 1006, is replaced by 1000.
            reply.closeCode = SendableCloseCode(code) ? code : 1000;
            reply.closeReason = body.size() > 4 ? std::string(body.begin() + 4, body.end()) : "closed on request";
            reply.closeReason.resize(std::min<std::size_t>(reply.closeReason.size(), 123));
            break;
        }
        default:
            reply.messages.push_back(ServerFrame(frame->msgID, 404, {}));
    }
    return reply;
}

}  // namespace devserver

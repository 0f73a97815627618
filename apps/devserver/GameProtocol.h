#pragma once
// The development game server's protocol, without the network: what one connection answers to
// each client frame. Every frame is checked first (length, CRC with the salt, DES token: the
// sequence number counts up from 1 per connection and the time is within a minute of the
// server's clock); a bad frame closes the connection with 1008 and a reason naming the fault.
//
// Client message ids (the body is the frame's body):
//   1 echo   answers type 1, error 0, the same body
//   2 push   body int32 N (1..10000): one WebSocket message holding N frames, type 2, error code i,
//            body int32 i (i = 0..N-1); a missing or out-of-range N answers type 2, error 400
//   3 close  body [int32 code [reason]]: the server closes with the code (1000 when absent or not a
//            code a server may send) and the reason (default "closed on request")
//   other    answers the same type, error 404, no body
// Server frames: int32 length (8 + body), int32 type id, int32 error code, body.
//
// Plain value per connection; any thread, one connection at a time.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/net/FrameProof.h"

namespace devserver {

using Bytes = std::vector<uint8_t>;

enum GameMessage : int32_t { kEcho = 1, kPush = 2, kClose = 3 };
constexpr int kMaxPush = 10000;
constexpr int kTokenWindowSeconds = 60;

Bytes ServerFrame(int32_t typeId, int32_t errorCode, std::span<const uint8_t> body);

struct GameReply {
    // WebSocket messages to send, in order.
    std::vector<Bytes> messages;
    bool close = false;
    int closeCode = 1000;
    std::string closeReason;
};

class GameConnection {
public:
    GameConnection(kelvo::FrameProofValues proof, int32_t maxFrameSize) : m_proof(proof), m_maxFrameSize(maxFrameSize) {}

    // One client WebSocket message; `now` is the server's clock in seconds since 1970 UTC.
    GameReply Handle(std::span<const uint8_t> message, double now);
    // Frames accepted so far on this connection.
    int32_t accepted() const { return m_expected - 1; }

private:
    kelvo::FrameProofValues m_proof;
    int32_t m_maxFrameSize;
    int32_t m_expected = 1;
};

}  // namespace devserver

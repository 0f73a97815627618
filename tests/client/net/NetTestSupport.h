#pragma once
// Helpers shared by the network tests: server frames, message bodies, and the event queue.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/net/MessageVo.h"
#include "client/net/NetManager.h"

namespace kelvo::test::net {

using Bytes = std::vector<uint8_t>;

// Message ids the test peers understand (tests/peers/game-peer.js and the dev server).
enum PeerMessage : int32_t { kEcho = 1, kPush = 2, kClose = 3, kRaw = 4, kDrip = 5, kDrop = 6, kInfo = 7, kKick = 8, kHalfClose = 9 };

inline void PutInt32(Bytes& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

inline int32_t GetInt32(const Bytes& in, std::size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
                                static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24);
}

inline Bytes Int32Body(int32_t v) {
    Bytes b;
    PutInt32(b, v);
    return b;
}

inline Bytes ServerFrame(int32_t typeId, int32_t errorCode, const std::string& body) {
    Bytes f;
    PutInt32(f, static_cast<int32_t>(8 + body.size()));
    PutInt32(f, typeId);
    PutInt32(f, errorCode);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Body of a close request: status code, then the reason.
inline Bytes CloseBody(int32_t code, const std::string& reason) {
    Bytes b = Int32Body(code);
    b.insert(b.end(), reason.begin(), reason.end());
    return b;
}

// Takes every queued event out of NetManager's queue, oldest first.
inline std::vector<std::shared_ptr<MessageVo>> TakeEvents() { return NetManager::TakeEvents(); }

inline std::string Text(const std::shared_ptr<const Bytes>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string();
}

}  // namespace kelvo::test::net

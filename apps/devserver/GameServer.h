#pragma once
// The development game server: a WebSocket endpoint at "/websocket" (any query) speaking the
// protocol of GameProtocol.h, on its own loopback port. Other paths and plain HTTP get 404.
//
// Threads: one I/O thread of its own; Start and Stop from one controlling thread. The log
// callback runs on the I/O thread. Proof values are never logged.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/net/FrameProof.h"

namespace devserver {

class GameServer {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;  // 0: any free port
        kelvo::FrameProofValues proof;
        int32_t maxFrameSize = 16 << 20;
        // The server's clock, seconds since 1970 UTC (the system clock when empty).
        std::function<double()> now;
        std::function<void(const std::string&)> log;
    };

    explicit GameServer(Options options);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Binds and starts serving; false with `error` set when it cannot listen.
    bool Start(std::string& error);
    // Stops accepting and drops every connection. Idempotent.
    void Stop();
    int port() const { return m_port; }

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
    int m_port = 0;
};

}  // namespace devserver

#pragma once
// Small helpers shared by the web request tests.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "engine/http/DownloadReceiver.h"

namespace kelvo::test {

// Bytes whose value depends on their offset, so a slice from the wrong place never matches.
inline std::string PatternBytes(size_t count, unsigned seed = 1) {
    std::string out(count, '\0');
    uint32_t x = seed * 2654435761u;
    for (size_t i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u + static_cast<uint32_t>(i);
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

// Records what a request hands it; can refuse a restart, stop after some bytes, or run a hook
// on each chunk. With `offThread` it asks for its bytes on the transfer thread.
struct RecordingReceiver : engine::DownloadReceiver {
    bool offThread = false;
    bool acceptRestart = false;
    size_t stopAfter = std::numeric_limits<size_t>::max();
    std::function<void()> onChunk;
    std::function<void()> onComplete;

    std::string data;
    int64_t contentLength = -1;
    int restarts = 0;
    int chunks = 0;
    int completions = 0;

    bool ReceivesOffMainThread() const override { return offThread; }
    bool OnRestartFromZero() override {
        ++restarts;
        if (acceptRestart) data.clear();
        return acceptRestart;
    }
    void OnContentLength(int64_t length) override { contentLength = length; }
    bool OnData(std::string_view chunk) override {
        data.append(chunk);
        ++chunks;
        if (onChunk) onChunk();
        return data.size() < stopAfter;
    }
    void OnComplete() override {
        ++completions;
        if (onComplete) onComplete();
    }
};

}  // namespace kelvo::test

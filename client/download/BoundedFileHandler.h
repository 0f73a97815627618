#pragma once
// The body of one of the update's fetches into a file, refused once it is longer than the file it
// stands for can be. A server's answer is untrusted: a misconfigured or hostile content server may
// answer "version" or "ver" with hundreds of megabytes. The bound is either a fixed number of bytes
// or, for a resource list, its 8-byte head plus an allowance per record the head declares (with a
// ceiling on the records declared). It is checked against the announced length before anything is
// written and against every chunk before it is written, so an oversized answer is cut off at the
// bound (a longer announced one at once) and no more than the bound ever reaches the disk; nothing
// of the body is held in memory beyond the head.
//
// Threads: main thread, as every download handler (the request calls it during its frame step).
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/http/DownloadHandlerFile.h"

namespace kelvo {

struct BodyBound {
    int64_t maxBytes = 0;        // > 0: at most this many bytes
    int32_t maxRecords = 0;      // > 0: a resource list declaring at most this many records...
    int32_t bytesPerRecord = 0;  // ...and holding at most 8 + records x this many bytes

    static BodyBound Bytes(int64_t maxBytes) { return {maxBytes, 0, 0}; }
    static BodyBound ResourceList(int32_t maxRecords, int32_t bytesPerRecord) { return {0, maxRecords, bytesPerRecord}; }
    bool none() const { return maxBytes <= 0 && maxRecords <= 0; }
};

class BoundedFileHandler : public engine::DownloadHandlerFile {
public:
    BoundedFileHandler(std::filesystem::path path, BodyBound bound);

protected:
    std::string Begin(const engine::ResponseStart& start) override;
    std::string Receive(const char* data, size_t size) override;

private:
    // The most bytes the body may hold as far as is known now; the error text when the head
    // already rules the body out.
    int64_t Limit(std::string* error) const;

    BodyBound m_bound;
    int64_t m_announced = -1;
    int64_t m_received = 0;
    std::string m_head;  // the first 8 bytes of a resource list
};

}  // namespace kelvo

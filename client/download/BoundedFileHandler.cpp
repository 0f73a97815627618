/*
 * Writes a download to a file and refuses it once it passes its size bound. Begin resets the
 * counters and tests the announced length, then Receive tests each chunk before the base class
 * gets it. Both ask Limit, whose answer for a resource list tightens once the 8 head bytes are in.
 */
#include "client/download/BoundedFileHandler.h"

#include <algorithm>
#include <cstring>

namespace kelvo {
namespace {

constexpr size_t kListHead = 8;  // the opaque int32 and the record count

int32_t LittleEndian32(const char* bytes) {
    uint32_t value = 0;
    // Works on any host byte order; the uint8_t cast stops bytes from 0x80 up from sign-extending.
    // 2C 01 00 00 gives 300.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[i]);
    return static_cast<int32_t>(value);
}

}  // namespace

BoundedFileHandler::BoundedFileHandler(std::filesystem::path path, BodyBound bound)
    : engine::DownloadHandlerFile(std::move(path)), m_bound(bound) {}

int64_t BoundedFileHandler::Limit(std::string* error) const {
    // With no bound set, INT64_MAX lets the callers compare without a special case.
    if (m_bound.maxRecords <= 0) return m_bound.maxBytes > 0 ? m_bound.maxBytes : INT64_MAX;
    const int64_t perRecord = m_bound.bytesPerRecord;
    // Until the head is complete the record ceiling applies: 1000 records of 200 bytes allow
    // 200008, and a head declaring 10 lowers that to 2008. perRecord is 64-bit so the product is
    // not computed in 32 bits.
    if (m_head.size() < kListHead) return static_cast<int64_t>(kListHead) + m_bound.maxRecords * perRecord;
    const int32_t count = LittleEndian32(m_head.data() + 4);
    if (count < 0 || count > m_bound.maxRecords) {
        *error = "resource list declares " + std::to_string(count) + " records, outside 0.." + std::to_string(m_bound.maxRecords);
        return -1;
    }
    return static_cast<int64_t>(kListHead) + count * perRecord;
}

std::string BoundedFileHandler::Begin(const engine::ResponseStart& start) {
    m_announced = start.contentLength;
    m_received = 0;
    m_head.clear();
    std::string error;
    const int64_t limit = Limit(&error);
    if (m_announced > limit) return "answer of " + std::to_string(m_announced) + " bytes, more than the " + std::to_string(limit) + " allowed";
    return engine::DownloadHandlerFile::Begin(start);
}

std::string BoundedFileHandler::Receive(const char* data, size_t size) {
    if (m_bound.maxRecords > 0 && m_head.size() < kListHead) {
        // The head may arrive in pieces: after a chunk of 3 bytes, the next one adds at most 5.
        m_head.append(data, std::min(size, kListHead - m_head.size()));
        std::string error;
        const int64_t limit = Limit(&error);
        if (limit < 0) return error;
        // Begin could test the announced length only against the ceiling, so it is tested again
        // now that the count is known.
        if (m_head.size() == kListHead && m_announced > limit)
            return "answer of " + std::to_string(m_announced) + " bytes, more than its " + std::to_string(LittleEndian32(m_head.data() + 4)) +
                   " records allow (" + std::to_string(limit) + ")";
    }
    std::string error;
    const int64_t limit = Limit(&error);
    if (m_received + static_cast<int64_t>(size) > limit)
        return "answer longer than the " + std::to_string(limit) + " bytes allowed";
    m_received += static_cast<int64_t>(size);
    return engine::DownloadHandlerFile::Receive(data, size);
}

}  // namespace kelvo

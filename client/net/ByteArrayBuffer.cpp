#include "client/net/ByteArrayBuffer.h"

#include <cstring>
#include <string>
#include <utility>

namespace kelvo {

namespace {

int32_t ReadInt32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

FrameLengthError::FrameLengthError(int32_t declaredLength, int64_t maximum)
    : std::runtime_error("incoming frame declares a length of " + std::to_string(declaredLength) +
                         " bytes, outside the accepted " + std::to_string(ByteArrayBuffer::kMinFrameLength) + ".." +
                         std::to_string(maximum)),
      declared(declaredLength) {}

// The offset moves by 4 from `afterLength`, not from `position`, so both must name the same byte,
// as they do in each call here. A nonzero `length` marks a prefix as already read, and then
// nothing changes.
bool ByteArrayBuffer::readLength(const Bytes& ba, std::size_t position) {
    if (length != 0 || position > ba.size() || ba.size() - position < 4) return false;
    const int32_t declared = ReadInt32(ba.data() + position);
    if (declared < kMinFrameLength || declared > maxFrameLength) throw FrameLengthError(declared, maxFrameLength);
    length = declared;
    afterLength += 4;
    return ba.size() - afterLength >= static_cast<std::size_t>(length);
}

void ByteArrayBuffer::pushByteArray(const Bytes& ba) {
    if (buffer) {
        buffer->insert(buffer->end(), ba.begin(), ba.end());
        readLength(*buffer, afterLength);
    } else {
        buffer = ba;
        // `length` may still be pending from a payload that ended right after its prefix.
        // readLength then does nothing, and these bytes are the frame's content from offset 0.
        readLength(*buffer, 0);
    }
}

std::vector<ByteArrayBuffer::Bytes>& ByteArrayBuffer::split() {
    bag.clear();
    if (!buffer || length == 0 || buffer->size() < afterLength ||
        buffer->size() - afterLength < static_cast<std::size_t>(length))
        return bag;
    const Bytes& data = *buffer;
    try {
        bool more = true;
        while (more) {
            const auto n = static_cast<uint32_t>(length);
            const uint8_t prefix[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                       static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
            // Built by appending, so the frame's bytes are written once (no zero fill first).
            Bytes& frame = bag.emplace_back();
            frame.reserve(4 + static_cast<std::size_t>(n));
            frame.insert(frame.end(), prefix, prefix + 4);
            frame.insert(frame.end(), data.begin() + static_cast<std::ptrdiff_t>(afterLength),
                         data.begin() + static_cast<std::ptrdiff_t>(afterLength + n));
            afterLength += n;
            length = 0;
            more = readLength(data, afterLength) && afterLength < data.size();
        }
    } catch (FrameLengthError& e) {
        e.completed = std::move(bag);
        bag.clear();
        throw;
    }
    if (afterLength == data.size()) {
        buffer.reset();
        afterLength = 0;
    } else {
        // Keep only the unread tail, so a stream whose payloads always end inside a frame does not
        // grow the buffer without bound. Offsets stay relative to the tail: while a prefix is
        // pending, afterLength points just past it.
        const std::size_t keepFrom = length != 0 ? afterLength - 4 : afterLength;
        if (keepFrom > 0) {
            buffer->erase(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(keepFrom));
            afterLength -= keepFrom;
        }
    }
    return bag;
}

void ByteArrayBuffer::clear() {
    bag.clear();
    buffer.reset();
    length = 0;
    afterLength = 0;
}

}  // namespace kelvo

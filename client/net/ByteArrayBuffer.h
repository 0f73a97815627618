#pragma once
// Reassembles the server's frames from WebSocket payloads whose boundaries mean nothing: one
// payload may hold several frames, one frame may be spread over many payloads. A frame is a
// signed 32-bit little-endian length prefix followed by that many bytes.
//
// State: `buffer` holds what was received and not yet released; `length` is the declared length
// of the awaited frame (0 while no prefix is pending); `afterLength` is, while `length` is 0, the
// offset of the next unread byte, otherwise the offset of the awaited frame's first byte after its
// prefix. Once every byte is consumed `buffer` is absent and `afterLength` 0, while `length` may
// still be pending (a payload that ended right after a prefix). Only the unread tail is kept
// between payloads. Callers read the state through the accessors; frames leave only through split.
//
// Failure: a declared length outside [kMinFrameLength, maxFrameLength] throws FrameLengthError
// before anything is allocated for it. The error carries the frames completed before the bad
// prefix; the owner is expected to drop the connection and clear().
//
// Main thread (not synchronised).
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvo {

class FrameLengthError : public std::runtime_error {
public:
    FrameLengthError(int32_t declared, int64_t maximum);
    int32_t declared;
    // Whole frames that came before the bad prefix in the same split, in arrival order.
    std::vector<std::vector<uint8_t>> completed;
};

class ByteArrayBuffer {
public:
    using Bytes = std::vector<uint8_t>;
    // The smallest length a frame head (type id and error code) fits in.
    static constexpr int32_t kMinFrameLength = 8;
    static constexpr int32_t kDefaultMaxFrameLength = 16 << 20;

    explicit ByteArrayBuffer(int32_t maxFrameLength = kDefaultMaxFrameLength) : maxFrameLength(maxFrameLength) {}

    // Appends one payload and, when no prefix is pending, reads the next one. Throws FrameLengthError.
    void pushByteArray(const Bytes& ba);
    // Reads a prefix at `position` when 4 bytes remain there and none is pending; true when the
    // frame it announces is already whole. Throws FrameLengthError.
    bool readLength(const Bytes& ba, std::size_t position);
    // The whole frames now available, in arrival order, each a fresh array (prefix re-encoded, then
    // its bytes); empty when not one is complete. The list is this buffer's own: valid until the
    // next split or clear, and the caller may move the frames out of it. Throws FrameLengthError.
    std::vector<Bytes>& split();
    // Forgets every pending byte.
    void clear();

    // Bytes held: received, not yet released.
    bool HasBuffer() const { return buffer.has_value(); }
    std::size_t BufferedBytes() const { return buffer ? buffer->size() : 0; }
    // The declared length of the awaited frame; 0 while no prefix is pending.
    int32_t PendingLength() const { return length; }
    // `afterLength`: see above.
    std::size_t ReadPosition() const { return afterLength; }
    int32_t MaxFrameLength() const { return maxFrameLength; }

private:
    std::optional<Bytes> buffer;
    int32_t length = 0;
    std::size_t afterLength = 0;
    // The frames of the latest split. Kept between splits, so its room is reused.
    std::vector<Bytes> bag;
    int32_t maxFrameLength;
};

}  // namespace kelvo

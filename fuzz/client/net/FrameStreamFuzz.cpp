// Server frame reassembly: any bytes, cut at any seams (the first byte of the input chooses the cut
// length), never crash, and every frame that comes out is whole: its prefix says its length, it
// holds a head, and its bytes are the next bytes of the stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/net/ByteArrayBuffer.h"
#include "client/net/ByteCode.h"
#include "fuzz/support/FuzzCommon.h"

using namespace kelvo;

using kelvo::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::Quiet();
    if (size < 1) return 0;
    const std::size_t step = 1 + data[0] % 64;
    const uint8_t* stream = data + 1;
    const std::size_t length = size - 1;
    ByteArrayBuffer buffer(1 << 16);
    std::size_t consumed = 0;  // stream bytes accounted for by emitted frames
    for (std::size_t at = 0; at < length; at += step) {
        const std::size_t end = at + step < length ? at + step : length;
        const std::vector<uint8_t> payload(stream + at, stream + end);
        std::vector<std::vector<uint8_t>> frames;
        bool failed = false;
        try {
            buffer.pushByteArray(payload);
            frames = buffer.split();
        } catch (FrameLengthError& e) {
            if (e.declared >= ByteArrayBuffer::kMinFrameLength && e.declared <= buffer.MaxFrameLength())
                Fail("an acceptable length was refused");
            frames = std::move(e.completed);
            failed = true;
        }
        {
            for (const auto& frame : frames) {
                if (frame.size() < 12) Fail("a frame shorter than its head came out");
                uint32_t declared;
                std::memcpy(&declared, frame.data(), 4);
                if (declared + 4 != frame.size()) Fail("a frame's prefix does not match its size");
                if (consumed + frame.size() > length || std::memcmp(frame.data(), stream + consumed, frame.size()) != 0)
                    Fail("a frame is not the next bytes of the stream");
                consumed += frame.size();
                ByteCode code;
                ByteCode::Head head;
                std::memcpy(head.data(), frame.data() + 4, 8);
                code.setHead(head);
                if (code.getLength() != 8 + 1024) Fail("a fresh record lost the shared zero body");
            }
        }
        if (failed) break;
    }
    return 0;
}

/*
 * Decodes the type id and error code from the stored head bytes on each call, and defines the
 * shared zero head and body that a new message starts with.
 */
#include "client/net/ByteCode.h"

namespace kelvo {

namespace {

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never shifts
// into a sign bit.
int32_t ReadInt32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

const ByteCode::Head ByteCode::_base_head{};
const ByteCode::Body ByteCode::_base_body = std::make_shared<const std::vector<uint8_t>>(1024, uint8_t{0});

int32_t ByteCode::getTypeId() const { return ReadInt32(_head.data()); }
int32_t ByteCode::getErrorCode() const { return ReadInt32(_head.data() + 4); }

}  // namespace kelvo

#pragma once
// One decoded incoming message: the 8 head bytes (type id, then error code, each a signed 32-bit
// little-endian integer) and the body. A message without body bytes keeps the shared 1024-byte
// zero block `_base_body` as its body, so the Lua game receives 1024 zero bytes for it.
// Plain value; the body is shared and never changed.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo {

class ByteCode {
public:
    using Head = std::array<uint8_t, 8>;
    using Body = std::shared_ptr<const std::vector<uint8_t>>;

    static const Head _base_head;
    static const Body _base_body;

    int32_t getTypeId() const;
    int32_t getErrorCode() const;
    const Head& getHead() const { return _head; }
    void setHead(const Head& value) { _head = value; }
    const Body& getBody() const { return _body; }
    // A null body falls back to `_base_body`.
    void setBody(Body value) { _body = value ? std::move(value) : _base_body; }
    // Head length plus body length.
    std::size_t getLength() const { return _head.size() + _body->size(); }

private:
    Head _head = _base_head;
    Body _body = _base_body;
};

}  // namespace kelvo

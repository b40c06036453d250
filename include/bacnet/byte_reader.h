#pragma once

#include <cstddef>
#include <cstdint>

namespace bacnet {

// Reads a byte buffer front to back. Every read checks the remaining length
// first and fails, without moving, when the buffer is too short.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    std::size_t remaining() const { return length_ - offset_; }
    bool atEnd() const { return offset_ == length_; }
    // Where the next read starts.
    const std::uint8_t* position() const { return data_ + offset_; }

    bool skip(std::size_t count)
    {
        if (count > remaining()) {
            return false;
        }
        offset_ += count;
        return true;
    }

    bool peekByte(std::uint8_t& out) const
    {
        if (atEnd()) {
            return false;
        }
        out = data_[offset_];
        return true;
    }

    bool readByte(std::uint8_t& out) { return peekByte(out) && skip(1); }

    // Reads `count` (at most 4) bytes as one big-endian unsigned number.
    bool readBigEndian(std::size_t count, std::uint32_t& out)
    {
        if (count > 4 || count > remaining()) {
            return false;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            value = (value << 8) | data_[offset_ + i];
        }
        offset_ += count;
        out = value;
        return true;
    }

    // Consumes the next byte only when it equals `expected`.
    bool expectByte(std::uint8_t expected)
    {
        std::uint8_t byte = 0;
        return peekByte(byte) && byte == expected && skip(1);
    }

private:
    const std::uint8_t* data_;
    std::size_t length_;
    std::size_t offset_ = 0;
};

}  // namespace bacnet

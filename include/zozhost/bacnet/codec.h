#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Encoding of a BACnet/IP ReadProperty request and decoding of its reply.
// Pure functions on byte buffers; no state, no I/O.
namespace bacnet {

// Array index meaning "no index": the whole property is read.
constexpr std::uint32_t kArrayAll = 4294967295u;

constexpr std::uint16_t kMaxObjectType = 1023;
constexpr std::uint32_t kMaxInstance = 0x3FFFFF;

struct ReadPropertyRequest {
    std::uint8_t invokeId;
    std::uint16_t objectType;
    std::uint32_t instance;
    std::uint32_t property;
    std::uint32_t arrayIndex;  // kArrayAll for no index
};

// Returns the complete BVLC datagram (Original-Unicast-NPDU) of a confirmed
// ReadProperty request that accepts no segmentation and APDUs up to 1476
// octets. Throws std::invalid_argument when objectType > kMaxObjectType or
// instance > kMaxInstance, because neither fits in an object identifier.
std::vector<std::uint8_t> encodeReadProperty(const ReadPropertyRequest& request);

enum class ReplyStatus {
    NotForUs,  // malformed, or not the reply to this request: keep waiting
    Value,     // the Complex-ACK to this request carrying one REAL
    Failed,    // Error, Reject or Abort for this request's invoke id
};

struct Reply {
    ReplyStatus status = ReplyStatus::NotForUs;
    float value = 0.0f;  // meaningful only for ReplyStatus::Value
};

// Classifies one received datagram against the request it may answer.
// Reads no byte at or beyond data[length].
Reply decodeReply(const std::uint8_t* data, std::size_t length, const ReadPropertyRequest& request);

}  // namespace bacnet

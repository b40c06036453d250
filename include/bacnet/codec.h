#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bacnet/datagram_fault.h"
#include "bacnet/read_outcome.h"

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

// The longest request: BVLC 4, NPDU 2, APDU header 4, object identifier 5,
// property and array index up to 5 each.
constexpr std::size_t kMaxReadPropertyDatagram = 25;

struct RequestDatagram {
    std::array<std::uint8_t, kMaxReadPropertyDatagram> bytes{};
    std::size_t size = 0;
};

// The same request in a fixed buffer, without the heap.
RequestDatagram encodeReadPropertyDatagram(const ReadPropertyRequest& request);

enum class ReplyStatus {
    NotForUs,   // malformed (see `fault`), or not the reply to this request: keep waiting
    Value,      // the Complex-ACK to this request carrying one REAL
    OtherType,  // the Complex-ACK to this request carrying one value of another type
    Failed,     // Error, Reject or Abort for this request's invoke id
    Segmented,  // a segment of a Complex-ACK for this request's invoke id
};

// Application tag number of a REAL value.
constexpr std::uint8_t kRealApplicationTag = 4;

// What the reply said; fields other than `status` are meaningful only for
// the status named beside them.
struct Reply {
    ReplyStatus status = ReplyStatus::NotForUs;
    float value = 0.0f;  // Value
    // OtherType: kind Type with the value's application tag; Failed: kind
    // Error, Reject or Abort with its class and code or reason; Segmented:
    // kind Segmented. What the read fails with, as it stands.
    ReadOutcome failure;
    DatagramFault fault;  // NotForUs: why the datagram is no usable reply
};

// Classifies one received datagram against the request it may answer.
// Reads no byte at or beyond data[length].
Reply decodeReply(const std::uint8_t* data, std::size_t length, const ReadPropertyRequest& request);

// The Abort a client sends the server for `invokeId` (BVLC, NPDU, Abort PDU
// of the client, the reason), in the same fixed buffer.
RequestDatagram encodeAbortDatagram(std::uint8_t invokeId, std::uint8_t reason);

}  // namespace bacnet

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bacnet/app_value.h"
#include "bacnet/constants.h"
#include "bacnet/datagram_fault.h"
#include "bacnet/read_outcome.h"
#include "bacnet/service_failure.h"

// Encoding of a BACnet/IP ReadProperty request and decoding of its reply.
// Pure functions on byte buffers; no state, no I/O.
namespace bacnet {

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

struct RequestDatagram {
    std::array<std::uint8_t, kMaxReadPropertyDatagram> bytes{};
    std::size_t size = 0;
};

// The same request in a fixed buffer, without the heap.
RequestDatagram encodeReadPropertyDatagram(const ReadPropertyRequest& request);

// The one wildcard rule: a reply's object answers the requested one when it
// is the same, or any Device object for the wildcard device (8, 4194303),
// which the device answers with its own instance.
bool answersObject(const ObjectId& requested, const ObjectId& answered);

// What a datagram is to a ReadProperty request; the driver's REAL path and
// the probe's values share the kinds.
enum class ReplyKind {
    NotForUs,     // malformed, or not the reply to this request: keep waiting
    Values,       // the Complex-ACK to this request
    Undecodable,  // the Complex-ACK to this request, its values not (the probe's, see `fault`)
    Error,
    Reject,
    Abort,
    Segmented,  // a segment of a Complex-ACK to this request, which accepts none
};

// A reply to a ReadProperty request as the one decoder of such replies finds
// it, pointing into the datagram (no copy, no heap).
struct ReplyView {
    ReplyKind kind = ReplyKind::NotForUs;  // never Undecodable
    // Values: the octets between the opening and the closing tag [3].
    const std::uint8_t* values = nullptr;
    std::size_t valuesLength = 0;
    // Values: the object the reply names; the requested one, or for the
    // wildcard device the device's own instance.
    ObjectId object;
    // Error (kind Error, its class and code), Reject and Abort (reason).
    ServiceFailure failure;
    DatagramFault fault;  // NotForUs: why the datagram is no usable reply
};

// The one decoder of a ReadProperty reply. APDU grammar (after the BVLC and
// NPDU of npdu.h):
//   Complex-ACK  30 INVOKE-ID 0C
//                [0] object identifier (4 octets)   -- as requested
//                [1] property identifier (1..4)     -- as requested
//                [2] array index (1..4)             -- present exactly when requested
//                [3] opening, tags, [3] closing, nothing after
//   Error        50 INVOKE-ID 0C, error class and error code as application
//                Enumerated
//   Reject       60 INVOKE-ID REASON
//   Abort        70 or 71 (from server) INVOKE-ID REASON
// Every tag is taken in each form the tag grammar allows (app_value.h): an
// extended length or an extended tag number where the short form would do,
// a number in more octets than it needs. The tags inside [3] must decode
// and nest up to its closing tag; what they are is the reader's (the REAL
// of decodeReply, the values of decodeReadPropertyReply). Only a unicast or
// forwarded datagram is a reply. A segmented Complex-ACK is Segmented
// (segmentation is never accepted). Anything that does not carry the
// request's invoke id, service, object, property and array index is not
// for us; a request for the wildcard device (8, 4194303) is answered by any
// Device object, which names its own instance. Reads no byte at or beyond
// data[length].
ReplyView decodeReplyView(const std::uint8_t* data, std::size_t length,
                          const ReadPropertyRequest& request);

// What the reply is to the driver, which reads one REAL.
struct Reply {
    // NotForUs: keep waiting (see `fault`); otherwise the read ends, with
    // the value when `failure` is kind None.
    ReplyKind kind = ReplyKind::NotForUs;
    float value = 0.0f;
    // Values with another type than REAL: kind Type with its application
    // tag; Error, Reject, Abort: their class and code or reason; Segmented:
    // kind Segmented. What the read fails with, as it stands.
    ReadOutcome failure;
    DatagramFault fault;  // NotForUs: why the datagram is no usable reply
};

// The driver's REAL path on decodeReplyView: Values with the REAL when the
// octets in [3] are one application-tagged REAL; a failure of kind Type when
// they are one application-tagged primitive of another type; NotForUs (an
// undecodable reply, fault Apdu) when they are none, several, a
// context-tagged or constructed value, a REAL other than 4 octets or a
// Boolean above 1.
// Classifies one received datagram against the request it may answer.
// Reads no byte at or beyond data[length].
Reply decodeReply(const std::uint8_t* data, std::size_t length, const ReadPropertyRequest& request);

// The Abort a client sends the server for `invokeId` (BVLC, NPDU, Abort PDU
// of the client, the reason), in the same fixed buffer.
RequestDatagram encodeAbortDatagram(std::uint8_t invokeId, std::uint8_t reason);

}  // namespace bacnet

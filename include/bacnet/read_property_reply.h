#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bacnet/app_value.h"
#include "bacnet/codec.h"
#include "bacnet/datagram_fault.h"
#include "bacnet/service_failure.h"

// Decoding of any reply to a ReadProperty request into what a reader of
// arbitrary properties needs: the application values of the property, or the
// Error, Reject or Abort with its class, code or reason. Pure, on the one
// reply decoder of codec.h.
namespace bacnet {

struct ReadPropertyReply {
    ReplyKind kind = ReplyKind::NotForUs;
    std::vector<AppValue> values;  // Values: in order, possibly none
    ValueError fault;              // Undecodable
    std::uint32_t errorClass = 0;  // Error
    std::uint32_t errorCode = 0;   // Error
    std::uint8_t reason = 0;       // Reject, Abort
    bool fromServer = false;       // Abort sent by the server
    // Values and Undecodable: the object the reply names; the requested one,
    // or for the wildcard device the device's own instance.
    ObjectId object;
    DatagramFault datagramFault;  // NotForUs: why the datagram is no usable reply
};

// The kind and failure fields of a ReadPropertyReply or a
// ReadPropertyMultipleReply for `failure`; NotForUs for kind None.
template <typename ReplyType>
ReplyType failedReply(const ServiceFailure& failure)
{
    ReplyType reply;
    switch (failure.outcome.kind) {
    case ReadOutcome::Kind::Error:
        reply.kind = ReplyKind::Error;
        break;
    case ReadOutcome::Kind::Reject:
        reply.kind = ReplyKind::Reject;
        break;
    case ReadOutcome::Kind::Abort:
        reply.kind = ReplyKind::Abort;
        break;
    default:
        return reply;
    }
    reply.errorClass = failure.outcome.errorClass;
    reply.errorCode = failure.outcome.errorCode;
    reply.reason = failure.outcome.reason;
    reply.fromServer = failure.fromServer;
    return reply;
}

// A failed reply as the read outcome it makes, for its one text; kind None
// for Values and NotForUs.
template <typename ReplyType>
ReadOutcome outcomeOf(const ReplyType& reply)
{
    ReadOutcome outcome;
    switch (reply.kind) {
    case ReplyKind::Error:
        outcome.kind = ReadOutcome::Kind::Error;
        break;
    case ReplyKind::Reject:
        outcome.kind = ReadOutcome::Kind::Reject;
        break;
    case ReplyKind::Abort:
        outcome.kind = ReadOutcome::Kind::Abort;
        break;
    case ReplyKind::Segmented:
        outcome.kind = ReadOutcome::Kind::Segmented;
        break;
    default:
        return outcome;
    }
    outcome.errorClass = reply.errorClass;
    outcome.errorCode = reply.errorCode;
    outcome.reason = reply.reason;
    return outcome;
}

// The probe's typed values on decodeReplyView (codec.h): the octets in [3]
// as application values, or Undecodable with the first that does not
// decode; every other kind as decodeReplyView gives it.
ReadPropertyReply decodeReadPropertyReply(const std::uint8_t* data, std::size_t length,
                                          const ReadPropertyRequest& request);

// The reply as a reason for a failed read: "Error object/unknown-object",
// "Reject unrecognized-service", "Abort segmentation-not-supported",
// "reply not decodable: ...", "segmented reply, not accepted"; empty for
// Values and NotForUs.
std::string describe(const ReadPropertyReply& reply);

}  // namespace bacnet

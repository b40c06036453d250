#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bacnet/app_value.h"
#include "bacnet/codec.h"
#include "bacnet/read_property_reply.h"

// ReadPropertyMultiple: several properties of several objects in one
// confirmed request, and the acknowledgement with values or an error per
// property. Pure functions on byte buffers.
namespace bacnet {

struct PropertyReference {
    std::uint32_t property = 0;
    std::uint32_t arrayIndex = kArrayAll;  // kArrayAll for no index
};

// One object and the properties to read of it.
struct ReadAccess {
    ObjectId object;
    std::vector<PropertyReference> properties;
};

struct ReadPropertyMultipleRequest {
    std::uint8_t invokeId = 0;
    std::vector<ReadAccess> accesses;
};

// Request grammar: confirmed request 00 05 INVOKE-ID 0E (no segmentation,
// APDUs up to 1476 octets), then per read access:
//   [0] object identifier (4 octets)
//   [1] opening
//       per property reference: [0] property identifier (1..4 octets)
//                               [1] array index (1..4 octets), only when not kArrayAll
//   [1] closing
// Returns the Original-Unicast-NPDU datagram, expecting a reply. Throws
// std::invalid_argument for no access, an access without references, an
// object type above kMaxObjectType, an instance above kMaxInstance, a
// property above kMaxPropertyIdentifier, or an APDU above kMaxApduLength.
std::vector<std::uint8_t> encodeReadPropertyMultiple(const ReadPropertyMultipleRequest& request);

// What reading one property gave.
struct PropertyResult {
    enum class Kind {
        Values,       // `values`, possibly none
        Error,        // `errorClass`, `errorCode`
        Undecodable,  // the values are there but not application values we decode: `fault`
    };
    std::uint32_t property = 0;
    std::uint32_t arrayIndex = kArrayAll;
    Kind kind = Kind::Values;
    std::vector<AppValue> values;
    std::uint32_t errorClass = 0;
    std::uint32_t errorCode = 0;
    ValueError fault;
};

// The results of one read access, in the order the device sent them.
struct ReadAccessResult {
    ObjectId object;
    std::vector<PropertyResult> results;
};

// Where an acknowledgement breaks its grammar.
enum class AckFault {
    None,
    BadTag,         // a tag that does not decode: cut short, or a reserved number
    NoObject,       // no [0] object identifier of 4 octets where an access result starts
    NoResultList,   // no [1] opening after the object identifier
    NoProperty,     // no [2] property identifier of 1..4 octets where a result starts
    BadArrayIndex,  // a [3] array index that is not 1..4 octets
    NoResult,       // neither [4] nor [5] opening after the property identifier and index
    BadError,       // [5] does not hold two Enumerated values and its closing tag
    Unclosed,       // the APDU ends, or a wrong closing tag comes, inside an opening tag
};

struct ReadPropertyMultipleReply {
    ReplyKind kind = ReplyKind::NotForUs;  // Values: `objects` holds the results
    std::vector<ReadAccessResult> objects;
    AckFault fault = AckFault::None;  // Undecodable
    std::size_t faultOffset = 0;      // octet of the APDU where `fault` was found
    std::uint32_t errorClass = 0;     // Error
    std::uint32_t errorCode = 0;      // Error
    std::uint8_t reason = 0;          // Reject, Abort
    bool fromServer = false;          // Abort sent by the server
};

// APDU grammar (after the BVLC and NPDU of npdu.h):
//   Complex-ACK  30 INVOKE-ID 0E, then per read access result:
//                [0] object identifier (4 octets)
//                [1] opening
//                    per result: [2] property identifier (1..4 octets)
//                                [3] array index (1..4 octets), optional
//                                [4] opening, application values, [4] closing
//                                  or [5] opening, Enumerated error class and code, [5] closing
//                [1] closing
//   Error        50 INVOKE-ID 0E, error class and error code as application Enumerated
//   Reject       60 INVOKE-ID REASON
//   Abort        70 or 71 (from server) INVOKE-ID REASON
// A Complex-ACK is the reply only when it has one access result per read
// access, in order, for the requested object (a request for the wildcard
// Device instance takes any Device instance), and, for an access whose
// references name no group (all, required, optional), one result per
// reference with its property and array index. A structural fault makes
// it Undecodable, unless an access result before the fault already names
// an object not requested.
// A value inside [4] that is context-tagged, constructed or not decodable
// makes that property's result Undecodable; the rest is still read. Only a
// unicast or forwarded datagram is a reply; a segmented one never is. Reads
// no byte at or beyond data[length].
ReadPropertyMultipleReply
decodeReadPropertyMultipleReply(const std::uint8_t* data, std::size_t length,
                                const ReadPropertyMultipleRequest& request);

// "no property identifier [2]", ...
std::string describe(AckFault fault);

// The reply as a reason for a failed read: "Error object/unknown-object",
// "Reject unrecognized-service", "reply not decodable: no [2] property
// identifier at octet 12", ...; empty for Values and NotForUs.
std::string describe(const ReadPropertyMultipleReply& reply);

// "Error property/unknown-property", "not decodable: ..."; empty for Values.
std::string describe(const PropertyResult& result);

// The first result of `access` for `property` with `arrayIndex`, or nullptr.
const PropertyResult* findResult(const ReadAccessResult& access, std::uint32_t property,
                                 std::uint32_t arrayIndex = kArrayAll);

}  // namespace bacnet

#pragma once

#include <cstdint>
#include <string>

#include "bacnet/byte_reader.h"

// How a confirmed service fails: the Error, Reject and Abort PDUs of its
// reply and their readable texts. Pure, like codec.h.
namespace bacnet {

// Which PDU a failed request got.
enum class FailurePdu : std::uint8_t { None, Error, Reject, Abort };

struct ServiceFailure {
    FailurePdu pdu = FailurePdu::None;
    std::uint32_t errorClass = 0;  // Error
    std::uint32_t errorCode = 0;   // Error
    std::uint8_t reason = 0;       // Reject, Abort
    bool fromServer = false;       // Abort sent by the server
};

// The tag forms an Error's class and code may take.
enum class EnumeratedForm {
    Short,  // tag octet 91..94, then the 1..4 octets: the ReadProperty codec's rule
    Any,    // any application Enumerated decodeAppValue takes
};

// APDU grammar after the PDU type and the invoke id:
//   Error   type 50           SERVICE, error class and error code as application
//                             Enumerated
//   Reject  type 60           REASON
//   Abort   type 70, 71 (from the server)  REASON
// and nothing after. Returns pdu None for any other type, another service or
// a body that breaks this grammar.
ServiceFailure decodeServiceFailure(std::uint8_t pduType, ByteReader& body, std::uint8_t service,
                                    EnumeratedForm form);

// Error class and error code as two application Enumerated values, in any
// form decodeAppValue takes. Each is set only when it decodes.
bool decodeErrorClassAndCode(ByteReader& reader, std::uint32_t& errorClass,
                             std::uint32_t& errorCode);

// "Error object/unknown-object", "Reject unrecognized-service", "Abort
// segmentation-not-supported"; a number for a value without a name.
std::string errorText(std::uint32_t errorClass, std::uint32_t errorCode);
std::string rejectText(std::uint32_t reason);
std::string abortText(std::uint32_t reason);

}  // namespace bacnet

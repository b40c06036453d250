#pragma once

#include <cstdint>

#include "bacnet/byte_reader.h"
#include "bacnet/read_outcome.h"

// How a confirmed service fails: the Error, Reject and Abort PDUs of its
// reply, as the read outcome they make. Pure, like codec.h.
namespace bacnet {

struct ServiceFailure {
    // Kind Error (errorClass, errorCode), Reject or Abort (reason); None
    // when the PDU is none of them.
    ReadOutcome outcome;
    bool fromServer = false;  // Abort sent by the server
};

// APDU grammar after the PDU type and the invoke id:
//   Error   type 50           SERVICE, error class and error code as application
//                             Enumerated, in any form decodeAppValue takes
//   Reject  type 60           REASON
//   Abort   type 70, 71 (from the server)  REASON
// and nothing after. Returns kind None for any other type, another service
// or a body that breaks this grammar.
ServiceFailure decodeServiceFailure(std::uint8_t pduType, ByteReader& body, std::uint8_t service);

// Error class and error code as two application Enumerated values, in any
// form decodeAppValue takes. Each is set only when it decodes.
bool decodeErrorClassAndCode(ByteReader& reader, std::uint32_t& errorClass,
                             std::uint32_t& errorCode);

}  // namespace bacnet

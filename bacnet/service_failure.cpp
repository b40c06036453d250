/*
 * Decodes the three PDUs by which a server refuses a confirmed request: Error, Reject and Abort.
 * The PDU type selects the decoder, and the reader must stand just after the invoke id. Each
 * decoder requires the body to end exactly where its fields do, and returns a default
 * ServiceFailure for anything else, so partly read fields do not reach the caller.
 */
#include "bacnet/service_failure.h"

#include "bacnet/app_value.h"
#include "bacnet/constants.h"

namespace bacnet {
namespace {

constexpr std::uint8_t kShortEnumeratedTag = 0x90;  // application tag 9, length in the low bits

bool readEnumerated(ByteReader& reader, std::uint32_t& value)
{
    AppValue decoded;
    if (!decodeAppValueOf(reader, AppTag::Enumerated, decoded)) {
        return false;
    }
    value = decoded.unsignedValue;
    return true;
}

// Tag octet 9L with L 1..4, then L octets.
bool readShortEnumerated(ByteReader& reader, std::uint32_t& value)
{
    std::uint8_t tag = 0;
    // The mask keeps the tag number and class bit and drops the three length bits. 0x91 passes
    // with length 1, while 0x99, a context tag, does not.
    if (!reader.peekByte(tag) || (tag & 0xF8) != kShortEnumeratedTag) {
        return false;
    }
    const std::size_t length = tag & 0x07;
    return length >= 1 && length <= 4 && reader.skip(1) && reader.readBigEndian(length, value);
}

using Kind = ReadOutcome::Kind;

ServiceFailure decodeError(ByteReader& body, std::uint8_t service, EnumeratedForm form)
{
    ServiceFailure failure;
    ReadOutcome& outcome = failure.outcome;
    if (!body.expectByte(service)) {
        return {};
    }
    // In the short form, the octets 91 02 91 20 give class 2 and code 32. The class is encoded
    // first, and && keeps the code from being read when the class fails.
    const bool classAndCode =
        form == EnumeratedForm::Short
            ? readShortEnumerated(body, outcome.errorClass) &&
                  readShortEnumerated(body, outcome.errorCode)
            : decodeErrorClassAndCode(body, outcome.errorClass, outcome.errorCode);
    if (!classAndCode || !body.atEnd()) {
        return {};
    }
    outcome.kind = Kind::Error;
    return failure;
}

ServiceFailure decodeReason(ByteReader& body, Kind kind, bool fromServer)
{
    ServiceFailure failure;
    if (!body.readByte(failure.outcome.reason) || !body.atEnd()) {
        return {};
    }
    failure.outcome.kind = kind;
    failure.fromServer = fromServer;
    return failure;
}

}  // namespace

ServiceFailure decodeServiceFailure(std::uint8_t pduType, ByteReader& body, std::uint8_t service,
                                    EnumeratedForm form)
{
    switch (pduType) {
    case kErrorPdu:
        return decodeError(body, service, form);
    case kRejectPdu:
        return decodeReason(body, Kind::Reject, false);
    case kAbortPdu:
    // The server flag is part of the PDU type octet, so an Abort needs two cases. Any other bit
    // set in that octet leads to the default result.
    case kAbortPdu | kAbortFromServer:
        return decodeReason(body, Kind::Abort, pduType == (kAbortPdu | kAbortFromServer));
    default:
        return {};
    }
}

bool decodeErrorClassAndCode(ByteReader& reader, std::uint32_t& errorClass,
                             std::uint32_t& errorCode)
{
    return readEnumerated(reader, errorClass) && readEnumerated(reader, errorCode);
}

}  // namespace bacnet

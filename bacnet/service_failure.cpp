#include "bacnet/service_failure.h"

#include "bacnet/app_value.h"
#include "bacnet/constants.h"

namespace bacnet {
namespace {

bool readEnumerated(ByteReader& reader, std::uint32_t& value)
{
    AppValue decoded;
    if (!decodeAppValueOf(reader, AppTag::Enumerated, decoded)) {
        return false;
    }
    value = decoded.unsignedValue;
    return true;
}

using Kind = ReadOutcome::Kind;

ServiceFailure decodeError(ByteReader& body, std::uint8_t service)
{
    ServiceFailure failure;
    ReadOutcome& outcome = failure.outcome;
    if (!body.expectByte(service)) {
        return {};
    }
    if (!decodeErrorClassAndCode(body, outcome.errorClass, outcome.errorCode) || !body.atEnd()) {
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

ServiceFailure decodeServiceFailure(std::uint8_t pduType, ByteReader& body, std::uint8_t service)
{
    switch (pduType) {
    case kErrorPdu:
        return decodeError(body, service);
    case kRejectPdu:
        return decodeReason(body, Kind::Reject, false);
    case kAbortPdu:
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

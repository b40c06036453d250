/*
 * Turns one received datagram into the outcome of a ReadProperty request. The datagram is
 * unwrapped and matched by invoke id, then checked for PDU type, service and the echoed object,
 * property and index; a mismatch up to there is recorded in datagramFault. Only after that are the
 * values decoded, so a later failure counts as a broken reply to this very request. A single
 * ByteReader advances through the body across these steps, so their order has to follow the
 * encoding.
 */
#include "bacnet/read_property_reply.h"

#include "bacnet/byte_reader.h"
#include "bacnet/constants.h"
#include "bacnet/npdu.h"

namespace bacnet {
namespace {

constexpr std::uint8_t kValueTagNumber = 3;

// Whether the reply's object answers the request's: the same, or any Device
// object for the wildcard device.
bool answersObject(const ObjectId& replied, const ReadPropertyRequest& request)
{
    if (request.objectType == kDeviceObjectType && request.instance == kWildcardDevice) {
        return replied.type == kDeviceObjectType;
    }
    return replied.type == request.objectType && replied.instance == request.instance;
}

// Object [0], property [1] and the optional array index [2] as requested;
// `replied` the object the reply names.
bool echoesRequest(ByteReader& reader, const ReadPropertyRequest& request, ObjectId& replied)
{
    std::uint32_t object = 0;
    std::uint32_t property = 0;
    std::uint32_t index = kArrayAll;
    Tag tag;
    if (decodeTag(reader, tag) || !tag.context || tag.kind != Tag::Kind::Primitive ||
        tag.number != 0 || tag.length != 4 || !reader.readBigEndian(4, object)) {
        return false;
    }
    // The object identifier packs the type into the top 10 bits and the instance into the low 22.
    // For example, 0x020004D2 gives type 8 and instance 1234.
    replied = {static_cast<std::uint16_t>(object >> 22), object & kMaxInstance};
    if (!answersObject(replied, request) || !readContextUnsigned(reader, 1, property) ||
        property != request.property) {
        return false;
    }
    if (nextIsContextTag(reader, 2) && !readContextUnsigned(reader, 2, index)) {
        return false;
    }
    // When the reply has no [2], index is still kArrayAll, so such a reply matches only a request
    // whose arrayIndex is kArrayAll.
    return index == request.arrayIndex;
}

// [3] opening, values, [3] closing, end of the APDU. The reply is ours by now,
// so a failure here is Undecodable rather than NotForUs, and carries no values.
ValueError readValues(ByteReader& reader, std::vector<AppValue>& values)
{
    Tag opening;
    if (const ValueError error = decodeTag(reader, opening)) {
        return error;
    }
    if (!opening.context || opening.kind != Tag::Kind::Opening ||
        opening.number != kValueTagNumber) {
        return {ValueFault::NoPropertyValue, AppTag::Null, opening.number};
    }
    std::vector<AppValue> decoded;
    for (;;) {
        // The next tag is read on a copy because it may belong to a value, which decodeAppValue
        // must then read from its tag onwards. The real reader moves past the tag only when it is
        // the closing [3]. A closing tag right after the opening one gives an empty list without
        // error, and running out of data before it ends in the error from decodeTag.
        ByteReader ahead = reader;
        Tag next;
        if (const ValueError error = decodeTag(ahead, next)) {
            return error;
        }
        if (next.context && next.kind == Tag::Kind::Closing && next.number == kValueTagNumber) {
            reader = ahead;
            break;
        }
        AppValue value;
        if (const ValueError error = decodeAppValue(reader, value)) {
            return error;
        }
        decoded.push_back(std::move(value));
    }
    if (!reader.atEnd()) {
        return {ValueFault::TrailingData, AppTag::Null, 0};
    }
    values = std::move(decoded);
    return {};
}

ReadPropertyReply decodeValues(ByteReader& reader)
{
    ReadPropertyReply reply;
    reply.fault = readValues(reader, reply.values);
    reply.kind = reply.fault ? ReplyKind::Undecodable : ReplyKind::Values;
    return reply;
}

}  // namespace

ReadPropertyReply decodeReadPropertyReply(const std::uint8_t* data, std::size_t length,
                                          const ReadPropertyRequest& request)
{
    ReplyApdu apdu;
    ReadPropertyReply notOurs;
    if (!unwrapReply(data, length, request.invokeId, apdu, notOurs.datagramFault)) {
        return notOurs;
    }
    ByteReader& reader = apdu.body;
    // This has to come before the test against plain kComplexAck: the segmented bit makes pduType
    // differ from it, and the reply would otherwise be handled as a service failure.
    if ((apdu.pduType & kPduTypeMask) == kComplexAck && (apdu.pduType & kSegmentedMessage)) {
        ReadPropertyReply segmented;
        segmented.kind = ReplyKind::Segmented;
        return segmented;
    }
    if (apdu.pduType != kComplexAck) {
        ReadPropertyReply failed = failedReply<ReadPropertyReply>(
            decodeServiceFailure(apdu.pduType, reader, kReadPropertyService, EnumeratedForm::Any));
        // A body that does not decode as an Error, Reject or Abort for this service ends up here
        // as NotForUs, and the fault tells the caller that the APDU was the reason.
        if (failed.kind == ReplyKind::NotForUs) {
            failed.datagramFault = {DatagramFault::Kind::Apdu, 0, 0};
        }
        return failed;
    }
    std::uint8_t service = 0;
    if (!reader.readByte(service) || service != kReadPropertyService) {
        notOurs.datagramFault = {DatagramFault::Kind::Service, service, 0};
        return notOurs;
    }
    ObjectId replied;
    if (!echoesRequest(reader, request, replied)) {
        notOurs.datagramFault = {DatagramFault::Kind::Echo, 0, 0};
        return notOurs;
    }
    ReadPropertyReply reply = decodeValues(reader);
    // Set for undecodable replies too. For a wildcard request this is how the caller learns which
    // device answered.
    reply.object = replied;
    return reply;
}

std::string describe(const ReadPropertyReply& reply)
{
    switch (reply.kind) {
    case ReplyKind::Undecodable:
        return "reply not decodable: " + describe(reply.fault);
    case ReplyKind::NotForUs:
    case ReplyKind::Values:
        return "";
    default:
        return describe(outcomeOf(reply));
    }
}

}  // namespace bacnet

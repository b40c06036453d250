/*
 * Builds ReadProperty requests and aborts as whole BACnet/IP datagrams, and decodes the reply to a
 * request. Encoding appends octets to a fixed buffer through a Writer. Decoding lets unwrapReply
 * deal with the outer layers, then narrows down by PDU type, service, echoed object and property,
 * and finally the value. Each of these steps reads on from where the one before left the
 * ByteReader, so their order is fixed. The original request is needed to decode, since an
 * acknowledgement counts only when it echoes what was asked.
 */
#include "bacnet/codec.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "bacnet/app_value.h"
#include "bacnet/byte_reader.h"
#include "bacnet/constants.h"
#include "bacnet/npdu.h"
#include "bacnet/service_failure.h"

namespace bacnet {
namespace {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "REAL values are carried as IEEE-754 single precision");

constexpr std::uint8_t kObjectIdentifierTag = 0x0C;  // context 0, length 4
constexpr std::uint8_t kPropertyTagNumber = 1;
constexpr std::uint8_t kArrayIndexTagNumber = 2;
// Context tag 3 around the value: its number fits the tag octet, so each is
// always this one octet.
constexpr std::uint8_t kOpeningValueTag = 0x3E;
constexpr std::uint8_t kClosingValueTag = 0x3F;
// Four octets of BVLC header, two of NPDU and three of APDU, as encodeAbortDatagram writes them.
// The number also goes into the header's length field.
constexpr std::size_t kAbortDatagramLength = 9;

// Zero still takes one octet, since the tag readers refuse a length of 0.
std::size_t minimalLength(std::uint32_t value)
{
    if (value <= 0xFF) {
        return 1;
    }
    if (value <= 0xFFFF) {
        return 2;
    }
    return value <= 0xFFFFFF ? 3 : 4;
}

// Appends to a fixed buffer; a ReadProperty request always fits in it.
struct Writer {
    RequestDatagram& out;

    // `size` is both the write position and the final length. The longest request is 25 octets: 11
    // fixed ones, 4 of object identifier, and up to 5 each for the property and the array index.
    void put(std::uint8_t byte) { out.bytes[out.size++] = byte; }
    void putBigEndian(std::uint32_t value, std::size_t count)
    {
        for (std::size_t i = count; i-- > 0;) {
            put(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    // Same encoding as appendContextUnsigned, but into the fixed buffer: number 1 with value 85
    // gives 0x19 0x55.
    void putContextUnsigned(std::uint8_t tagNumber, std::uint32_t value)
    {
        const std::size_t length = minimalLength(value);
        put(static_cast<std::uint8_t>(unsigned{tagNumber} << 4 | kContextClass |
                                      static_cast<unsigned>(length)));
        putBigEndian(value, length);
    }
};

// Packs the type above 22 bits of instance: type 2, instance 7 gives 0x00800007. A larger instance
// would spill into the type, which encodeReadPropertyDatagram rules out before it calls this.
std::uint32_t objectIdentifier(const ReadPropertyRequest& request)
{
    return static_cast<std::uint32_t>(request.objectType) << 22 | request.instance;
}

Reply undecodable(DatagramFault::Kind kind, std::uint32_t value = 0)
{
    Reply reply;
    reply.fault = {kind, value, 0};
    return reply;
}

// Object [0], property [1] and the array index [2], present exactly when the
// request has one, as requested.
bool echoesRequest(ByteReader& reader, const ReadPropertyRequest& request)
{
    std::uint32_t object = 0;
    std::uint32_t property = 0;
    // Stays kArrayAll when the reply has no tag 2, so the one comparison at the end covers a
    // missing, an unexpected and a wrong index.
    std::uint32_t index = kArrayAll;
    if (!reader.expectByte(kObjectIdentifierTag) || !reader.readBigEndian(4, object) ||
        object != objectIdentifier(request) ||
        !readContextUnsigned(reader, kPropertyTagNumber, property) ||
        property != request.property) {
        return false;
    }
    // Peeks first because the next octet may already be the opening tag that decodeValue needs,
    // and a failed readContextUnsigned would have consumed it.
    if (nextIsContextTag(reader, kArrayIndexTagNumber) &&
        !readContextUnsigned(reader, kArrayIndexTagNumber, index)) {
        return false;
    }
    return index == request.arrayIndex;
}

// The property value: one application-tagged primitive value between the
// opening and closing tags of context 3, and nothing after them. A REAL is
// returned as Value, any other type as OtherType with its tag number.
Reply decodeValue(ByteReader& reader)
{
    Tag tag;
    if (!reader.expectByte(kOpeningValueTag) || decodeTag(reader, tag) || tag.context ||
        tag.kind != Tag::Kind::Primitive) {
        return undecodable(DatagramFault::Kind::Apdu);
    }
    Reply reply;
    // The number alone is enough here, as context tags were refused above. A Boolean has no
    // content octets to skip, and its length field may only be 0 or 1.
    const bool boolean = tag.number == static_cast<std::uint8_t>(AppTag::Boolean);
    if (tag.number == static_cast<std::uint8_t>(AppTag::Real)) {
        std::uint32_t bits = 0;
        if (tag.length != 4 || !reader.readBigEndian(4, bits)) {
            return undecodable(DatagramFault::Kind::Apdu);
        }
        std::memcpy(&reply.value, &bits, sizeof reply.value);
        reply.status = ReplyStatus::Value;
    } else if ((boolean && tag.length > 1) || (!boolean && !reader.skip(tag.length))) {
        return undecodable(DatagramFault::Kind::Apdu);
    } else {
        // The content was skipped by its length, not decoded; the closing tag check below shows
        // whether that length led to the right place.
        reply.status = ReplyStatus::OtherType;
        reply.failure.kind = ReadOutcome::Kind::Type;
        reply.failure.applicationTag = tag.number;
    }
    // Discards even a good REAL when something follows it. An array returned whole has several
    // values before the closing tag and so ends here.
    if (!reader.expectByte(kClosingValueTag) || !reader.atEnd()) {
        return undecodable(DatagramFault::Kind::Apdu);
    }
    return reply;
}

// Body of the ReadProperty-ACK after the invoke id.
Reply decodeAck(ByteReader& reader, const ReadPropertyRequest& request)
{
    std::uint8_t service = 0;
    if (!reader.readByte(service)) {
        return undecodable(DatagramFault::Kind::Apdu);
    }
    if (service != kReadPropertyService) {
        return undecodable(DatagramFault::Kind::Service, service);
    }
    if (!echoesRequest(reader, request)) {
        return undecodable(DatagramFault::Kind::Echo);
    }
    return decodeValue(reader);
}

// The APDU after its type and invoke id. Flags other than Abort's server bit
// are zero in the replies taken; a segmented ACK is a reply of its own kind,
// since the request accepts no segmentation.
Reply decodeApdu(std::uint8_t header, ByteReader& reader, const ReadPropertyRequest& request)
{
    // Compares the whole octet, so an acknowledgement with any flag set does not reach decodeAck.
    if (header == kComplexAck) {
        return decodeAck(reader, request);
    }
    if ((header & kPduTypeMask) == kComplexAck && (header & kSegmentedMessage) != 0) {
        Reply reply;
        reply.status = ReplyStatus::Segmented;
        reply.failure.kind = ReadOutcome::Kind::Segmented;
        return reply;
    }
    const ServiceFailure failure =
        decodeServiceFailure(header, reader, kReadPropertyService, EnumeratedForm::Short);
    // A kind of None means that no failure could be read from this APDU, so it is neither an
    // acknowledgement nor a failure.
    if (failure.outcome.kind == ReadOutcome::Kind::None) {
        return undecodable(DatagramFault::Kind::Apdu);
    }
    Reply reply;
    reply.status = ReplyStatus::Failed;
    reply.failure = failure.outcome;
    return reply;
}

}  // namespace

RequestDatagram encodeReadPropertyDatagram(const ReadPropertyRequest& request)
{
    // Both limits keep the packed identifier intact. A type of 1024 shifted left by 22 would leave
    // the 32-bit word entirely and name type 0.
    if (request.objectType > kMaxObjectType) {
        throw std::invalid_argument("BACnet object type above 1023");
    }
    if (request.instance > kMaxInstance) {
        throw std::invalid_argument("BACnet object instance above 4194303");
    }
    RequestDatagram datagram;
    Writer out{datagram};
    for (const std::uint8_t byte :
         {kBvlcType, kBvlcOriginalUnicast, std::uint8_t{0}, std::uint8_t{0},  // length set below
          kNpduVersion, kNpduExpectingReply, kConfirmedRequest, kMaxApduAccepted, request.invokeId,
          kReadPropertyService, kObjectIdentifierTag}) {
        out.put(byte);
    }
    out.putBigEndian(objectIdentifier(request), 4);
    out.putContextUnsigned(1, request.property);
    // kArrayAll stands for no index, so the tag is left out, and echoesRequest then expects a
    // reply without one.
    if (request.arrayIndex != kArrayAll) {
        out.putContextUnsigned(2, request.arrayIndex);
    }
    // The BVLC length counts the whole datagram, its own header included, so it is known only now.
    // With a one-octet property and no index it is 11 + 4 + 2 = 17, stored as 0x00 0x11.
    datagram.bytes[2] = static_cast<std::uint8_t>(datagram.size >> 8);
    datagram.bytes[3] = static_cast<std::uint8_t>(datagram.size);
    return datagram;
}

std::vector<std::uint8_t> encodeReadProperty(const ReadPropertyRequest& request)
{
    const RequestDatagram datagram = encodeReadPropertyDatagram(request);
    return {datagram.bytes.begin(), datagram.bytes.begin() + datagram.size};
}

Reply decodeReply(const std::uint8_t* data, std::size_t length, const ReadPropertyRequest& request)
{
    ReplyApdu apdu;
    Reply notOurs;
    // unwrapReply writes its fault straight into `notOurs`, which is therefore ready to return.
    if (!unwrapReply(data, length, request.invokeId, apdu, notOurs.fault)) {
        return notOurs;
    }
    return decodeApdu(apdu.pduType, apdu.body, request);
}

// The second NPDU octet is 0 because, unlike a request, an abort expects no reply. Nothing here
// varies in size, so the length is a constant that must change along with the list.
RequestDatagram encodeAbortDatagram(std::uint8_t invokeId, std::uint8_t reason)
{
    RequestDatagram datagram;
    Writer out{datagram};
    for (const std::uint8_t byte :
         {kBvlcType, kBvlcOriginalUnicast, std::uint8_t{0}, std::uint8_t{kAbortDatagramLength},
          kNpduVersion, std::uint8_t{0}, kAbortPdu, invokeId, reason}) {
        out.put(byte);
    }
    return datagram;
}

}  // namespace bacnet

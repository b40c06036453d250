#include "zozhost/bacnet/codec.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "zozhost/bacnet/byte_reader.h"
#include "zozhost/bacnet/npdu.h"

namespace bacnet {
namespace {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "REAL values are carried as IEEE-754 single precision");

// BVLC and NPDU of the request
constexpr std::uint8_t kBvlcType = 0x81;
constexpr std::uint8_t kNpduVersion = 0x01;
constexpr std::uint8_t kExpectingReply = 0x04;

// APDU
constexpr std::uint8_t kConfirmedRequest = 0x00;
constexpr std::uint8_t kComplexAck = 0x30;
// Up to 1476 octets, no segmented reply accepted.
constexpr std::uint8_t kMaxApduAccepted = 0x05;
constexpr std::uint8_t kReadPropertyService = 12;

// Tags
constexpr std::uint8_t kContextClass = 0x08;
constexpr std::uint8_t kObjectIdentifierTag = 0x0C;  // context 0, length 4
constexpr std::uint8_t kOpeningValueTag = 0x3E;      // context 3, opening
constexpr std::uint8_t kClosingValueTag = 0x3F;      // context 3, closing
constexpr std::uint8_t kBooleanTagNumber = 1;
constexpr std::uint8_t kExtendedTagNumber = 15;  // the tag number follows in one octet
constexpr std::uint8_t kExtendedLength = 5;      // the length follows the tag
constexpr std::uint8_t kTwoOctetLength = 254;
constexpr std::uint8_t kFourOctetLength = 255;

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

    void put(std::uint8_t byte) { out.bytes[out.size++] = byte; }
    void putBigEndian(std::uint32_t value, std::size_t count)
    {
        for (std::size_t i = count; i-- > 0;) {
            put(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void putContextUnsigned(std::uint8_t tagNumber, std::uint32_t value)
    {
        const std::size_t length = minimalLength(value);
        put(static_cast<std::uint8_t>(unsigned{tagNumber} << 4 | kContextClass |
                                      static_cast<unsigned>(length)));
        putBigEndian(value, length);
    }
};

std::uint32_t objectIdentifier(const ReadPropertyRequest& request)
{
    return static_cast<std::uint32_t>(request.objectType) << 22 | request.instance;
}

// Reads a primitive tag of the given number and class with a length of 1 to 4
// and the unsigned value after it.
bool readTagged(ByteReader& reader, std::uint8_t tagNumber, bool context, std::uint32_t& value)
{
    std::uint8_t tag = 0;
    if (!reader.peekByte(tag) || tag >> 4 != tagNumber || ((tag & kContextClass) != 0) != context) {
        return false;
    }
    const std::size_t length = tag & 0x07;
    return length >= 1 && length <= 4 && reader.skip(1) && reader.readBigEndian(length, value);
}

bool expectContextValue(ByteReader& reader, std::uint8_t tagNumber, std::uint32_t expected)
{
    std::uint32_t value = 0;
    return readTagged(reader, tagNumber, true, value) && value == expected;
}

// An object identifier is always four octets: context tag 0, length 4.
bool expectObjectIdentifier(ByteReader& reader, std::uint32_t expected)
{
    std::uint32_t value = 0;
    return reader.expectByte(kObjectIdentifierTag) && reader.readBigEndian(4, value) &&
           value == expected;
}

// The array index must be present exactly when the request has one.
bool expectArrayIndex(ByteReader& reader, std::uint32_t expected)
{
    std::uint8_t tag = 0;
    const bool present = reader.peekByte(tag) && tag >> 4 == 2 && (tag & kContextClass);
    if (!present) {
        return expected == kArrayAll;
    }
    return expected != kArrayAll && expectContextValue(reader, 2, expected);
}

// Length of an application-tagged primitive value: the tag's own three bits,
// or the extended length octets after it (5: one octet, then 254: two, 255:
// four). False for an opening or closing tag (6, 7).
bool readValueLength(ByteReader& reader, std::uint8_t tag, std::uint32_t& length)
{
    length = tag & 0x07;
    if (length < kExtendedLength) {
        return true;
    }
    if (length > kExtendedLength) {
        return false;
    }
    std::uint8_t first = 0;
    if (!reader.readByte(first)) {
        return false;
    }
    if (first == kTwoOctetLength) {
        return reader.readBigEndian(2, length);
    }
    if (first == kFourOctetLength) {
        return reader.readBigEndian(4, length);
    }
    length = first;
    return true;
}

// The property value: one application-tagged primitive value between the
// opening and closing tags of context 3, and nothing after them. A REAL is
// returned as Value, any other type as OtherType with its tag number.
Reply decodeValue(ByteReader& reader)
{
    std::uint8_t tag = 0;
    if (!reader.expectByte(kOpeningValueTag) || !reader.readByte(tag) || (tag & kContextClass)) {
        return {};
    }
    std::uint32_t tagNumber = tag >> 4;
    std::uint8_t extended = 0;
    if (tagNumber == kExtendedTagNumber) {
        if (!reader.readByte(extended)) {
            return {};
        }
        tagNumber = extended;
    }
    std::uint32_t length = 0;
    if (tagNumber == kBooleanTagNumber) {
        if ((tag & 0x07) > 1) {  // a Boolean carries its value in the tag
            return {};
        }
    } else if (!readValueLength(reader, tag, length)) {
        return {};
    }
    Reply reply;
    if (tagNumber == kRealApplicationTag) {
        std::uint32_t bits = 0;
        if (length != 4 || !reader.readBigEndian(4, bits)) {
            return {};
        }
        std::memcpy(&reply.value, &bits, sizeof reply.value);
        reply.status = ReplyStatus::Value;
    } else {
        if (!reader.skip(length)) {
            return {};
        }
        reply.status = ReplyStatus::OtherType;
        reply.applicationTag = tagNumber;
    }
    if (!reader.expectByte(kClosingValueTag) || !reader.atEnd()) {
        return {};
    }
    return reply;
}

// Body of the ReadProperty-ACK after the invoke id.
Reply decodeAck(ByteReader& reader, const ReadPropertyRequest& request)
{
    if (reader.expectByte(kReadPropertyService) &&
        expectObjectIdentifier(reader, objectIdentifier(request)) &&
        expectContextValue(reader, 1, request.property) &&
        expectArrayIndex(reader, request.arrayIndex)) {
        return decodeValue(reader);
    }
    return {};
}

// The APDU after its type and invoke id.
Reply decodeApdu(std::uint8_t header, ByteReader& reader, const ReadPropertyRequest& request)
{
    // Flags other than Abort's server bit are zero in the replies accepted:
    // a segmented ACK is not for us, since we never accept segmentation.
    if (header == kComplexAck) {
        return decodeAck(reader, request);
    }
    const ServiceFailure failure =
        decodeServiceFailure(header, reader, kReadPropertyService, EnumeratedForm::Short);
    if (failure.pdu == FailurePdu::None) {
        return {};
    }
    Reply reply;
    reply.status = ReplyStatus::Failed;
    reply.pdu = failure.pdu;
    reply.errorClass = failure.errorClass;
    reply.errorCode = failure.errorCode;
    reply.reason = failure.reason;
    return reply;
}

}  // namespace

RequestDatagram encodeReadPropertyDatagram(const ReadPropertyRequest& request)
{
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
          kNpduVersion, kExpectingReply, kConfirmedRequest, kMaxApduAccepted, request.invokeId,
          kReadPropertyService, kObjectIdentifierTag}) {
        out.put(byte);
    }
    out.putBigEndian(objectIdentifier(request), 4);
    out.putContextUnsigned(1, request.property);
    if (request.arrayIndex != kArrayAll) {
        out.putContextUnsigned(2, request.arrayIndex);
    }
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
    if (!unwrapReply(data, length, request.invokeId, apdu)) {
        return {};
    }
    return decodeApdu(apdu.pduType, apdu.body, request);
}

}  // namespace bacnet

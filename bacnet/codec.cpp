#include "bacnet/codec.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "bacnet/constants.h"
#include "bacnet/npdu.h"

namespace bacnet {
namespace {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "REAL values are carried as IEEE-754 single precision");

constexpr std::uint8_t kObjectIdentifierTag = kReadObjectTag << 4 | kContextClass | 4;
// Four octets of BVLC header, two of NPDU and three of APDU, as encodeAbortDatagram writes them.
// The number also goes into the header's length field.
constexpr std::size_t kAbortDatagramLength = 9;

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
        out.size += writeContextUnsigned(out.bytes.data() + out.size, tagNumber, value);
    }
};

// Packs the type above 22 bits of instance: type 2, instance 7 gives 0x00800007. A larger instance
// would spill into the type, which encodeReadPropertyDatagram rules out before it calls this.
std::uint32_t objectIdentifier(const ReadPropertyRequest& request)
{
    return static_cast<std::uint32_t>(request.objectType) << 22 | request.instance;
}

// The one echo check: object [0], property [1] and the array index [2],
// present exactly when the request has one, as requested; `replied` the
// object the reply names. Apdu when the tags do not decode as these, Echo
// when they name another object, property or index.
DatagramFault::Kind echoesRequest(ByteReader& reader, const ReadPropertyRequest& request,
                                  ObjectId& replied)
{
    using Fault = DatagramFault::Kind;
    std::uint32_t object = 0;
    std::uint32_t property = 0;
    std::uint32_t index = kArrayAll;
    Tag tag;
    if (readTag(reader, tag) != ValueFault::None || !tag.context ||
        tag.kind != Tag::Kind::Primitive || tag.number != kReadObjectTag || tag.length != 4 ||
        !reader.readBigEndian(4, object)) {
        return Fault::Apdu;
    }
    replied = {static_cast<std::uint16_t>(object >> 22), object & kMaxInstance};
    if (!readContextUnsigned(reader, kReadPropertyTag, property)) {
        return Fault::Apdu;
    }
    if (nextIsContextTag(reader, kReadArrayIndexTag) &&
        !readContextUnsigned(reader, kReadArrayIndexTag, index)) {
        return Fault::Apdu;
    }
    const bool echoes = answersObject({request.objectType, request.instance}, replied) &&
                        property == request.property && index == request.arrayIndex;
    return echoes ? Fault::None : Fault::Echo;
}

bool isContext(const Tag& tag, Tag::Kind kind, std::uint8_t number)
{
    return tag.context && tag.kind == kind && tag.number == number;
}

// [3] opening, tags that decode and nest, [3] closing, the end of the APDU;
// `values` and `length` the octets between the two tags.
bool readValueOctets(ByteReader& reader, const std::uint8_t*& values, std::size_t& length)
{
    Tag tag;
    if (readTag(reader, tag) != ValueFault::None ||
        !isContext(tag, Tag::Kind::Opening, kReadValueTag)) {
        return false;
    }
    const std::size_t first = reader.remaining();
    const std::uint8_t* start = reader.position();
    std::size_t depth = 0;
    for (;;) {
        const std::size_t before = reader.remaining();
        if (readTag(reader, tag) != ValueFault::None) {
            return false;
        }
        if (tag.kind == Tag::Kind::Opening) {
            ++depth;
        } else if (tag.kind == Tag::Kind::Closing) {
            if (depth == 0) {
                if (!isContext(tag, Tag::Kind::Closing, kReadValueTag)) {
                    return false;
                }
                values = start;
                length = first - before;
                return reader.atEnd();
            }
            --depth;
        } else if (tag.context || tag.number != static_cast<std::uint8_t>(AppTag::Boolean)) {
            reader.skip(tag.length);  // readTag checked that the content is there
        }
    }
}

// The body of a Complex-ACK after its invoke id, into `view` (kind Values,
// or the fault that makes it no reply). The results go out through
// parameters, here and below: this runs on the receiving thread's stack
// beside the datagram's buffer, where copies of results would cost pages.
void decodeAck(ByteReader& reader, const ReadPropertyRequest& request, ReplyView& view)
{
    std::uint8_t service = 0;
    if (!reader.readByte(service)) {
        view.fault = {DatagramFault::Kind::Apdu, 0, 0};
        return;
    }
    if (service != kReadPropertyService) {
        view.fault = {DatagramFault::Kind::Service, service, 0};
        return;
    }
    if (const DatagramFault::Kind fault = echoesRequest(reader, request, view.object);
        fault != DatagramFault::Kind::None) {
        view.fault = {fault, 0, 0};
        return;
    }
    if (!readValueOctets(reader, view.values, view.valuesLength)) {
        view.fault = {DatagramFault::Kind::Apdu, 0, 0};
        return;
    }
    view.kind = ReplyKind::Values;
}

ReplyKind failureKind(ReadOutcome::Kind kind)
{
    switch (kind) {
    case ReadOutcome::Kind::Error:
        return ReplyKind::Error;
    case ReadOutcome::Kind::Reject:
        return ReplyKind::Reject;
    case ReadOutcome::Kind::Abort:
        return ReplyKind::Abort;
    default:
        return ReplyKind::NotForUs;
    }
}

// The octets in [3] as the driver's one REAL, or one value of another type;
// NotForUs (fault Apdu) for anything else.
void readReal(const ReplyView& view, Reply& reply)
{
    ByteReader reader(view.values, view.valuesLength);
    Tag tag;
    bool decoded = readTag(reader, tag) == ValueFault::None && !tag.context &&
                   tag.kind == Tag::Kind::Primitive;
    if (decoded && tag.number == static_cast<std::uint8_t>(AppTag::Real)) {
        std::uint32_t bits = 0;
        decoded = tag.length == 4 && reader.readBigEndian(4, bits);
        std::memcpy(&reply.value, &bits, sizeof reply.value);
    } else if (decoded) {
        const bool boolean = tag.number == static_cast<std::uint8_t>(AppTag::Boolean);
        decoded = boolean ? tag.length <= 1 : reader.skip(tag.length);
        reply.failure.kind = ReadOutcome::Kind::Type;
        reply.failure.applicationTag = tag.number;
    }
    if (!decoded || !reader.atEnd()) {
        reply.failure = {};
        reply.fault = {DatagramFault::Kind::Apdu, 0, 0};
        return;
    }
    reply.kind = ReplyKind::Values;
}

}  // namespace

bool answersObject(const ObjectId& requested, const ObjectId& answered)
{
    if (requested.type == kDeviceObjectType && requested.instance == kWildcardDevice) {
        return answered.type == kDeviceObjectType;
    }
    return requested.type == answered.type && requested.instance == answered.instance;
}

ReplyView decodeReplyView(const std::uint8_t* data, std::size_t length,
                          const ReadPropertyRequest& request)
{
    ReplyApdu apdu;
    ReplyView view;
    if (!unwrapReply(data, length, request.invokeId, apdu, view.fault)) {
        return view;
    }
    ByteReader& reader = apdu.body;
    if (apdu.pduType == kComplexAck) {
        decodeAck(reader, request, view);
        return view;
    }
    // Flags other than Abort's server bit are zero in the replies taken; a
    // segmented ACK is a reply of its own kind, since the request accepts
    // no segmentation.
    if ((apdu.pduType & kPduTypeMask) == kComplexAck && (apdu.pduType & kSegmentedMessage) != 0) {
        view.kind = ReplyKind::Segmented;
        return view;
    }
    view.failure = decodeServiceFailure(apdu.pduType, reader, kReadPropertyService);
    view.kind = failureKind(view.failure.outcome.kind);
    if (view.kind == ReplyKind::NotForUs) {
        view.fault = {DatagramFault::Kind::Apdu, 0, 0};
    }
    return view;
}

Reply decodeReply(const std::uint8_t* data, std::size_t length, const ReadPropertyRequest& request)
{
    const ReplyView view = decodeReplyView(data, length, request);
    Reply reply;
    switch (view.kind) {
    case ReplyKind::Values:
        readReal(view, reply);
        break;
    case ReplyKind::NotForUs:
        reply.fault = view.fault;
        break;
    default:
        reply.kind = view.kind;
        reply.failure = view.failure.outcome;
        if (view.kind == ReplyKind::Segmented) {
            reply.failure.kind = ReadOutcome::Kind::Segmented;
        }
        break;
    }
    return reply;
}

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
          kNpduVersion, kNpduExpectingReply, kConfirmedRequest, kMaxApduAccepted, request.invokeId,
          kReadPropertyService, kObjectIdentifierTag}) {
        out.put(byte);
    }
    out.putBigEndian(objectIdentifier(request), 4);
    out.putContextUnsigned(kReadPropertyTag, request.property);
    if (request.arrayIndex != kArrayAll) {
        out.putContextUnsigned(kReadArrayIndexTag, request.arrayIndex);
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

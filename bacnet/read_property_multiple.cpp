#include "bacnet/read_property_multiple.h"

#include <stdexcept>

#include "bacnet/byte_reader.h"
#include "bacnet/constants.h"
#include "bacnet/npdu.h"
#include "bacnet/service_failure.h"

namespace bacnet {
namespace {

void appendContextObject(std::vector<std::uint8_t>& out, std::uint8_t number, const ObjectId& id)
{
    // Ten bits of type above 22 bits of instance: device 1, of type 8, becomes 0x02000001. A
    // larger instance would spill into the type, so checkAccess has to come first.
    const std::uint32_t raw = std::uint32_t{id.type} << 22 | id.instance;
    out.push_back(static_cast<std::uint8_t>(unsigned{number} << 4 | kContextClass | 4u));
    // Writes the most significant octet first. The decrement inside the condition gives 3, 2, 1, 0
    // and ends without the unsigned counter going below zero in the body.
    for (unsigned i = 4; i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
    }
}

void appendTag(std::vector<std::uint8_t>& out, std::uint8_t number, std::uint8_t kind)
{
    out.push_back(static_cast<std::uint8_t>(unsigned{number} << 4 | kContextClass | kind));
}

// Throws before anything of this access is encoded. An empty reference list is refused too, so
// each list tag pair written has content.
void checkAccess(const ReadAccess& access)
{
    if (access.object.type > kMaxObjectType || access.object.instance > kMaxInstance) {
        throw std::invalid_argument("object identifier out of range");
    }
    if (access.properties.empty()) {
        throw std::invalid_argument("read access without property references");
    }
    for (const PropertyReference& reference : access.properties) {
        if (reference.property > kMaxPropertyIdentifier) {
            throw std::invalid_argument("property identifier above 4194303");
        }
    }
}

// These three ask for a set of properties, so one reference can bring many results and the answer
// cannot be matched reference by reference.
bool isGroup(std::uint32_t property)
{
    return property == kPropertyAll || property == kPropertyRequired ||
           property == kPropertyOptional;
}

// Decoding state: the APDU reader and, on a fault, where it was found.
struct Cursor {
    ByteReader reader;
    // The length of the whole APDU, not of what the reader had left at the start.
    std::size_t length;
    AckFault fault = AckFault::None;
    std::size_t faultOffset = 0;

    // Counts from the first octet of the APDU. In a 20-octet APDU with 17 left the offset is 3,
    // the place right after the service choice.
    std::size_t offset() const { return length - reader.remaining(); }
    // Records the reader's present position, so a caller that has already read past the offending
    // tag must put the reader back first. The false lets callers write `return cursor.fail(...)`.
    bool fail(AckFault what)
    {
        fault = what;
        faultOffset = offset();
        return false;
    }
};

// The next tag, without moving; false when it does not decode.
bool peekTag(const ByteReader& reader, Tag& tag)
{
    // Works on a copy of the reader. decodeTag's result tests true on a fault, hence the negation.
    ByteReader ahead = reader;
    return !decodeTag(ahead, tag);
}

bool isContextTag(const Tag& tag, std::uint8_t number, Tag::Kind kind)
{
    return tag.context && tag.number == number && tag.kind == kind;
}

// Consumes the tag at the reader when it is context `number` of `kind`.
bool takeTag(ByteReader& reader, std::uint8_t number, Tag::Kind kind)
{
    // The copy replaces the reader only on a match. After false the same tag can be tried against
    // another number or kind.
    ByteReader ahead = reader;
    Tag tag;
    if (decodeTag(ahead, tag) || !isContextTag(tag, number, kind)) {
        return false;
    }
    reader = ahead;
    return true;
}

// readContextUnsigned, consuming the tag only when it is one.
bool takeContextUnsigned(ByteReader& reader, std::uint8_t number, std::uint32_t& value)
{
    ByteReader ahead = reader;
    if (!readContextUnsigned(ahead, number, value)) {
        return false;
    }
    reader = ahead;
    return true;
}

// The fault of a tag that should have come next: the APDU's end inside an
// opening tag, a tag that does not decode, or `otherwise`.
AckFault faultAt(const ByteReader& reader, AckFault otherwise)
{
    Tag tag;
    // Tested first, since decoding at the end would fail as well and hide the missing closing tag
    // behind BadTag.
    if (reader.atEnd()) {
        return AckFault::Unclosed;
    }
    return peekTag(reader, tag) ? otherwise : AckFault::BadTag;
}

// Skips tags up to and with the [4] closing tag that ends a result's
// values, keeping opening and closing tags paired on the way.
bool skipToValuesEnd(Cursor& cursor)
{
    // Numbers of the tags opened since, innermost last. The [4] itself was consumed by the caller
    // and is not in here, so an empty stack means that a closing [4] is due.
    std::vector<std::uint8_t> open;
    for (;;) {
        if (cursor.reader.atEnd()) {
            return cursor.fail(AckFault::Unclosed);
        }
        const ByteReader start = cursor.reader;
        Tag tag;
        if (decodeTag(cursor.reader, tag)) {
            return cursor.fail(AckFault::BadTag);
        }
        if (tag.kind == Tag::Kind::Opening) {
            if (!tag.context) {
                // Going back makes the recorded offset point at the tag itself and not behind it.
                cursor.reader = start;
                return cursor.fail(AckFault::BadTag);
            }
            open.push_back(tag.number);
        } else if (tag.kind == Tag::Kind::Closing) {
            // After an inner opening [0] the stack holds 0, so only a closing [0] is accepted.
            // That empties the stack, and the next closing tag must be [4] and ends the skip.
            const std::uint8_t expected = open.empty() ? kResultValueTag : open.back();
            if (!tag.context || tag.number != expected) {
                cursor.reader = start;
                return cursor.fail(AckFault::Unclosed);
            }
            if (open.empty()) {
                return true;
            }
            open.pop_back();
        } else {
            // An application Boolean keeps its value in the tag's length field and has no content
            // octets; skipping by that length would swallow the start of the next tag when it is
            // 1. A context tag does have content.
            const bool noContent =
                !tag.context && tag.number == static_cast<std::uint8_t>(AppTag::Boolean);
            if (!noContent) {
                cursor.reader.skip(tag.length);  // decodeTag checked the length
            }
        }
    }
}

// The values after a [4] opening, and its closing tag. The first value that
// is not a decodable application value makes the result Undecodable; the
// rest is skipped.
bool readValues(Cursor& cursor, PropertyResult& result)
{
    for (;;) {
        Tag tag;
        if (cursor.reader.atEnd()) {
            return cursor.fail(AckFault::Unclosed);
        }
        // End and bad tags are faults of the structure and end the decoding. Only a sound tag
        // whose value cannot be decoded is charged to the single result further down.
        if (!peekTag(cursor.reader, tag)) {
            return cursor.fail(AckFault::BadTag);
        }
        // May match in the first round: an empty list is a success without values.
        if (isContextTag(tag, kResultValueTag, Tag::Kind::Closing)) {
            return takeTag(cursor.reader, kResultValueTag, Tag::Kind::Closing);
        }
        ByteReader ahead = cursor.reader;
        AppValue value;
        ValueError error;
        // decodeAppValue handles application values only, so context and constructed data get
        // their fault here, with the tag number for the message.
        if (tag.context || tag.kind != Tag::Kind::Primitive) {
            error = {ValueFault::ConstructedValue, AppTag::Null, tag.number};
        } else {
            error = decodeAppValue(ahead, value);
        }
        if (error) {
            result.kind = PropertyResult::Kind::Undecodable;
            result.fault = error;
            // Values decoded before the bad one are dropped, so an Undecodable result never shows
            // part of a list. The cursor still stands at the bad value, and the skip from there
            // lets later properties be read.
            result.values.clear();
            return skipToValuesEnd(cursor);
        }
        // Moved only after the value decoded in full.
        cursor.reader = ahead;
        result.values.push_back(std::move(value));
    }
}

// Error class and code after a [5] opening, and its closing tag.
bool readError(Cursor& cursor, PropertyResult& result)
{
    // On failure the cursor stays right behind the [5] opening tag, and that is the offset
    // reported.
    ByteReader ahead = cursor.reader;
    if (!decodeErrorClassAndCode(ahead, result.errorClass, result.errorCode) ||
        !takeTag(ahead, kResultErrorTag, Tag::Kind::Closing)) {
        return cursor.fail(AckFault::BadError);
    }
    cursor.reader = ahead;
    result.kind = PropertyResult::Kind::Error;
    return true;
}

// Reads property, optional index, then values or error. Each step consumes its own tag, so the
// order is fixed by the encoding.
bool readResult(Cursor& cursor, PropertyResult& result)
{
    if (!takeContextUnsigned(cursor.reader, kResultPropertyTag, result.property)) {
        return cursor.fail(faultAt(cursor.reader, AckFault::NoProperty));
    }
    Tag tag;
    // A missing index leaves arrayIndex at its initial value. One that is present but malformed
    // has to fail here, or it would be reported below as a missing result.
    if (peekTag(cursor.reader, tag) && tag.context && tag.number == kResultIndexTag &&
        !takeContextUnsigned(cursor.reader, kResultIndexTag, result.arrayIndex)) {
        return cursor.fail(AckFault::BadArrayIndex);
    }
    if (takeTag(cursor.reader, kResultValueTag, Tag::Kind::Opening)) {
        return readValues(cursor, result);
    }
    if (takeTag(cursor.reader, kResultErrorTag, Tag::Kind::Opening)) {
        return readError(cursor, result);
    }
    return cursor.fail(faultAt(cursor.reader, AckFault::NoResult));
}

// On false, `access` may be filled in part: decodeAck still compares its object unless the fault
// is NoObject.
bool readAccessResult(Cursor& cursor, ReadAccessResult& access)
{
    std::uint32_t raw = 0;
    ByteReader ahead = cursor.reader;
    Tag tag;
    if (decodeTag(ahead, tag) || !isContextTag(tag, kResultObjectTag, Tag::Kind::Primitive) ||
        tag.length != 4 || !ahead.readBigEndian(4, raw)) {
        // Also covers an identifier that is not four octets long. With this fault access.object
        // has not been set, which decodeAck relies on.
        return cursor.fail(AckFault::NoObject);
    }
    cursor.reader = ahead;
    // The reverse of appendContextObject: 0x02000001 gives type 8 and instance 1.
    access.object.type = static_cast<std::uint16_t>(raw >> 22);
    access.object.instance = raw & kMaxInstance;
    if (!takeTag(cursor.reader, kResultListTag, Tag::Kind::Opening)) {
        return cursor.fail(faultAt(cursor.reader, AckFault::NoResultList));
    }
    // Ends at the closing [1]. If the APDU stops before it, readResult finds no property and
    // faultAt reports Unclosed, so the loop cannot run on.
    for (;;) {
        if (takeTag(cursor.reader, kResultListTag, Tag::Kind::Closing)) {
            return true;
        }
        PropertyResult result;
        if (!readResult(cursor, result)) {
            return false;
        }
        access.results.push_back(std::move(result));
    }
}

// Whether the results answer `access`: its object, and for references
// without a group, each reference in order.
bool answers(const ReadAccess& access, const ReadAccessResult& result)
{
    if (!answersObject(access.object, result.object)) {
        return false;
    }
    for (const PropertyReference& reference : access.properties) {
        if (isGroup(reference.property)) {
            return true;
        }
    }
    if (result.results.size() != access.properties.size()) {
        return false;
    }
    for (std::size_t i = 0; i < access.properties.size(); ++i) {
        if (result.results[i].property != access.properties[i].property ||
            result.results[i].arrayIndex != access.properties[i].arrayIndex) {
            return false;
        }
    }
    return true;
}

ReadPropertyMultipleReply decodeAck(ByteReader& reader, std::size_t length,
                                    const ReadPropertyMultipleRequest& request)
{
    Cursor cursor{reader, length};
    std::vector<ReadAccessResult> objects;
    bool decoded = true;
    while (!cursor.reader.atEnd()) {
        ReadAccessResult access;
        decoded = readAccessResult(cursor, access);
        // The objects decoded so far, the last one perhaps in part.
        const std::size_t k = objects.size();
        if (k >= request.accesses.size() ||
            !answersObject(request.accesses[k].object, access.object)) {
            if (decoded || cursor.fault != AckFault::NoObject) {
                return {};
            }
        }
        if (!decoded) {
            break;
        }
        objects.push_back(std::move(access));
    }
    ReadPropertyMultipleReply reply;
    if (!decoded) {
        reply.kind = ReplyKind::Undecodable;
        reply.fault = cursor.fault;
        reply.faultOffset = cursor.faultOffset;
        return reply;
    }
    if (objects.size() != request.accesses.size()) {
        return {};
    }
    for (std::size_t k = 0; k < objects.size(); ++k) {
        if (!answers(request.accesses[k], objects[k])) {
            return {};
        }
    }
    reply.kind = ReplyKind::Values;
    reply.objects = std::move(objects);
    return reply;
}

}  // namespace

std::vector<std::uint8_t> encodeReadPropertyMultiple(const ReadPropertyMultipleRequest& request)
{
    if (request.accesses.empty()) {
        throw std::invalid_argument("ReadPropertyMultiple without a read access");
    }
    std::vector<std::uint8_t> apdu = {kConfirmedRequest, kMaxApduAccepted, request.invokeId,
                                      kReadPropertyMultipleService};
    for (const ReadAccess& access : request.accesses) {
        checkAccess(access);
        appendContextObject(apdu, kAccessObjectTag, access.object);
        appendTag(apdu, kReferenceListTag, kOpeningTag);
        for (const PropertyReference& reference : access.properties) {
            appendContextUnsigned(apdu, kReferencePropertyTag, reference.property);
            if (reference.arrayIndex != kArrayAll) {
                appendContextUnsigned(apdu, kReferenceIndexTag, reference.arrayIndex);
            }
        }
        appendTag(apdu, kReferenceListTag, kClosingTag);
        if (apdu.size() > kMaxApduLength) {
            throw std::invalid_argument("ReadPropertyMultiple request above 1476 octets");
        }
    }
    return wrapUnicast(apdu, true);
}

ReadPropertyMultipleReply
decodeReadPropertyMultipleReply(const std::uint8_t* data, std::size_t length,
                                const ReadPropertyMultipleRequest& request)
{
    ReplyApdu apdu;
    if (!unwrapReply(data, length, request.invokeId, apdu)) {
        return {};
    }
    ByteReader& reader = apdu.body;
    if ((apdu.pduType & kPduTypeMask) == kComplexAck && (apdu.pduType & kSegmentedMessage)) {
        ReadPropertyMultipleReply segmented;
        segmented.kind = ReplyKind::Segmented;
        return segmented;
    }
    if (apdu.pduType != kComplexAck) {
        return failedReply<ReadPropertyMultipleReply>(
            decodeServiceFailure(apdu.pduType, reader, kReadPropertyMultipleService));
    }
    if (reader.expectByte(kReadPropertyMultipleService)) {
        return decodeAck(reader, apdu.apduLength, request);
    }
    return {};
}

std::string describe(AckFault fault)
{
    switch (fault) {
    case AckFault::None:
        return "no fault";
    case AckFault::BadTag:
        return "a tag that does not decode";
    case AckFault::NoObject:
        return "no [0] object identifier";
    case AckFault::NoResultList:
        return "no [1] opening tag of the results";
    case AckFault::NoProperty:
        return "no [2] property identifier";
    case AckFault::BadArrayIndex:
        return "a [3] array index that is not 1 to 4 octets";
    case AckFault::NoResult:
        return "neither [4] values nor [5] error";
    case AckFault::BadError:
        return "a [5] error that is not two Enumerated values";
    case AckFault::Unclosed:
        return "an opening tag without its closing tag";
    }
    // Only a value outside the enumerators gets here.
    return "unknown fault";
}

// Empty for both Values and NotForUs, so the text alone does not tell success from a foreign
// datagram; the kind does.
std::string describe(const ReadPropertyMultipleReply& reply)
{
    switch (reply.kind) {
    case ReplyKind::Undecodable:
        return "reply not decodable: " + describe(reply.fault) + " at octet " +
               std::to_string(reply.faultOffset);
    case ReplyKind::NotForUs:
    case ReplyKind::Values:
        return "";
    // The remaining kinds become a ReadOutcome and so use the same words as other reads.
    default:
        return describe(outcomeOf(reply));
    }
}

std::string describe(const PropertyResult& result)
{
    switch (result.kind) {
    case PropertyResult::Kind::Error: {
        // Goes through a ReadOutcome to share its wording: class 2 with code 32 gives "Error
        // property/unknown-property".
        ReadOutcome error;
        error.kind = ReadOutcome::Kind::Error;
        error.errorClass = result.errorClass;
        error.errorCode = result.errorCode;
        return describe(error);
    }
    case PropertyResult::Kind::Undecodable:
        return "not decodable: " + describe(result.fault);
    case PropertyResult::Kind::Values:
        break;
    }
    return "";
}

// Returns the first match, or null when there is none. The pointer leads into access.results and
// is valid only while that vector exists unchanged.
const PropertyResult* findResult(const ReadAccessResult& access, std::uint32_t property,
                                 std::uint32_t arrayIndex)
{
    for (const PropertyResult& result : access.results) {
        if (result.property == property && result.arrayIndex == arrayIndex) {
            return &result;
        }
    }
    return nullptr;
}

}  // namespace bacnet

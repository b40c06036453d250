// libFuzzer target: the ReadPropertyMultiple acknowledgement decoder must
// stay inside its input, give the same answer for a copy, answer only the
// request it was given, and agree with the ReadProperty reply decoder on
// what both can see. The input also drives the request encoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bacnet/npdu.h"
#include "bacnet/read_property_multiple.h"
#include "bacnet/read_property_reply.h"
#include "bacnet/who_is.h"

namespace {

using namespace bacnet;

// Invoke id 7 for all: explicit references of the Device object and an
// analog input (what the simulator's first seed answers), a group, and the
// wildcard Device instance.
const ReadPropertyMultipleRequest kExplicit{
    7,
    {{{8, 1001}, {{77, kArrayAll}, {76, 0}, {76, 2}}},
     {{0, 22220}, {{117, kArrayAll}, {81, kArrayAll}, {85, kArrayAll}}}}};
// The first objects are Device 1001 in kExplicit, analog input 22220 here and any Device in
// kWildcard. That is why the exclusion checks pair kGroup with each of the others, but not those
// two with each other: both may accept a Device as first object.
const ReadPropertyMultipleRequest kGroup{7, {{{0, 22220}, {{kPropertyAll, kArrayAll}}}}};
const ReadPropertyMultipleRequest kWildcard{
    7, {{{kDeviceObjectType, kWildcardDevice}, {{kPropertyRequired, kArrayAll}}}}};
// Shares invoke id 7 with the requests above. A Reject or an Abort is matched by invoke id, so the
// same datagram can answer this request too.
const ReadPropertyRequest kReadProperty{7, 0, 22220, 85, kArrayAll};

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Floating-point members are compared by their bits, so that a NaN equals its copy and 0.0 differs
// from -0.0.
bool sameValue(const AppValue& a, const AppValue& b)
{
    return a.tag == b.tag && a.boolean == b.boolean && a.unsignedValue == b.unsignedValue &&
           a.signedValue == b.signedValue && a.text == b.text && a.bits == b.bits &&
           a.octets == b.octets && a.object.type == b.object.type &&
           a.object.instance == b.object.instance &&
           std::memcmp(&a.real, &b.real, sizeof a.real) == 0 &&
           std::memcmp(&a.doubleValue, &b.doubleValue, sizeof a.doubleValue) == 0;
}

// The value counts are compared before the loop, which would otherwise index past the end of the
// shorter list.
bool sameResult(const PropertyResult& a, const PropertyResult& b)
{
    if (a.property != b.property || a.arrayIndex != b.arrayIndex || a.kind != b.kind ||
        a.errorClass != b.errorClass || a.errorCode != b.errorCode ||
        a.fault.fault != b.fault.fault || a.values.size() != b.values.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (!sameValue(a.values[i], b.values[i])) {
            return false;
        }
    }
    return true;
}

// Covers the fault and its offset as well as the contents, so a copy must fail in the same way and
// at the same place. Object and result counts are compared before anything is indexed.
bool sameReply(const ReadPropertyMultipleReply& a, const ReadPropertyMultipleReply& b)
{
    if (a.kind != b.kind || a.fault != b.fault || a.faultOffset != b.faultOffset ||
        a.errorClass != b.errorClass || a.errorCode != b.errorCode || a.reason != b.reason ||
        a.fromServer != b.fromServer || a.objects.size() != b.objects.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.objects.size(); ++k) {
        const ReadAccessResult& x = a.objects[k];
        const ReadAccessResult& y = b.objects[k];
        if (x.object.type != y.object.type || x.object.instance != y.object.instance ||
            x.results.size() != y.results.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x.results.size(); ++i) {
            if (!sameResult(x.results[i], y.results[i])) {
                return false;
            }
        }
    }
    return true;
}

// A group reference stands for however many properties the device has, so neither the number nor
// the order of its results can be told from the request.
bool isGroup(std::uint32_t property)
{
    return property == kPropertyAll || property == kPropertyRequired ||
           property == kPropertyOptional;
}

// What a Values reply must be for `request`.
void checkAnswers(const ReadPropertyMultipleReply& reply,
                  const ReadPropertyMultipleRequest& request, std::size_t size)
{
    // Must come first: the loop uses the reply's index k on request.accesses, which is in range
    // only when the counts are equal.
    require(reply.objects.size() == request.accesses.size());
    for (std::size_t k = 0; k < reply.objects.size(); ++k) {
        const ReadAccess& access = request.accesses[k];
        const ReadAccessResult& result = reply.objects[k];
        require(result.object.type == access.object.type);
        // A device addressed by the wildcard answers with its own instance, so any instance is
        // accepted there. The object type must match even then.
        require(access.object.instance == kWildcardDevice ||
                result.object.instance == access.object.instance);
        bool group = false;
        for (const PropertyReference& reference : access.properties) {
            group = group || isGroup(reference.property);
        }
        // One group reference frees the whole access from the position check, because its unknown
        // number of results shifts those that follow. Without one, result i answers reference i,
        // index included.
        if (!group) {
            require(result.results.size() == access.properties.size());
            for (std::size_t i = 0; i < result.results.size(); ++i) {
                require(result.results[i].property == access.properties[i].property);
                require(result.results[i].arrayIndex == access.properties[i].arrayIndex);
            }
        }
        for (const PropertyResult& property : result.results) {
            // The rule that ties Undecodable to a fault holds for each property on its own, so one
            // property may fail inside a reply whose kind is Values.
            require((property.kind == PropertyResult::Kind::Undecodable) ==
                    static_cast<bool>(property.fault));
            require(property.kind == PropertyResult::Kind::Values || property.values.empty());
            require(property.values.size() <= size);
            for (const AppValue& value : property.values) {
                require(value.text.size() <= 2 * size && value.bits.size() <= 8 * size);
            }
        }
    }
}

ReadPropertyMultipleReply checkReply(const std::uint8_t* data, std::size_t size,
                                     const ReadPropertyMultipleRequest& request)
{
    const ReadPropertyMultipleReply reply = decodeReadPropertyMultipleReply(data, size, request);
    const std::vector<std::uint8_t> copy(data, data + size);
    require(sameReply(reply, decodeReadPropertyMultipleReply(copy.data(), copy.size(), request)));
    require((reply.kind == ReplyKind::Undecodable) == (reply.fault != AckFault::None));
    require(reply.kind == ReplyKind::Values || reply.objects.empty());
    // The offset may equal size, one past the last octet, which is where a datagram that ends too
    // early is found wanting.
    require(reply.faultOffset <= size);
    if (reply.kind == ReplyKind::Values) {
        checkAnswers(reply, request, size);
    }
    return reply;
}

bool isAck(const ReadPropertyMultipleReply& reply)
{
    return reply.kind == ReplyKind::Values || reply.kind == ReplyKind::Undecodable;
}

// A request from the input: invoke id, then per access 8 octets (type,
// instance, property, index) up to four accesses of one reference or two.
void checkEncoder(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return;
    }
    ReadPropertyMultipleRequest request;
    request.invokeId = data[0];
    bool valid = true;
    // Octets left over after the last full group of 8 are ignored. A size of 17 gives accesses at
    // 1 and 9, while sizes 1 to 8 give none and so an invalid request.
    for (std::size_t at = 1; at + 8 <= size && request.accesses.size() < 4; at += 8) {
        const std::uint8_t* p = data + at;
        ReadAccess access;
        // Keeps 11 bits, one more than an object type has, so that the encoder also meets types it
        // must refuse: 04 00 gives 1024. The 24 bits of the instance below likewise exceed its 22.
        access.object.type = static_cast<std::uint16_t>((p[0] << 8 | p[1]) & 0x7FF);
        access.object.instance = static_cast<std::uint32_t>(p[2] << 16 | p[3] << 8 | p[4]);
        access.properties.push_back({static_cast<std::uint32_t>(p[5] << 8 | p[6]), kArrayAll});
        // 0xFF means a single reference. Any other octet adds a second one with array index 0 to
        // 254, whose property is the high octet of the first.
        if (p[7] != 0xFF) {
            access.properties.push_back({p[5], p[7]});
        }
        // Works out independently of the encoder whether the request is acceptable. Length needs
        // no part in it: four accesses of two references encode to at most 4 + 4 * 14 = 60 octets
        // of APDU.
        valid =
            valid && access.object.type <= kMaxObjectType && access.object.instance <= kMaxInstance;
        request.accesses.push_back(access);
    }
    valid = valid && !request.accesses.empty();
    std::vector<std::uint8_t> datagram;
    try {
        datagram = encodeReadPropertyMultiple(request);
    } catch (const std::invalid_argument&) {
        // Together with the check after the try block this tests both directions: a refusal needs
        // an invalid request, and a datagram needs a valid one.
        require(!valid);
        return;
    }
    require(valid);
    Frame frame;
    require(unwrapApdu(datagram.data(), datagram.size(), frame) && frame.expectingReply);
    // The lower bound must be checked before the next statement, which reads the first four octets
    // of the APDU.
    require(frame.apduLength <= kMaxApduLength && frame.apduLength >= 4);
    // 0x00 is an unsegmented Confirmed-Request, the third octet carries the invoke id, and 14 is
    // the ReadPropertyMultiple service choice.
    require(frame.apdu[0] == 0x00 && frame.apdu[2] == request.invokeId && frame.apdu[3] == 14);
    // A request is never taken for its own reply.
    require(decodeReadPropertyMultipleReply(datagram.data(), datagram.size(), request).kind ==
            ReplyKind::NotForUs);
}

}  // namespace

// The same bytes serve first as a datagram received for each request and at the end as the
// description of a request to encode. A broken rule aborts inside require, so reaching the return
// means that all of them held.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ReadPropertyMultipleReply explicitReply = checkReply(data, size, kExplicit);
    const ReadPropertyMultipleReply group = checkReply(data, size, kGroup);
    const ReadPropertyMultipleReply wildcard = checkReply(data, size, kWildcard);
    // The first access result names one object: one of these requests at most.
    require(!(explicitReply.kind == ReplyKind::Values && group.kind == ReplyKind::Values));
    require(!(group.kind == ReplyKind::Values && wildcard.kind == ReplyKind::Values));
    // Error, Reject and Abort carry no object: the same for every request.
    if (!isAck(explicitReply) && !isAck(group) && !isAck(wildcard)) {
        // If one request saw an ACK, the others may rightly see NotForUs, so the three are
        // compared only when none did.
        require(explicitReply.kind == group.kind && group.kind == wildcard.kind);
        require(explicitReply.reason == group.reason && group.reason == wildcard.reason);
        require(explicitReply.errorClass == group.errorClass &&
                explicitReply.errorCode == group.errorCode);
    }

    // The services differ, so only a Reject or an Abort is both's.
    const ReadPropertyReply single = decodeReadPropertyReply(data, size, kReadProperty);
    // An ACK and an Error both name the service they answer, so the ReadProperty decoder must turn
    // them away even though the invoke id fits.
    if (isAck(group) || group.kind == ReplyKind::Error) {
        require(single.kind == ReplyKind::NotForUs);
    }
    // Reject and Abort name no service, so both decoders must read the same kind, reason and
    // sender from them.
    if (group.kind == ReplyKind::Reject || group.kind == ReplyKind::Abort) {
        require(single.kind == group.kind && single.reason == group.reason &&
                single.fromServer == group.fromServer);
    }

    checkEncoder(data, size);
    return 0;
}

// libFuzzer target: decodeReply must stay inside the datagram and give
// consistent answers for any input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bacnet/codec.h"

namespace {

// Invoke id 7, analog-input 22220, present-value; once without and once with
// an array index, so both branches of the index check are reached.
const bacnet::ReadPropertyRequest kWhole{7, 0, 22220, 85, bacnet::kArrayAll};
const bacnet::ReadPropertyRequest kIndexed{7, 0, 22220, 85, 3};

// BVLC 4 + NPDU 2 + Complex-ACK header 3 + object 5 + property 2 + value 7.
constexpr std::size_t kShortestAck = 23;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The read's REAL: the ACK to the request with no failure.
bool isValue(const bacnet::Reply& reply)
{
    return reply.kind == bacnet::ReplyKind::Values &&
           reply.failure.kind == bacnet::ReadOutcome::Kind::None;
}

bool sameReply(const bacnet::Reply& a, const bacnet::Reply& b)
{
    return a.kind == b.kind && a.failure.kind == b.failure.kind &&
           std::memcmp(&a.value, &b.value, sizeof a.value) == 0;
}

void check(const std::uint8_t* data, std::size_t size, const bacnet::ReadPropertyRequest& request,
           bacnet::Reply& reply)
{
    reply = bacnet::decodeReply(data, size, request);
    const std::vector<std::uint8_t> copy(data, data + size);
    const bacnet::Reply again = bacnet::decodeReply(copy.data(), copy.size(), request);
    if (isValue(reply)) {
        require(sameReply(reply, again));
        require(size >= kShortestAck && data[0] == 0x81);
    } else {
        require(again.kind == reply.kind && again.failure.kind == reply.failure.kind);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    bacnet::Reply whole;
    bacnet::Reply indexed;
    check(data, size, kWhole, whole);
    check(data, size, kIndexed, indexed);
    // The array index is either echoed or absent, never both.
    require(!(isValue(whole) && isValue(indexed)));
    // Error, Reject, Abort and a segment do not depend on the array index.
    using bacnet::ReplyKind;
    for (const ReplyKind kind :
         {ReplyKind::Error, ReplyKind::Reject, ReplyKind::Abort, ReplyKind::Segmented}) {
        require((whole.kind == kind) == (indexed.kind == kind));
    }
    // Only a datagram that is no reply carries a fault, and a fault of its
    // framing does not depend on the request.
    require(whole.kind == ReplyKind::NotForUs || !whole.fault);
    const auto framing = [](const bacnet::Reply& reply) {
        return reply.fault && reply.fault.kind != bacnet::DatagramFault::Kind::Echo &&
               reply.fault.kind != bacnet::DatagramFault::Kind::Apdu;
    };
    require(framing(whole) == framing(indexed));
    return 0;
}

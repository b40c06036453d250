#include "bacnet/exchange.h"

#include <netinet/in.h>

#include "bacnet/codec.h"
#include "bacnet/constants.h"
#include "bacnet/npdu.h"
#include "bacnet/peer_socket.h"

namespace bacnet {
namespace {

// `peer`, once the time-out and retries passed checkTimeoutAndRetries: for
// the member initialiser, so that nothing is opened for a bad time-out.
const std::string& afterTimingCheck(const std::string& peer, int timeoutMs, int retries)
{
    checkTimeoutAndRetries(timeoutMs, retries);
    return peer;
}

}  // namespace

Exchange::Exchange(const std::string& peer, int timeoutMs, int retries,
                   const TransportOptions& options, Refusal refusal)
    : transport_(afterTimingCheck(peer, timeoutMs, retries), options), timeoutMs_(timeoutMs),
      retries_(retries), refusal_(refusal)
{
}

ReadOutcome Exchange::failed(ReadOutcome::Kind kind, std::uint32_t attempts) const
{
    ReadOutcome outcome;
    outcome.kind = kind;
    outcome.attempts = attempts;
    outcome.timeoutMs = static_cast<std::uint32_t>(timeoutMs_);
    if (kind != ReadOutcome::Kind::Timeout && kind != ReadOutcome::Kind::Cancelled) {
        outcome.systemError = transport_.error();
    }
    return outcome;
}

bool Exchange::routerRefuses(const std::uint8_t* data, std::size_t length,
                             ReadOutcome& outcome) const
{
    const Route& route = transport_.route();
    Frame frame;
    DatagramFault fault;
    std::uint8_t messageType = 0;
    std::uint8_t reason = 0;
    if (!route.routed() || !parseDatagram(data, length, frame, fault) ||
        !bacnet::routerRefuses(frame, route.network, messageType, reason)) {
        return false;
    }
    outcome = {};
    outcome.kind = ReadOutcome::Kind::Router;
    outcome.routerMessage = messageType;
    outcome.reason = reason;
    outcome.network = route.network;
    const sockaddr_storage& peer = transport_.peer();
    if (peer.ss_family == AF_INET) {
        const auto& router = reinterpret_cast<const sockaddr_in&>(peer);
        outcome.routerAddress = ntohl(router.sin_addr.s_addr);
        outcome.routerPort = ntohs(router.sin_port);
    }
    return true;
}

ReadOutcome Exchange::taken(std::uint32_t attempts) const
{
    ReadOutcome outcome = router_;
    outcome.attempts = attempts;
    return outcome;
}

ReadOutcome Exchange::timedOut(ReadOutcome::Kind kind, std::uint32_t attempts)
{
    ReadOutcome outcome = failed(kind, attempts);
    outcome.dropped = transport_.droppedSinceClaim();
    transport_.takeDropped().addTo(outcome);
    reflected_.addTo(outcome);
    return outcome;
}

ReadOutcome Exchange::start(const std::uint8_t* data, std::size_t size)
{
    data_ = data;
    size_ = size;
    firstRefused_ = false;
    ReadOutcome::Kind kind = ReadOutcome::Kind::Send;
    switch (transport_.send(data, size, Transport::Sending::Request)) {
    case Transport::Result::Done:
        return {};
    case Transport::Result::Refused:
        if (refusal_ == Refusal::EndsTheAttempt) {
            firstRefused_ = true;
            return {};
        }
        kind = ReadOutcome::Kind::Unreachable;
        break;
    case Transport::Result::Cancelled:
        kind = ReadOutcome::Kind::Cancelled;
        break;
    case Transport::Result::TimedOut:
    case Transport::Result::Failed:
        break;
    }
    transport_.endExchange();
    return failed(kind, 1);
}

void Exchange::refuseSegmented(std::uint8_t invokeId)
{
    const RequestDatagram abort = encodeAbortDatagram(invokeId, kAbortSegmentationNotSupported);
    post(abort.bytes.data(), abort.size);
}

bool Exchange::post(const std::uint8_t* data, std::size_t size)
{
    return transport_.send(data, size, Transport::Sending::Notice) == Transport::Result::Done;
}

Exchange::Outcome Exchange::run(const std::vector<std::uint8_t>& request, const Accept& accept)
{
    return run(request, accept, retries_);
}

Exchange::Outcome Exchange::run(const std::vector<std::uint8_t>& request, const Accept& accept,
                                int retries)
{
    Outcome outcome;
    const auto take = [&](const std::uint8_t* data, std::size_t length) {
        if (!accept(data, length)) {
            return false;
        }
        outcome.reply.assign(data, data + length);
        return true;
    };
    ReadOutcome result = start(request.data(), request.size());
    if (result.kind == ReadOutcome::Kind::None) {
        result = complete(take, retries);
    }
    outcome.failure = result;
    outcome.attempts = static_cast<int>(result.attempts);
    if (!outcome.answered()) {
        outcome.reason = describe(result);
    }
    return outcome;
}

}  // namespace bacnet

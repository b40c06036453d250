#include "bacnet/udp_client.h"

#include <cerrno>
#include <stdexcept>

#include "bacnet/constants.h"
#include "bacnet/peer_socket.h"

namespace bacnet {
namespace {

using Kind = ReadOutcome::Kind;

struct ExchangeEnd {
    Transport& transport;
    ~ExchangeEnd() { transport.endExchange(); }
};

}  // namespace

UdpClient::UdpClient(const std::string& peer, int timeoutMs, int retries,
                     const TransportOptions& options)
    : transport_(checkedPeer(peer, timeoutMs, retries), options), timeoutMs_(timeoutMs),
      retries_(retries)
{
}

int UdpClient::sendReadProperty(std::uint16_t objectType, std::uint32_t instance,
                                std::uint32_t property, std::uint32_t arrayIndex)
{
    pending_ = false;
    failure_ = {};
    request_ = {transport_.claimInvokeId(), objectType, instance, property, arrayIndex};
    try {
        datagram_ = encodeReadPropertyDatagram(request_);
    } catch (const std::invalid_argument&) {
        ReadOutcome outcome;
        outcome.kind = Kind::Send;
        outcome.systemError = EINVAL;
        failWith(outcome);
        transport_.endExchange();
        return 0;
    }
    // Only an exchange that ended without its reply can have left datagrams
    // (a late reply, a duplicate, a refusal) behind. The decoder rejects
    // them anyway; dropping them keeps one from lingering until its invoke
    // id comes round again.
    if (unsettled_) {
        transport_.discardQueued();
        unsettled_ = false;
    }
    const Attempt sent = transmit();
    if (sent == Attempt::Failed) {
        unsettled_ = true;
        transport_.endExchange();
        return 0;
    }
    firstAttempt_ = sent;
    pending_ = true;
    return 1;
}

int UdpClient::receive(float& value)
{
    if (!pending_) {
        fail(Kind::Send);
        return 0;
    }
    pending_ = false;
    unsettled_ = true;
    // However the read ends, its invoke id goes back.
    const ExchangeEnd end{transport_};
    undecodable_ = 0;
    firstFault_ = {};
    std::uint32_t refused = 0;
    for (int attempt = 0; attempt <= retries_; ++attempt) {
        Attempt outcome = attempt == 0 ? firstAttempt_ : transmit();
        if (outcome == Attempt::Sent) {
            outcome = awaitReply(value);
        }
        if (outcome == Attempt::Value) {
            unsettled_ = false;
            return 1;
        }
        if (outcome == Attempt::Failed) {
            return 0;
        }
        refused += outcome == Attempt::Refused ? 1 : 0;
    }
    ReadOutcome outcome;
    outcome.attempts = static_cast<std::uint32_t>(retries_) + 1;
    if (refused == outcome.attempts) {
        outcome.kind = Kind::Unreachable;
        outcome.systemError = transport_.error();
    } else {
        outcome.kind = Kind::Timeout;
        outcome.timeoutMs = static_cast<std::uint32_t>(timeoutMs_);
        outcome.undecodable = undecodable_;
        outcome.firstFault = firstFault_;
        outcome.dropped = transport_.droppedSinceClaim();
    }
    failWith(outcome);
    return 0;
}

UdpClient::Attempt UdpClient::fail(Kind kind)
{
    ReadOutcome outcome;
    outcome.kind = kind;
    return failWith(outcome);
}

UdpClient::Attempt UdpClient::failWith(const ReadOutcome& outcome)
{
    failure_ = outcome;
    failure_.objectType = request_.objectType;
    failure_.instance = request_.instance;
    failure_.property = request_.property;
    return Attempt::Failed;
}

// Sends the pending request: Sent, Refused when the peer refused the last
// datagram (the kernel reports that on this call, and the datagram did not
// go), or Failed.
UdpClient::Attempt UdpClient::transmit()
{
    switch (transport_.send(datagram_.bytes.data(), datagram_.size)) {
    case Transport::Result::Done:
        return Attempt::Sent;
    case Transport::Result::Refused:
        return Attempt::Refused;
    case Transport::Result::Cancelled:
        return fail(Kind::Cancelled);
    case Transport::Result::TimedOut:
    case Transport::Result::Failed:
        break;
    }
    ReadOutcome outcome;
    outcome.kind = Kind::Send;
    outcome.systemError = transport_.error();
    return failWith(outcome);
}

// One attempt: datagrams that are not the reply do not extend the wait;
// cancel() ends it at once.
UdpClient::Attempt UdpClient::awaitReply(float& value)
{
    Attempt taken = Attempt::Unanswered;
    const Transport::Result result =
        transport_.await(timeoutMs_, [&](const std::uint8_t* data, std::size_t length) {
            taken = classify(data, length, value);
            return taken != Attempt::Unanswered;
        });
    switch (result) {
    case Transport::Result::Done:
        return taken;
    case Transport::Result::TimedOut:
        return Attempt::Unanswered;
    case Transport::Result::Refused:
        return Attempt::Refused;
    case Transport::Result::Cancelled:
        return fail(Kind::Cancelled);
    case Transport::Result::Failed:
        break;
    }
    ReadOutcome outcome;
    outcome.kind = Kind::Receive;
    outcome.systemError = transport_.error();
    return failWith(outcome);
}

// What one datagram from the peer means for the read; Unanswered: keep
// waiting.
UdpClient::Attempt UdpClient::classify(const std::uint8_t* data, std::size_t length, float& value)
{
    const Reply reply = decodeReply(data, length, request_);
    switch (reply.status) {
    case ReplyStatus::Value:
        value = reply.value;
        return Attempt::Value;
    case ReplyStatus::OtherType:
    case ReplyStatus::Failed:
        return failWith(reply.failure);
    case ReplyStatus::Segmented:
        return refuseSegmented();
    case ReplyStatus::NotForUs:
        break;
    }
    if (reply.fault && undecodable_++ == 0) {
        firstFault_ = reply.fault;
    }
    return Attempt::Unanswered;
}

// The request accepts no segmented reply: the server is told so with an
// Abort (best effort: the read fails either way), and the read ends now
// instead of waiting out its retries for a reply that cannot come.
UdpClient::Attempt UdpClient::refuseSegmented()
{
    const RequestDatagram abort =
        encodeAbortDatagram(request_.invokeId, kAbortSegmentationNotSupported);
    transport_.send(abort.bytes.data(), abort.size);
    return fail(Kind::Segmented);
}

}  // namespace bacnet

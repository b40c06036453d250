#include "bacnet/udp_client.h"

#include <cerrno>
#include <stdexcept>

#include "bacnet/constants.h"

namespace bacnet {
namespace {

using Kind = ReadOutcome::Kind;

}  // namespace

UdpClient::UdpClient(const std::string& peer, int timeoutMs, int retries,
                     const TransportOptions& options)
    : exchange_(peer, timeoutMs, retries, options, Exchange::Refusal::EndsTheAttempt),
      retries_(retries)
{
}

int UdpClient::sendReadProperty(std::uint16_t objectType, std::uint32_t instance,
                                std::uint32_t property, std::uint32_t arrayIndex)
{
    pending_ = false;
    failure_ = {};
    Transport& transport = exchange_.transport();
    request_ = {transport.claimInvokeId(), objectType, instance, property, arrayIndex};
    try {
        datagram_ = encodeReadPropertyDatagram(request_);
    } catch (const std::invalid_argument&) {
        ReadOutcome outcome;
        outcome.kind = Kind::Send;
        outcome.systemError = EINVAL;
        failWith(outcome);
        transport.endExchange();
        return 0;
    }
    // Only an exchange that ended without its reply can have left datagrams
    // (a late reply, a duplicate, a refusal) behind. The decoder rejects
    // them anyway; dropping them keeps one from lingering until its invoke
    // id comes round again.
    if (unsettled_) {
        transport.discardQueued();
        unsettled_ = false;
    }
    const ReadOutcome started = exchange_.start(datagram_.bytes.data(), datagram_.size);
    if (started.kind != Kind::None) {
        unsettled_ = true;
        failWith(started);
        return 0;
    }
    pending_ = true;
    return 1;
}

int UdpClient::receive(float& value)
{
    if (!pending_) {
        ReadOutcome outcome;
        outcome.kind = Kind::Send;
        failWith(outcome);
        return 0;
    }
    pending_ = false;
    unsettled_ = true;
    undecodable_ = {};
    Taken taken = Taken::No;
    ReadOutcome outcome = exchange_.complete(
        [&](const std::uint8_t* data, std::size_t length) {
            taken = classify(data, length, value);
            return taken != Taken::No;
        },
        retries_);
    if (outcome.kind == Kind::None) {
        unsettled_ = taken != Taken::Value;
        return taken == Taken::Value ? 1 : 0;
    }
    undecodable_.addTo(outcome);
    failWith(outcome);
    return 0;
}

void UdpClient::failWith(const ReadOutcome& outcome)
{
    failure_ = outcome;
    failure_.objectType = request_.objectType;
    failure_.instance = request_.instance;
    failure_.property = request_.property;
}

// What one datagram from the peer means for the read; No: keep waiting.
UdpClient::Taken UdpClient::classify(const std::uint8_t* data, std::size_t length, float& value)
{
    const Reply reply = decodeReply(data, length, request_);
    if (reply.kind == ReplyKind::NotForUs) {
        undecodable_.add(reply.fault);
        return Taken::No;
    }
    if (reply.failure.kind == ReadOutcome::Kind::None) {
        value = reply.value;
        return Taken::Value;
    }
    if (reply.kind == ReplyKind::Segmented) {
        exchange_.refuseSegmented(request_.invokeId);
    }
    failWith(reply.failure);
    return Taken::Failed;
}

}  // namespace bacnet

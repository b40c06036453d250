#include "bacnet/exchange.h"

#include "bacnet/peer_socket.h"
#include "bacnet/system_error.h"

namespace bacnet {
namespace {

const std::string& checkedPeer(const std::string& peer, int timeoutMs, int retries)
{
    checkTimeoutAndRetries(timeoutMs, retries);
    return peer;
}

}  // namespace

Exchange::Exchange(const std::string& peer, int timeoutMs, int retries,
                   const TransportOptions& options)
    : transport_(checkedPeer(peer, timeoutMs, retries), options), timeoutMs_(timeoutMs),
      retries_(retries)
{
}

bool Exchange::post(const std::uint8_t* data, std::size_t size)
{
    return transport_.send(data, size) == Transport::Result::Done;
}

Exchange::Outcome Exchange::run(const std::vector<std::uint8_t>& request, const Accept& accept)
{
    return run(request, accept, retries_);
}

Exchange::Outcome Exchange::run(const std::vector<std::uint8_t>& request, const Accept& accept,
                                int retries)
{
    Outcome outcome;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        ++outcome.attempts;
        Transport::Result result = transport_.send(request.data(), request.size());
        const bool sent = result == Transport::Result::Done;
        if (sent) {
            result =
                transport_.await(timeoutMs_, [&](const std::uint8_t* data, std::size_t length) {
                    if (!accept(data, length)) {
                        return false;
                    }
                    outcome.reply.assign(data, data + length);
                    return true;
                });
        }
        switch (result) {
        case Transport::Result::Done:
            outcome.status = Status::Answered;
            return outcome;
        case Transport::Result::TimedOut:
            continue;
        case Transport::Result::Refused:
            outcome.status = Status::Unreachable;
            outcome.reason = systemError("peer unreachable", transport_.error());
            return outcome;
        case Transport::Result::Failed:
        case Transport::Result::Cancelled:
            outcome.reason = result == Transport::Result::Cancelled ? "cancelled"
                             : sent ? systemError("receive failed", transport_.error())
                                    : "send failed: " + sendErrorText(transport_.error());
            return outcome;
        }
    }
    outcome.status = Status::TimedOut;
    outcome.reason = "time-out after " + std::to_string(outcome.attempts) + " attempt" +
                     (outcome.attempts == 1 ? "" : "s") + " of " + std::to_string(timeoutMs_) +
                     " ms";
    return outcome;
}

}  // namespace bacnet

/*
 * Sends a request to one peer and waits for a reply that the caller accepts, sending again only
 * after a time-out. Each attempt in run is a send followed by an await, in which the accept
 * callback decides which datagram is the reply. The outcome then carries either that reply or a
 * failure with its reason in words.
 */
#include "bacnet/exchange.h"

#include "bacnet/peer_socket.h"

namespace bacnet {

// checkedPeer is called inside the initializer, so it sees the arguments before the transport is
// built from its result.
Exchange::Exchange(const std::string& peer, int timeoutMs, int retries,
                   const TransportOptions& options)
    : transport_(checkedPeer(peer, timeoutMs, retries), options), timeoutMs_(timeoutMs),
      retries_(retries)
{
}

// Sends once, without waiting or retrying; true says that the send succeeded, not that the peer
// received anything.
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
    using Kind = ReadOutcome::Kind;
    Outcome outcome;
    Kind failed = Kind::Timeout;
    // `retries` counts the sends after the first: 2 allows three attempts and 0 allows one. A
    // negative number allows none and ends as a time-out with 0 attempts.
    for (int attempt = 0; attempt <= retries && failed == Kind::Timeout; ++attempt) {
        ++outcome.attempts;
        Transport::Result result = transport_.send(request.data(), request.size());
        const bool sent = result == Transport::Result::Done;
        if (sent) {
            result =
                transport_.await(timeoutMs_, [&](const std::uint8_t* data, std::size_t length) {
                    if (!accept(data, length)) {
                        return false;
                    }
                    // Stored only once accepted, so a failed exchange returns no reply octets.
                    outcome.reply.assign(data, data + length);
                    return true;
                });
        }
        switch (result) {
        case Transport::Result::Done:
            return outcome;
        case Transport::Result::TimedOut:
            break;
        case Transport::Result::Refused:
            failed = Kind::Unreachable;
            break;
        case Transport::Result::Cancelled:
            failed = Kind::Cancelled;
            break;
        case Transport::Result::Failed:
            // `sent` tells which of the two calls the result came from, as both report through the
            // same variable.
            failed = sent ? Kind::Receive : Kind::Send;
            break;
        }
    }
    // A refusal ends the exchange at once: the probe does not resend to a
    // peer that is not there.
    outcome.failure.kind = failed;
    outcome.failure.attempts = static_cast<std::uint32_t>(outcome.attempts);
    outcome.failure.timeoutMs = static_cast<std::uint32_t>(timeoutMs_);
    outcome.failure.systemError = transport_.error();
    outcome.reason = describe(outcome.failure);
    return outcome;
}

}  // namespace bacnet

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bacnet/read_outcome.h"
#include "bacnet/transport.h"

// The one request engine of this library: one request and its reply at a
// time over a Transport, for requests of any service. It sends, waits up to
// the time-out for a datagram the caller takes, resends the same datagram up
// to `retries` times, and ends at once on cancel(). The caller encodes the
// request and says by a predicate which datagram is the reply. The driver's
// client (UdpClient), the probe's reads and discovery run on it.
namespace bacnet {

class Exchange {
public:
    // What a refusal of the peer (an ICMP error of its port, host or
    // network) means for the request.
    enum class Refusal {
        // The peer is not there: the exchange ends at once, Unreachable. The
        // probe's rule: it does not resend to a peer that is not there.
        EndsTheExchange,
        // The attempt ends and the next is sent at once; Unreachable only
        // when every attempt was refused, else Timeout. The driver's rule: a
        // refusal between two replies (a controller restarting) is no
        // reason to give a read up.
        EndsTheAttempt,
    };

    struct Outcome {
        // Kind None: a datagram the predicate accepted, in `reply`. Otherwise
        // Timeout (none on any attempt), Unreachable, Send, Receive or
        // Cancelled.
        ReadOutcome failure;
        std::vector<std::uint8_t> reply;
        int attempts = 0;    // datagrams sent
        std::string reason;  // unless answered: describe(failure)

        bool answered() const { return failure.kind == ReadOutcome::Kind::None; }
    };

    using Accept = std::function<bool(const std::uint8_t* data, std::size_t length)>;

    // `peer` as parsePeer accepts it; `options` as the Transport takes them.
    // Throws std::invalid_argument for a bad peer, timeoutMs < 1 or
    // retries < 0, and std::runtime_error when the name does not resolve or
    // the socket cannot be opened.
    Exchange(const std::string& peer, int timeoutMs, int retries,
             const TransportOptions& options = {}, Refusal refusal = Refusal::EndsTheExchange);

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Sends the first attempt of a request whose invoke id was claimed from
    // the transport; `data` must stay valid until complete() returns. Kind
    // None when it went (or was refused under EndsTheAttempt: complete()
    // counts that attempt); otherwise how it failed (Send, Unreachable,
    // Cancelled), the exchange has ended and there is nothing to complete.
    ReadOutcome start(const std::uint8_t* data, std::size_t size);

    // Waits for the reply to the request start() sent: `take(data, length)`
    // returns true for the datagram that ends the wait. Resends up to
    // `retries` times after a time-out. Kind None when taken; otherwise
    // Timeout, Unreachable, Receive, Send or Cancelled, with the attempts,
    // the time-out and the system error. Without the heap.
    template <typename Take>
    ReadOutcome complete(Take&& take, int retries);

    // start() and complete() with the exchange's retries.
    template <typename Take>
    ReadOutcome request(const std::uint8_t* data, std::size_t size, Take&& take)
    {
        const ReadOutcome started = start(data, size);
        return started.kind != ReadOutcome::Kind::None ? started : complete(take, retries_);
    }

    // The same for the probe: the reply copied, the reason described.
    Outcome run(const std::vector<std::uint8_t>& request, const Accept& accept);
    // The same with its own number of resends.
    Outcome run(const std::vector<std::uint8_t>& request, const Accept& accept, int retries);

    // Sends one datagram that wants no reply (an Abort, say); false when it
    // did not go.
    bool post(const std::uint8_t* data, std::size_t size);

    // The request accepts no segmented reply: the server is told so with an
    // Abort for `invokeId` (best effort: the read fails either way), and the
    // caller ends the read instead of waiting for segments that would follow.
    void refuseSegmented(std::uint8_t invokeId);

    void cancel() { transport_.cancel(); }
    Transport& transport() { return transport_; }
    const Transport& transport() const { return transport_; }
    // Whether any datagram came from the peer so far, taken or not.
    bool heardFromPeer() const { return transport_.heardFromPeer(); }

private:
    // However an exchange ends, its invoke id goes back to the transport
    // (on a shared port, to the port's pool).
    struct Ending {
        Transport& transport;
        ~Ending() { transport.endExchange(); }
    };

    ReadOutcome failed(ReadOutcome::Kind kind, std::uint32_t attempts) const;
    // The outcome of a datagram taken: kind None, or the router's.
    ReadOutcome taken(std::uint32_t attempts) const;
    // The outcome of the last attempt's end, with what the attempts saw.
    ReadOutcome timedOut(ReadOutcome::Kind kind, std::uint32_t attempts);
    // Whether the datagram is the request sent, come back as it went.
    bool isOwnRequest(const std::uint8_t* data, std::size_t length) const
    {
        return length == size_ && std::memcmp(data, data_, length) == 0;
    }
    // Whether the datagram is the router's word that the route's network
    // cannot be reached now; `outcome` then says so (kind Router).
    bool routerRefuses(const std::uint8_t* data, std::size_t length, ReadOutcome& outcome) const;

    Transport transport_;
    int timeoutMs_;
    int retries_;
    Refusal refusal_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool firstRefused_ = false;
    ReadOutcome router_;
    UndecodableCount reflected_;
};

template <typename Take>
ReadOutcome Exchange::complete(Take&& take, int retries)
{
    using Kind = ReadOutcome::Kind;
    using Result = Transport::Result;
    const Ending ending{transport_};
    std::uint32_t refused = 0;
    std::uint32_t attempts = 0;
    // A routed request ends at once when the router says it cannot reach
    // the network. What the wait keeps lies in the object, not on the
    // stack, which holds the datagram's buffer.
    router_ = {};
    reflected_ = {};
    transport_.takeDropped();
    const auto watched = [&](const std::uint8_t* data, std::size_t length) {
        if (isOwnRequest(data, length)) {
            reflected_.add({DatagramFault::Kind::Reflected, 0, 0});
            return false;
        }
        return routerRefuses(data, length, router_) || take(data, length);
    };
    for (int attempt = 0; attempt <= retries; ++attempt) {
        ++attempts;
        Result result = attempt == 0 ? (firstRefused_ ? Result::Refused : Result::Done)
                                     : transport_.send(data_, size_, Transport::Sending::Request);
        const bool sent = result == Result::Done;
        if (sent) {
            result = transport_.await(timeoutMs_, watched);
        }
        switch (result) {
        case Result::Done:
            return taken(attempts);
        case Result::TimedOut:
            break;
        case Result::Refused:
            ++refused;
            if (refusal_ == Refusal::EndsTheExchange) {
                return failed(Kind::Unreachable, attempts);
            }
            break;
        case Result::Cancelled:
            return failed(Kind::Cancelled, attempts);
        case Result::Failed:
            return failed(sent ? Kind::Receive : Kind::Send, attempts);
        }
    }
    return timedOut(refused == attempts ? Kind::Unreachable : Kind::Timeout, attempts);
}

}  // namespace bacnet

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bacnet/read_outcome.h"
#include "bacnet/transport.h"

// One request and its reply at a time over a Transport, for requests of any
// service: the caller encodes the request and says by a predicate which
// datagram is the reply. The probe's reads; the driver's go through
// UdpClient on the same transport.
namespace bacnet {

class Exchange {
public:
    struct Outcome {
        // Kind None: a datagram the predicate accepted, in `reply`. Otherwise
        // Timeout (none on any attempt), Unreachable (the peer's port, host or
        // network refused a datagram: no resend), Send, Receive or Cancelled.
        ReadOutcome failure;
        std::vector<std::uint8_t> reply;
        int attempts = 0;    // datagrams sent
        std::string reason;  // unless answered: describe(failure)

        bool answered() const { return failure.kind == ReadOutcome::Kind::None; }
    };

    using Accept = std::function<bool(const std::uint8_t* data, std::size_t length)>;

    // `peer` as parsePeer accepts it; `options` as the Transport takes them.
    // Throws std::invalid_argument for a bad
    // peer, timeoutMs < 1 or retries < 0, and std::runtime_error when the
    // name does not resolve or the socket cannot be opened.
    Exchange(const std::string& peer, int timeoutMs, int retries,
             const TransportOptions& options = {});

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Sends `request`, waits up to timeoutMs for a datagram `accept` takes,
    // and resends the same request up to `retries` times. Datagrams it does
    // not take are dropped and do not extend the wait.
    Outcome run(const std::vector<std::uint8_t>& request, const Accept& accept);
    // The same with its own number of resends.
    Outcome run(const std::vector<std::uint8_t>& request, const Accept& accept, int retries);

    // Sends one datagram that wants no reply (an Abort, say); false when it
    // did not go.
    bool post(const std::uint8_t* data, std::size_t size);

    // Whether any datagram came from the peer so far, taken or not.
    bool heardFromPeer() const { return transport_.heardFromPeer(); }

    int timeoutMs() const { return timeoutMs_; }
    int retries() const { return retries_; }

private:
    Transport transport_;
    int timeoutMs_;
    int retries_;
};

}  // namespace bacnet

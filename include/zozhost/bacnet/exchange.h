#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One request and its reply at a time over a UDP socket connected to one
// BACnet/IP peer, so the kernel delivers only the peer's datagrams. Knows
// nothing of BACnet beyond that: the caller encodes the request and says by
// a predicate which datagram is the reply.
namespace bacnet {

class Exchange {
public:
    enum class Status {
        Answered,     // a datagram the predicate accepted
        TimedOut,     // none within timeoutMs, on every attempt
        Unreachable,  // the peer's host refused the datagram (nothing listens there)
        Failed,       // the socket failed otherwise
    };

    struct Outcome {
        Status status = Status::Failed;
        std::vector<std::uint8_t> reply;  // Answered: the accepted datagram
        int attempts = 0;                 // datagrams sent
        std::string reason;               // a readable line unless Answered
    };

    using Accept = std::function<bool(const std::uint8_t* data, std::size_t length)>;

    // `peer` as parsePeer accepts it; a host name is resolved here, an IPv4
    // address preferred. The socket is bound to an ephemeral port. Throws
    // std::invalid_argument for a bad peer, timeoutMs < 1 or retries < 0, and
    // std::runtime_error when the name does not resolve or the socket cannot
    // be opened.
    Exchange(const std::string& peer, int timeoutMs, int retries);
    ~Exchange();

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Sends `request`, waits up to timeoutMs for a datagram `accept` takes,
    // and resends the same request up to `retries` times. Datagrams it does
    // not take are dropped and do not extend the wait.
    Outcome run(const std::vector<std::uint8_t>& request, const Accept& accept);

    // Whether any datagram came from the peer so far, taken or not.
    bool heardFromPeer() const { return heard_; }

    int timeoutMs() const { return timeoutMs_; }
    int retries() const { return retries_; }

private:
    enum class Wait { Taken, Nothing, Refused, Error };
    Wait awaitReply(const Accept& accept, std::vector<std::uint8_t>& reply, int& error);

    int socket_ = -1;
    int timeoutMs_;
    int retries_;
    bool heard_ = false;
};

}  // namespace bacnet

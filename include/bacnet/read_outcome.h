#pragma once

#include <cstdint>
#include <string>

#include "bacnet/datagram_fault.h"

// How one read of a property ended, as numbers; describe() gives the one
// readable text and kindName() the one name of each kind. The driver's
// client and the probe report through it, and the host's failure event is
// made of it.
namespace bacnet {

struct ReadOutcome {
    enum class Kind : std::uint8_t {
        None,         // no failure recorded (or the client keeps no reasons)
        Timeout,      // attempts, timeoutMs; undecodable and its first fault; dropped
        Error,        // errorClass, errorCode
        Reject,       // reason
        Abort,        // reason
        Segmented,    // a segmented Complex-ACK, which the request does not accept
        Type,         // applicationTag of the value received
        Unreachable,  // attempts, each refused; systemError: the refusal
        Send,         // systemError of the failed send (0: no request was sent)
        Receive,      // systemError of the failed receive
        Cancelled,    // the client was cancelled
        // The router (the peer) said it cannot reach the route's network:
        // routerMessage Reject-Message-To-Network (reason) or
        // Router-Busy-To-Network; network, routerAddress, routerPort.
        Router,
    };

    Kind kind = Kind::None;
    std::uint32_t errorClass = 0;
    std::uint32_t errorCode = 0;
    std::uint8_t reason = 0;
    std::uint32_t applicationTag = 0;
    std::uint32_t attempts = 0;
    std::uint32_t timeoutMs = 0;
    int systemError = 0;
    // Datagrams from the peer during the read that could not be decoded, and
    // why the first one could not.
    std::uint32_t undecodable = 0;
    DatagramFault firstFault;
    // Router: the router's message type and the network it named, the
    // router's IPv4 address and UDP port (host order).
    std::uint8_t routerMessage = 0;
    std::uint16_t network = 0;
    std::uint32_t routerAddress = 0;
    std::uint16_t routerPort = 0;
    // Datagrams the kernel dropped at a shared local port during the read.
    std::uint32_t dropped = 0;
    // The object and property of the read.
    std::uint16_t objectType = 0;
    std::uint32_t instance = 0;
    std::uint32_t property = 0;
};

// The datagrams from the peer during one read that could not be decoded:
// the one count, which a time-out reports.
struct UndecodableCount {
    std::uint32_t count = 0;
    DatagramFault first;

    void add(const DatagramFault& fault)
    {
        if (fault && count++ == 0) {
            first = fault;
        }
    }
    // A time-out carries the count (added to what it has); other outcomes
    // do not.
    void addTo(ReadOutcome& outcome) const
    {
        if (outcome.kind != ReadOutcome::Kind::Timeout || count == 0) {
            return;
        }
        if (outcome.undecodable == 0) {
            outcome.firstFault = first;
        }
        outcome.undecodable += count;
    }
};

// "timeout", "error", "reject", "abort", "type", "unreachable", "send",
// "cancelled"; "none" for Kind::None. These are the kinds of the host's
// failure event: a segmented reply ends the read with our Abort ("abort"),
// a failed receive is a socket failure as a failed send is ("send"), and a
// router that cannot reach the network leaves the device unreachable
// ("unreachable").
const char* kindName(ReadOutcome::Kind kind);

// One line: "time-out after 4 attempts of 3000 ms", "Error
// object/unknown-object", "value is Unsigned, expected REAL", "segmented
// reply, not accepted", "router 192.0.2.1:47808 rejects network 77: not
// directly connected (reason 1)", ...
std::string describe(const ReadOutcome& outcome);

}  // namespace bacnet

#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bacnet/who_is.h"

// Device discovery: one Who-Is, and every I-Am that comes back within a
// time-out, from any address.
namespace bacnet {

// An I-Am and the address it came from ("192.0.2.10:47808"): for one a
// BBMD forwarded, the originating address the Forwarded-NPDU carries.
struct Discovered {
    IAm iAm;
    std::string from;
};

// Where discovery listened for I-Ams a device sends as a broadcast to its
// BACnet port rather than back to the Who-Is: that port (the target's, 47808
// without a target, or the local port given), and whether the Who-Is went
// out from it, or why it could not be bound.
struct Listening {
    std::uint16_t port = 0;
    bool bound = false;
    std::string whyNot;  // unless bound: the bind's failure
};

// Sends one Who-Is to every network, or to network `network` alone when it
// is not 0 (for `device` alone when given), from an ephemeral UDP port or
// from `localPort` when it is not 0, to `target`, a peer text as parsePeer
// accepts it, or, when `target` is empty, as a local broadcast to
// 255.255.255.255:47808; then gathers the I-Ams that
// arrive within timeoutMs, each device once per address and route, in the
// order they came. The socket takes broadcasts, so a target that is a
// subnet's broadcast address works too. Throws std::invalid_argument for a
// bad target or timeoutMs < 1, UnresolvedPeer for a name without an
// address, std::runtime_error when the socket cannot be opened or the
// Who-Is not sent.
//
// Without `localPort`, the Who-Is goes out from the BACnet port of the
// target (47808 without one) when that port is free here, so that I-Ams
// broadcast to it are heard as well as the replies; else from an ephemeral
// port. `listening`, when given, says which.
std::vector<Discovered> discoverDevices(const std::string& target,
                                        std::optional<std::uint32_t> device, int timeoutMs,
                                        std::uint16_t network = 0, std::uint16_t localPort = 0,
                                        Listening* listening = nullptr);

// "192.0.2.10:47808", "[2001:db8::1]:47808".
std::string addressText(const sockaddr_storage& address);

}  // namespace bacnet

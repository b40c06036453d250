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
std::vector<Discovered> discoverDevices(const std::string& target,
                                        std::optional<std::uint32_t> device, int timeoutMs,
                                        std::uint16_t network = 0, std::uint16_t localPort = 0);

// "192.0.2.10:47808", "[2001:db8::1]:47808".
std::string addressText(const sockaddr_storage& address);

}  // namespace bacnet

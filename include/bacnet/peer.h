#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bacnet/constants.h"

namespace bacnet {

// Splits a peer text into host and port without resolving a name.
// Accepted forms: "HOST", "HOST:PORT", "[IPV6]" and "[IPV6]:PORT", where HOST
// is a dotted IPv4 address or a host name; PORT defaults to kDefaultPort.
// On failure returns false, leaves host and port alone and sets `error` to a
// one-line reason.
bool parsePeer(std::string_view text, std::string& host, std::uint16_t& port, std::string& error);

// parsePeer for the address of a controller to read, refusing with the
// reason, before any traffic, what parses but cannot be one: an IPv6 address
// (a BACnet/IPv6 device speaks another framing), 0.0.0.0 and
// 255.255.255.255 (as controllerAddressRefusal words them).
bool parseControllerPeer(std::string_view text, std::string& host, std::uint16_t& port,
                         std::string& error);

// Why an IPv4 address (network byte order) is no controller's own: 0.0.0.0,
// 255.255.255.255, a multicast address, or (when `localBroadcast`) a local
// network's broadcast address. Empty when it can be one.
std::string controllerAddressRefusal(std::uint32_t address, bool localBroadcast);

}  // namespace bacnet

#pragma once

#include <string>

// What a run finds of a device's peer (a text the site file accepted) before
// it sends: the name resolved as the BACnet client resolves it (an IPv4
// address preferred), refused when the address is no controller's own: a
// multicast address, a broadcast address (255.255.255.255 or a local
// network's), 0.0.0.0, or an IPv6 address. Empty when it can be polled;
// otherwise the reason, as in "cannot resolve BACnet peer NAME: ...".
std::string peerAddressProblem(const std::string& peer);

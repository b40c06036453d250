#pragma once

#include <cstddef>
#include <cstdint>

#include "bacnet/route.h"

// The network addresses of the NPDU for a device behind a router: the
// destination put into a request, the source read from a reply.
namespace bacnet {

// Copies the BACnet/IP datagram `data` (BVLC, then an NPDU without a
// destination) to `out` with DNET, DLEN and DADR of `route` and hop count
// 255 added, and the BVLC length set. Returns the new length, or 0 when
// `data` is no such datagram or the result would not fit `capacity`.
std::size_t addDestination(const std::uint8_t* data, std::size_t size, const Route& route,
                           std::uint8_t* out, std::size_t capacity);

// The source network and address (SNET, SADR) of a datagram: network 0 when
// the NPDU names none. False when the BVLC header or NPDU is cut short or
// not BACnet/IP.
bool readSource(const std::uint8_t* data, std::size_t length, Route& source);

// Whether the datagram is a network-layer message (a router's own, such as
// Reject-Message-To-Network), not an APDU of a device.
bool isNetworkMessage(const std::uint8_t* data, std::size_t length);

}  // namespace bacnet

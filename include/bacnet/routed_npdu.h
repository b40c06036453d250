#pragma once

#include <cstddef>
#include <cstdint>

#include "bacnet/route.h"

// The network addresses of the NPDU for a device behind a router: the
// destination put into a request. The source of a reply is the Frame's
// (npdu.h).
namespace bacnet {

// Copies the BACnet/IP datagram `data` (BVLC, then an NPDU carrying an APDU
// and no destination) to `out` with DNET, DLEN and DADR of `route` and hop
// count 255 added, and the BVLC length set. Returns the new length, or 0 when
// `data` is no such datagram or the result would not fit `capacity`.
std::size_t addDestination(const std::uint8_t* data, std::size_t size, const Route& route,
                           std::uint8_t* out, std::size_t capacity);

}  // namespace bacnet

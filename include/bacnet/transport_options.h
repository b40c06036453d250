#pragma once

#include <cstdint>

#include "bacnet/route.h"

namespace bacnet {

// How a Transport (transport.h) reaches its peer.
struct TransportOptions {
    // A device behind the peer, a BACnet router: network 0 for the peer
    // itself.
    Route route;
    // A fixed local UDP port, shared by every transport of the process that
    // gives it, for a peer that answers only to that port; 0: an ephemeral
    // port of the transport's own.
    std::uint16_t localPort = 0;
    // For discovery: a socket of the transport's own, not connected, allowed
    // to send broadcasts and taking datagrams from any source, bound to
    // `localPort` (not shared) or an ephemeral port.
    bool anySource = false;
};

}  // namespace bacnet

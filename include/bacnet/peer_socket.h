#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "bacnet/file_descriptor.h"

namespace bacnet {

// A UDP socket for one BACnet/IP peer, bound to an ephemeral local port so
// that a local BACnet stack keeps 47808, and the peer's address.
struct PeerSocket {
    FileDescriptor fd;
    sockaddr_storage peer{};
    socklen_t peerLength = 0;
};

// Resolves `host` (BACnet/IP devices are IPv4 hosts: a name with both kinds
// of address goes to its first IPv4 one) and opens the socket. Throws
// std::runtime_error when the name does not resolve or the socket cannot be
// opened or bound.
PeerSocket openPeerSocket(const std::string& host, std::uint16_t port);

// The same for a peer text as parsePeer accepts it. Throws
// std::invalid_argument "bad BACnet peer address: REASON" for any other text.
PeerSocket openPeerSocket(const std::string& peerText);

// The address of a peer text as parsePeer accepts it, resolved as
// openPeerSocket does, without a socket. Throws as openPeerSocket does.
void resolvePeer(const std::string& peerText, sockaddr_storage& peer, socklen_t& peerLength);

// The time-out and retries of a client's request: throws std::invalid_argument
// unless timeoutMs is at least 1 and retries not negative.
void checkTimeoutAndRetries(int timeoutMs, int retries);

}  // namespace bacnet

#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>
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

// A UDP socket of `family` (AF_INET, AF_INET6) bound to `localPort` on every
// local address, or to an ephemeral port when it is 0: the one way this
// library opens a socket. Throws std::runtime_error: "local UDP port N is in
// use by another program: REASON" when the port is taken, else "cannot bind
// local UDP port N: REASON" or "cannot open BACnet UDP socket: REASON".
FileDescriptor openUdpSocket(int family, std::uint16_t localPort = 0);

// Whether two socket addresses are the same address and port: the one
// comparison of a datagram's source with a peer.
bool sameAddress(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b,
                 socklen_t bLength);

// A host name that does not resolve: the caller's mistake more often than the
// network's, so programs report it as a bad argument.
class UnresolvedPeer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Of the resolver's answers, the one a peer is reached at: BACnet/IP devices
// are IPv4 hosts, so the first IPv4 address, else the first answer.
const addrinfo& preferIpv4(const addrinfo& first);

// Resolves `host` (BACnet/IP devices are IPv4 hosts: a name with both kinds
// of address goes to its first IPv4 one) and opens the socket. Throws
// UnresolvedPeer (a std::runtime_error) when the resolver says the name has
// no address, and std::runtime_error when the resolver cannot be asked or the
// socket cannot be opened or bound.
PeerSocket openPeerSocket(const std::string& host, std::uint16_t port);

// The same for a peer text as parsePeer accepts it. Throws
// std::invalid_argument "bad BACnet peer address: REASON" for any other text.
PeerSocket openPeerSocket(const std::string& peerText);

// The address of a peer text as parsePeer accepts it, resolved as
// openPeerSocket does, without a socket. Throws as openPeerSocket does.
void resolvePeer(const std::string& peerText, sockaddr_storage& peer, socklen_t& peerLength);

// What a controller's peer text (as parseControllerPeer accepts it) comes to,
// resolved as openPeerSocket resolves it: empty when it can be polled;
// otherwise "peer TEXT: REASON" (controllerAddressRefusal's reason, a local
// network's broadcast address included, or that it has only an IPv6 address),
// or the resolver's failure, as in "cannot resolve BACnet peer NAME: ...".
std::string controllerAddressProblem(const std::string& peerText);

// The time-out and retries of a client's request: throws std::invalid_argument
// unless timeoutMs is at least 1 and retries not negative.
void checkTimeoutAndRetries(int timeoutMs, int retries);

}  // namespace bacnet

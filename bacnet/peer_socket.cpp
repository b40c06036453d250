/*
 * Resolves peers to socket addresses and opens UDP sockets for them. Peer text goes through
 * parsePeer, then resolve, and preferIpv4 picks one entry, which is copied out before the
 * resolver's list is freed. openPeerSocket binds a socket of the peer's family but does not
 * connect it, and so returns the descriptor together with the address to send to. Failures to
 * parse, resolve, open or bind are thrown; controllerAddressProblem returns its findings as text
 * instead.
 */
#include "bacnet/peer_socket.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "bacnet/peer.h"
#include "bacnet/system_error.h"

namespace bacnet {
namespace {

// Whether `address` is the broadcast address of a local IPv4 network.
bool isLocalBroadcast(in_addr_t address)
{
    ifaddrs* interfaces = nullptr;
    // If the interfaces cannot be listed the answer is false, so the address is not refused on
    // this ground.
    if (getifaddrs(&interfaces) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* at = interfaces; at != nullptr && !found; at = at->ifa_next) {
        // The flag has to be tested first: on Linux the same field holds the other end's address
        // on a point-to-point link.
        if ((at->ifa_flags & IFF_BROADCAST) != 0 && at->ifa_broadaddr != nullptr &&
            at->ifa_broadaddr->sa_family == AF_INET) {
            found =
                reinterpret_cast<const sockaddr_in*>(at->ifa_broadaddr)->sin_addr.s_addr == address;
        }
    }
    freeifaddrs(interfaces);
    return found;
}

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

AddressList resolve(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_family = AF_UNSPEC;
    // No host name holds a colon, so this is an IPv6 literal, and it is converted without a
    // lookup.
    if (host.find(':') != std::string::npos) {
        hints.ai_family = AF_INET6;
        hints.ai_flags = AI_NUMERICHOST;
    }
    addrinfo* result = nullptr;
    const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result);
    if (status != 0) {
        const std::string message =
            "cannot resolve BACnet peer " + host + ": " + gai_strerror(status);
        // A name the resolver answered "no such name" for is a bad name; a
        // resolver that could not be asked is the network's failure.
        if (status == EAI_NONAME || status == EAI_FAMILY || status == EAI_ADDRFAMILY ||
            status == EAI_NODATA) {
            throw UnresolvedPeer(message);
        }
        throw std::runtime_error(message);
    }
    return AddressList(result, &freeaddrinfo);
}

}  // namespace

// Returns the first IPv4 entry wherever it stands in the list, or the head of the list if there is
// none. The reference points into the list and must not be used once that is freed.
const addrinfo& preferIpv4(const addrinfo& first)
{
    for (const addrinfo* entry = &first; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            return *entry;
        }
    }
    return first;
}

FileDescriptor openUdpSocket(int family, std::uint16_t localPort)
{
    FileDescriptor socket(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!socket) {
        throw std::runtime_error(systemError("cannot open BACnet UDP socket", errno));
    }
    // Zeroed storage already means "any local address" in both families, so only family and port
    // are filled in. With port 0 the kernel chooses a free port.
    sockaddr_storage local{};
    socklen_t length = sizeof(sockaddr_in);
    if (family == AF_INET6) {
        auto& address = reinterpret_cast<sockaddr_in6&>(local);
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(localPort);
        length = sizeof(sockaddr_in6);
    } else {
        auto& address = reinterpret_cast<sockaddr_in&>(local);
        address.sin_family = AF_INET;
        address.sin_port = htons(localPort);
    }
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), length) != 0) {
        // Saved at once, because building the strings below may change errno.
        const int error = errno;
        const std::string port = std::to_string(localPort);
        throw std::runtime_error(systemError(
            error == EADDRINUSE ? "local UDP port " + port + " is in use by another program"
                                : "cannot bind local UDP port " + port,
            error));
    }
    return socket;
}

bool sameAddress(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b,
                 socklen_t bLength)
{
    // After this test both sides have one family, so the casts below hold for `b` as well as for
    // `a`.
    if (a.ss_family != b.ss_family || aLength != bLength) {
        return false;
    }
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    // Any family but AF_INET is read as IPv6, so callers must pass only these two. Port and
    // address decide; flow information and scope are not compared.
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port &&
           std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
}

PeerSocket openPeerSocket(const std::string& host, std::uint16_t port)
{
    const AddressList addresses = resolve(host, port);
    const addrinfo& target = preferIpv4(*addresses);
    PeerSocket opened;
    // The socket must have the family of the chosen entry, as an IPv4 socket cannot send to an
    // IPv6 address.
    opened.fd = openUdpSocket(target.ai_family);
    std::memcpy(&opened.peer, target.ai_addr, target.ai_addrlen);
    opened.peerLength = target.ai_addrlen;
    return opened;
}

namespace {

void splitPeer(const std::string& peerText, std::string& host, std::uint16_t& port)
{
    std::string error;
    if (!parsePeer(peerText, host, port, error)) {
        throw std::invalid_argument("bad BACnet peer address: " + error);
    }
}

}  // namespace

PeerSocket openPeerSocket(const std::string& peerText)
{
    std::string host;
    std::uint16_t port = 0;
    splitPeer(peerText, host, port);
    return openPeerSocket(host, port);
}

void resolvePeer(const std::string& peerText, sockaddr_storage& peer, socklen_t& peerLength)
{
    std::string host;
    std::uint16_t port = 0;
    splitPeer(peerText, host, port);
    const AddressList addresses = resolve(host, port);
    const addrinfo& target = preferIpv4(*addresses);
    // sockaddr_storage has room for either family; peerLength tells the caller how much of it is
    // in use.
    std::memcpy(&peer, target.ai_addr, target.ai_addrlen);
    peerLength = target.ai_addrlen;
}

// Returns an empty string if the peer will do as a controller, otherwise the reason. It resolves
// the name, so it can block for as long as the resolver takes.
std::string controllerAddressProblem(const std::string& peerText)
{
    sockaddr_storage resolved{};
    socklen_t length = 0;
    try {
        resolvePeer(peerText, resolved, length);
    } catch (const std::exception& e) {
        return e.what();
    }
    // resolvePeer prefers IPv4, so another family here means that the name had no IPv4 entry at
    // all.
    if (resolved.ss_family != AF_INET) {
        return "peer " + peerText +
               " has only an IPv6 address; a BACnet/IP controller has an IPv4 address";
    }
    // Stays in network byte order, which both isLocalBroadcast and controllerAddressRefusal
    // expect.
    const in_addr_t address = reinterpret_cast<const sockaddr_in&>(resolved).sin_addr.s_addr;
    const std::string refusal = controllerAddressRefusal(address, isLocalBroadcast(address));
    return refusal.empty() ? "" : "peer " + peerText + ": " + refusal;
}

void checkTimeoutAndRetries(int timeoutMs, int retries)
{
    // Zero retries are accepted, a time-out of zero is not.
    if (timeoutMs < 1 || retries < 0) {
        throw std::invalid_argument(
            "BACnet timeout must be at least 1 ms and retries not negative");
    }
}

}  // namespace bacnet

/*
 * Resolves a BACnet peer to a socket address and opens a UDP socket of the matching family for it.
 * Text goes through splitPeer, then resolve, then preferIpv4; openPeerSocket adds the socket and
 * its binding, while resolvePeer stops at the address. Failures are exceptions: invalid_argument
 * for bad text or settings, UnresolvedPeer for a name that does not exist, runtime_error for the
 * rest.
 */
#include "bacnet/peer_socket.h"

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

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// The returned pointer owns the whole list. References taken from it, as preferIpv4 gives out,
// hold only while it lives.
AddressList resolve(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_family = AF_UNSPEC;
    // A colon occurs in IPv6 addresses but not in host names, so such a host is parsed as a number
    // and no lookup is made.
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

// Takes the first IPv4 entry wherever it stands in the list, else the list's first entry. The
// argument is a reference, so the list must not be empty.
const addrinfo& preferIpv4(const addrinfo& first)
{
    for (const addrinfo* entry = &first; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            return *entry;
        }
    }
    return first;
}

// The wildcard address of the family on port 0: the kernel picks the port.
bool bindEphemeral(int socket, int family)
{
    // Zeroed storage already means the wildcard address and port 0 in both families, so only
    // family and length remain to be set.
    sockaddr_storage local{};
    socklen_t length = sizeof(sockaddr_in);
    if (family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(local).sin6_family = AF_INET6;
        length = sizeof(sockaddr_in6);
    } else {
        reinterpret_cast<sockaddr_in&>(local).sin_family = AF_INET;
    }
    return bind(socket, reinterpret_cast<const sockaddr*>(&local), length) == 0;
}

}  // namespace

PeerSocket openPeerSocket(const std::string& host, std::uint16_t port)
{
    const AddressList addresses = resolve(host, port);
    const addrinfo& target = preferIpv4(*addresses);
    PeerSocket opened;
    // The descriptor is owned from here on, so it is closed if the binding below throws.
    opened.fd.reset(socket(target.ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!opened.fd) {
        throw std::runtime_error(systemError("cannot open BACnet UDP socket", errno));
    }
    if (!bindEphemeral(opened.fd.get(), target.ai_family)) {
        throw std::runtime_error(systemError("cannot bind BACnet UDP socket", errno));
    }
    // Copied, because the address list is freed when this function returns.
    std::memcpy(&opened.peer, target.ai_addr, target.ai_addrlen);
    opened.peerLength = target.ai_addrlen;
    return opened;
}

namespace {

// Turns the parser's message into an exception, apart from those that resolve throws, so bad text
// can be told from a failed lookup.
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
    // Reached only when parsing and lookup succeeded; if either throws, the caller's address is
    // unchanged.
    std::memcpy(&peer, target.ai_addr, target.ai_addrlen);
    peerLength = target.ai_addrlen;
}

void checkTimeoutAndRetries(int timeoutMs, int retries)
{
    if (timeoutMs < 1 || retries < 0) {
        throw std::invalid_argument(
            "BACnet timeout must be at least 1 ms and retries not negative");
    }
}

// Hands back the very reference it was given, so the check can run inside an expression, such as a
// constructor's initialiser, before the peer is used.
const std::string& checkedPeer(const std::string& peer, int timeoutMs, int retries)
{
    checkTimeoutAndRetries(timeoutMs, retries);
    return peer;
}

}  // namespace bacnet

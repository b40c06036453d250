/*
 * Resolves a peer and turns the result into a refusal text or an empty string. The checks go from
 * the address family to multicast, broadcast and the zero address, and the first that matches
 * decides the text.
 */
#include "peer_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <stdexcept>

#include "bacnet/peer_socket.h"

namespace {

// Whether `address` is the broadcast address of a local IPv4 network.
bool isLocalBroadcast(in_addr_t address)
{
    ifaddrs* interfaces = nullptr;
    // A failed interface query counts as no match, so no peer is refused because of it.
    if (getifaddrs(&interfaces) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* at = interfaces; at != nullptr && !found; at = at->ifa_next) {
        // On Linux ifa_broadaddr shares its storage with a point-to-point destination address, so
        // the flag is tested before the field is read as a broadcast address.
        if ((at->ifa_flags & IFF_BROADCAST) != 0 && at->ifa_broadaddr != nullptr &&
            at->ifa_broadaddr->sa_family == AF_INET) {
            found =
                reinterpret_cast<const sockaddr_in*>(at->ifa_broadaddr)->sin_addr.s_addr == address;
        }
    }
    freeifaddrs(interfaces);
    return found;
}

std::string addressText(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace

std::string peerAddressProblem(const std::string& peer)
{
    sockaddr_storage resolved{};
    socklen_t length = 0;
    try {
        bacnet::resolvePeer(peer, resolved, length);
    } catch (const std::exception& e) {
        return e.what();
    }
    if (resolved.ss_family != AF_INET) {
        return "peer " + peer +
               " has only an IPv6 address; a BACnet/IP controller has an IPv4 address";
    }
    const in_addr address = reinterpret_cast<const sockaddr_in&>(resolved).sin_addr;
    const in_addr_t host = ntohl(address.s_addr);
    const std::string said = "peer " + peer + " is " + addressText(address);
    if (IN_MULTICAST(host)) {
        return said + ", a multicast address; give the controller's own address";
    }
    if (host == INADDR_BROADCAST || isLocalBroadcast(address.s_addr)) {
        return said + ", a broadcast address; give the controller's own address";
    }
    if (host == INADDR_ANY) {
        return said + ", no controller's address; give the controller's IPv4 address";
    }
    return "";
}

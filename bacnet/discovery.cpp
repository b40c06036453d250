/*
 * Finds BACnet devices by sending one Who-Is over UDP and collecting the I-Am answers until a
 * deadline. discoverDevices opens a socket for broadcast or for one target, binds it if a local
 * port was given, sends, then receives datagram by datagram. Each one is decoded, filtered by the
 * wanted instance and dropped if it repeats an earlier answer. Binding must come before sending,
 * because a first send from an unbound socket makes the system pick a port. Failures during set-up
 * throw, while unusable datagrams are passed over.
 */
#include "bacnet/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "bacnet/constants.h"
#include "bacnet/deadline.h"
#include "bacnet/peer_socket.h"
#include "bacnet/system_error.h"
#include "bacnet/transport.h"

namespace bacnet {
namespace {

// The socket stays unconnected: answers come from each device's own address, and a socket
// connected to the broadcast address would drop them.
PeerSocket broadcastSocket()
{
    PeerSocket opened;
    opened.fd.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!opened.fd) {
        throw std::runtime_error(systemError("cannot open BACnet UDP socket", errno));
    }
    // The IPv4 address is written in place into storage that fits any family, so peerLength must
    // be the IPv4 size for sendto.
    auto& peer = reinterpret_cast<sockaddr_in&>(opened.peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(kDiscoveryPort);
    peer.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    opened.peerLength = sizeof peer;
    return opened;
}

// The socket a Who-Is goes out on: a broadcast one without a target, else
// one for the target, bound to an ephemeral port unless `localPort` is
// given (bindLocalPort then binds it).
PeerSocket targetSocket(const std::string& target, std::uint16_t localPort)
{
    if (target.empty()) {
        return broadcastSocket();
    }
    if (localPort == 0) {
        return openPeerSocket(target);
    }
    // A socket can be bound only once, so openPeerSocket, which already binds to an ephemeral
    // port, is no use when the port is fixed.
    PeerSocket opened;
    resolvePeer(target, opened.peer, opened.peerLength);
    opened.fd.reset(socket(opened.peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!opened.fd) {
        throw std::runtime_error(systemError("cannot open BACnet UDP socket", errno));
    }
    return opened;
}

// Binds the socket to `localPort` of every local address, for devices that
// answer only to that port.
void bindLocalPort(const PeerSocket& socket, std::uint16_t localPort)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(localPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(socket.fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        throw std::runtime_error(
            systemError("cannot bind local UDP port " + std::to_string(localPort), errno));
    }
}

void sendWhoIs(const PeerSocket& target, std::optional<std::uint32_t> device, bool broadcast,
               std::uint16_t network)
{
    // Without this option the system refuses to send to a broadcast address. It is set for a named
    // target too, which may itself be a subnet's broadcast address.
    const int on = 1;
    if (setsockopt(target.fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        throw std::runtime_error(systemError("cannot allow broadcasts on the socket", errno));
    }
    const std::vector<std::uint8_t> whoIs = encodeDiscoveryWhoIs(device, broadcast, network);
    if (sendto(target.fd.get(), whoIs.data(), whoIs.size(), 0,
               reinterpret_cast<const sockaddr*>(&target.peer), target.peerLength) < 0) {
        throw std::runtime_error(
            systemError("cannot send the Who-Is to " + addressText(target.peer), errno));
    }
}

// Address and routing count as well as the instance, so two devices that share an instance number
// are both listed, while one device that repeats its I-Am is listed once.
bool sameAnswer(const Discovered& a, const Discovered& b)
{
    return a.iAm.deviceInstance == b.iAm.deviceInstance && a.from == b.from &&
           a.iAm.sourceNetwork == b.iAm.sourceNetwork && a.iAm.sourceAddress == b.iAm.sourceAddress;
}

// One datagram within waitMs; false when none came.
bool receiveOne(int socket, int waitMs, std::array<std::uint8_t, Transport::kBufferSize>& buffer,
                std::size_t& length, sockaddr_storage& from)
{
    pollfd ready{socket, POLLIN, 0};
    // An error, such as an interrupting signal, is treated like a time-out; discoverDevices works
    // out the time left and waits again.
    if (poll(&ready, 1, waitMs) <= 0) {
        return false;
    }
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC makes recvfrom return the full size of a datagram that did not fit, so an
    // oversized one is recognised instead of being decoded in part.
    const ssize_t received = recvfrom(socket, buffer.data(), buffer.size(), MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0 || static_cast<std::size_t>(received) > buffer.size()) {
        // True with a length of 0 means that something came but cannot be used; the caller skips
        // it and keeps waiting.
        length = 0;
        return true;
    }
    length = static_cast<std::size_t>(received);
    return true;
}

// Where the I-Am came from: for a Forwarded-NPDU the originating B/IP
// address it carries (the sender is the BBMD that forwarded it), else the
// sender.
std::string originOf(const std::uint8_t* data, std::size_t length, const sockaddr_storage& from)
{
    constexpr std::size_t kOriginEnd = 10;  // BVLC header(4), IPv4 address(4), port(2)
    // The length is tested first, so data[1] and the copies up to octet 9 stay within the
    // datagram.
    if (length < kOriginEnd || data[1] != kBvlcForwardedNpdu) {
        return addressText(from);
    }
    sockaddr_storage origin{};
    auto& in4 = reinterpret_cast<sockaddr_in&>(origin);
    in4.sin_family = AF_INET;
    // The datagram and the socket address both use network byte order, so nothing is swapped here.
    // addressText converts the port when it prints: 0xBA 0xC0 shows as 47808.
    std::memcpy(&in4.sin_addr, data + 4, 4);
    std::memcpy(&in4.sin_port, data + 8, 2);
    return addressText(origin);
}

}  // namespace

// The brackets keep an IPv6 address apart from the port. Families other than AF_INET6 are read as
// IPv4. sameAnswer compares these texts, so one address must give the same text each time.
std::string addressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        return std::string("[") + text + "]:" + std::to_string(ntohs(in6.sin6_port));
    }
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in4.sin_port));
}

std::vector<Discovered> discoverDevices(const std::string& target,
                                        std::optional<std::uint32_t> device, int timeoutMs,
                                        std::uint16_t network, std::uint16_t localPort)
{
    if (timeoutMs < 1) {
        throw std::invalid_argument("discovery time-out must be at least 1 ms");
    }
    const bool broadcast = target.empty();
    const PeerSocket socket = targetSocket(target, localPort);
    if (localPort != 0) {
        bindLocalPort(socket, localPort);
    }
    sendWhoIs(socket, device, broadcast, network);
    std::vector<Discovered> found;
    std::array<std::uint8_t, Transport::kBufferSize> buffer{};
    // Fixed once, so answers do not extend the search: with 3000 ms in all and an answer after
    // 1000, the next wait is about 2000. The steady clock keeps changes of the system time out of
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int waitMs = timeoutMs; waitMs > 0; waitMs = millisLeft(deadline)) {
        std::size_t length = 0;
        sockaddr_storage from{};
        if (!receiveOne(socket.fd.get(), waitMs, buffer, length, from)) {
            continue;
        }
        Discovered answer;
        // Other traffic that reaches the port fails decodeIAm and is ignored. The instance is
        // compared here as well, so a device that answers a Who-Is meant for another is left out.
        if (length == 0 || !decodeIAm(buffer.data(), length, answer.iAm) ||
            (device && answer.iAm.deviceInstance != *device)) {
            continue;
        }
        answer.from = originOf(buffer.data(), length, from);
        if (std::none_of(found.begin(), found.end(),
                         [&](const Discovered& seen) { return sameAnswer(seen, answer); })) {
            found.push_back(std::move(answer));
        }
    }
    return found;
}

}  // namespace bacnet

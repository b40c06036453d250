#include "zozhost/bacnet/udp_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "zozhost/system_error.h"
#include "zozhost/time_left.h"

namespace bacnet {
namespace {

using Clock = std::chrono::steady_clock;

// Larger than any BACnet/IP datagram (1497-octet NPDU plus BVLC header).
constexpr std::size_t kReceiveBufferSize = 2048;
// Upper bound on datagrams discarded before a new request.
constexpr int kMaxDiscarded = 64;

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

AddressList resolve(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_family = AF_UNSPEC;
    if (host.find(':') != std::string::npos) {
        hints.ai_family = AF_INET6;
        hints.ai_flags = AI_NUMERICHOST;
    }
    addrinfo* result = nullptr;
    const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result);
    if (status != 0) {
        throw std::runtime_error("cannot resolve BACnet peer " + host + ": " +
                                 gai_strerror(status));
    }
    return AddressList(result, &freeaddrinfo);
}

// BACnet/IP devices are IPv4 hosts, so a name with both kinds of address
// goes to its first IPv4 one.
const addrinfo& preferIpv4(const addrinfo& first)
{
    for (const addrinfo* entry = &first; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            return *entry;
        }
    }
    return first;
}

// Binds to the wildcard address of the family on port 0, so the kernel picks
// an ephemeral port and a local BACnet stack keeps 47808.
bool bindEphemeral(int socket, int family)
{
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

UdpClient::UdpClient(const std::string& peer, int timeoutMs, int retries)
    : timeoutMs_(timeoutMs), retries_(retries)
{
    if (timeoutMs < 1 || retries < 0) {
        throw std::invalid_argument(
            "BACnet timeout must be at least 1 ms and retries not negative");
    }
    std::string host;
    std::uint16_t port = 0;
    std::string error;
    if (!parsePeer(peer, host, port, error)) {
        throw std::invalid_argument("bad BACnet peer address: " + error);
    }
    open(host, port);
}

UdpClient::~UdpClient()
{
    if (socket_ >= 0) {
        close(socket_);
    }
}

void UdpClient::open(const std::string& host, std::uint16_t port)
{
    const AddressList addresses = resolve(host, port);
    const addrinfo& target = preferIpv4(*addresses);
    socket_ = socket(target.ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socket_ < 0) {
        throw std::runtime_error(host::systemError("cannot open BACnet UDP socket"));
    }
    if (!bindEphemeral(socket_, target.ai_family)) {
        const std::string message = host::systemError("cannot bind BACnet UDP socket");
        close(socket_);
        socket_ = -1;
        throw std::runtime_error(message);
    }
    std::memcpy(&peer_, target.ai_addr, target.ai_addrlen);
    peerLength_ = target.ai_addrlen;
}

int UdpClient::sendReadProperty(std::uint16_t objectType, std::uint32_t instance,
                                std::uint32_t property, std::uint32_t arrayIndex)
{
    pending_ = false;
    const ReadPropertyRequest request{nextInvokeId_++, objectType, instance, property, arrayIndex};
    std::vector<std::uint8_t> datagram;
    try {
        datagram = encodeReadProperty(request);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    discardQueued();
    if (!send(datagram)) {
        return 0;
    }
    request_ = request;
    datagram_ = std::move(datagram);
    pending_ = true;
    return 1;
}

int UdpClient::receive(float& value)
{
    if (!pending_) {
        return 0;
    }
    pending_ = false;
    for (int attempt = 0; attempt <= retries_; ++attempt) {
        if (attempt > 0 && !send(datagram_)) {
            return 0;
        }
        const Outcome outcome = awaitReply(value);
        if (outcome != Outcome::TimedOut) {
            return outcome == Outcome::Value ? 1 : 0;
        }
    }
    return 0;
}

bool UdpClient::send(const std::vector<std::uint8_t>& datagram)
{
    const ssize_t sent = sendto(socket_, datagram.data(), datagram.size(), 0,
                                reinterpret_cast<const sockaddr*>(&peer_), peerLength_);
    return sent == static_cast<ssize_t>(datagram.size());
}

// One attempt: polls with the time left until the deadline, so datagrams that
// are not the reply do not extend the wait.
UdpClient::Outcome UdpClient::awaitReply(float& value)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (int waitMs = timeoutMs_; waitMs > 0; waitMs = host::millisLeft(deadline)) {
        pollfd entry{socket_, POLLIN, 0};
        const int ready = poll(&entry, 1, waitMs);
        if (ready < 0 && errno != EINTR) {
            return Outcome::Failed;
        }
        if (ready > 0) {
            const Outcome outcome = readOne(value);
            if (outcome != Outcome::TimedOut) {
                return outcome;
            }
        }
    }
    return Outcome::TimedOut;
}

// Reads one queued datagram. TimedOut here means "not the reply, keep waiting".
UdpClient::Outcome UdpClient::readOne(float& value)
{
    std::uint8_t buffer[kReceiveBufferSize];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t length = recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (length < 0) {
        const bool transient = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        return transient ? Outcome::TimedOut : Outcome::Failed;
    }
    if (static_cast<std::size_t>(length) > sizeof buffer || !isFromPeer(from, fromLength)) {
        return Outcome::TimedOut;
    }
    const Reply reply = decodeReply(buffer, static_cast<std::size_t>(length), request_);
    if (reply.status == ReplyStatus::Value) {
        value = reply.value;
        return Outcome::Value;
    }
    return reply.status == ReplyStatus::Failed ? Outcome::Failed : Outcome::TimedOut;
}

bool UdpClient::isFromPeer(const sockaddr_storage& from, socklen_t fromLength) const
{
    if (from.ss_family != peer_.ss_family || fromLength != peerLength_) {
        return false;
    }
    if (from.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(from);
        const auto& b = reinterpret_cast<const sockaddr_in&>(peer_);
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
    const auto& b = reinterpret_cast<const sockaddr_in6&>(peer_);
    return a.sin6_port == b.sin6_port &&
           std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
}

// Drops datagrams left over from earlier requests (late replies, duplicates).
// The decoder rejects them anyway; dropping them keeps one from lingering
// until its invoke id comes round again.
void UdpClient::discardQueued()
{
    std::uint8_t buffer[kReceiveBufferSize];
    for (int i = 0; i < kMaxDiscarded; ++i) {
        if (recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT) < 0) {
            return;
        }
    }
}

}  // namespace bacnet

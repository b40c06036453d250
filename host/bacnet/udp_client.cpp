#include "zozhost/bacnet/udp_client.h"

#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "zozhost/bacnet/peer_socket.h"
#include "zozhost/system_error.h"
#include "zozhost/time_left.h"

namespace bacnet {
namespace {

using Clock = std::chrono::steady_clock;

// Larger than any BACnet/IP datagram (1497-octet NPDU plus BVLC header).
constexpr std::size_t kReceiveBufferSize = 2048;
// Upper bound on datagrams discarded before a new request.
constexpr int kMaxDiscarded = 64;

}  // namespace

using Kind = host::BacnetFailure::Kind;

UdpClient::UdpClient(const std::string& peer, int timeoutMs, int retries)
    : timeoutMs_(timeoutMs), retries_(retries)
{
    checkTimeoutAndRetries(timeoutMs, retries);
    open(peer);
}

UdpClient::~UdpClient()
{
    if (socket_ >= 0) {
        close(socket_);
    }
}

void UdpClient::open(const std::string& peer)
{
    const PeerSocket opened = openPeerSocket(peer);
    socket_ = opened.fd;
    peer_ = opened.peer;
    peerLength_ = opened.peerLength;
    // Without a route to the peer yet, the first send tries again.
    connected_ = connect(socket_, reinterpret_cast<const sockaddr*>(&peer_), peerLength_) == 0;
}

int UdpClient::sendReadProperty(std::uint16_t objectType, std::uint32_t instance,
                                std::uint32_t property, std::uint32_t arrayIndex)
{
    pending_ = false;
    failure_ = {};
    request_ = {nextInvokeId_++, objectType, instance, property, arrayIndex};
    try {
        datagram_ = encodeReadPropertyDatagram(request_);
    } catch (const std::invalid_argument&) {
        fail(Kind::Send, EINVAL);
        return 0;
    }
    // Only an exchange that ended without its reply can have left datagrams
    // (a late reply, a duplicate, a refusal) behind.
    if (unsettled_) {
        discardQueued();
        unsettled_ = false;
    }
    const Outcome sent = transmit();
    if (sent == Outcome::Failed) {
        unsettled_ = true;
        return 0;
    }
    firstAttempt_ = sent;
    pending_ = true;
    return 1;
}

int UdpClient::receive(float& value)
{
    if (!pending_) {
        fail(Kind::Send);
        return 0;
    }
    pending_ = false;
    unsettled_ = true;
    int refused = 0;
    for (int attempt = 0; attempt <= retries_; ++attempt) {
        Outcome outcome = attempt == 0 ? firstAttempt_ : transmit();
        if (outcome == Outcome::Sent) {
            outcome = awaitReply(value);
        }
        if (outcome == Outcome::Value) {
            unsettled_ = false;
            return 1;
        }
        if (outcome == Outcome::Failed) {
            return 0;
        }
        refused += outcome == Outcome::Refused ? 1 : 0;
    }
    const auto attempts = static_cast<std::uint32_t>(retries_) + 1;
    if (refused == retries_ + 1) {
        fail(Kind::Unreachable, attempts);
    } else {
        fail(Kind::Timeout, attempts, static_cast<std::uint32_t>(timeoutMs_));
    }
    return 0;
}

host::BacnetFailure UdpClient::lastFailure() const
{
    return failure_;
}

// Shutting the socket's receiving side down wakes a receive that waits on
// it, and makes every later one return at once.
void UdpClient::cancel()
{
    cancelled_ = true;
    shutdown(socket_, SHUT_RD);
}

std::uint16_t UdpClient::localPort() const
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    const in_port_t port = local.ss_family == AF_INET6
                               ? reinterpret_cast<const sockaddr_in6&>(local).sin6_port
                               : reinterpret_cast<const sockaddr_in&>(local).sin_port;
    return ntohs(port);
}

UdpClient::Outcome UdpClient::fail(Kind kind, std::uint32_t code, std::uint32_t detail)
{
    failure_.kind = kind;
    failure_.code = code;
    failure_.detail = detail;
    failure_.objectType = request_.objectType;
    failure_.instance = request_.instance;
    failure_.property = request_.property;
    return Outcome::Failed;
}

// Sends the pending request: Sent, Refused when the peer refused the last
// datagram (the kernel reports that on this call, and the datagram did not
// go), or Failed.
UdpClient::Outcome UdpClient::transmit()
{
    if (cancelled_) {
        return fail(Kind::Cancelled);
    }
    if (!connected_) {
        if (connect(socket_, reinterpret_cast<const sockaddr*>(&peer_), peerLength_) != 0) {
            return fail(Kind::Send, static_cast<std::uint32_t>(errno));
        }
        connected_ = true;
    }
    const ssize_t sent = send(socket_, datagram_.bytes.data(), datagram_.size, 0);
    if (sent == static_cast<ssize_t>(datagram_.size)) {
        return Outcome::Sent;
    }
    if (sent < 0 && errno == ECONNREFUSED) {
        return Outcome::Refused;
    }
    return fail(Kind::Send, sent < 0 ? static_cast<std::uint32_t>(errno) : EMSGSIZE);
}

// One attempt: blocking receives, each with the time left until the
// deadline, so datagrams that are not the reply do not extend the wait;
// cancel() ends it at once.
UdpClient::Outcome UdpClient::awaitReply(float& value)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (int waitMs = timeoutMs_; waitMs > 0; waitMs = host::millisLeft(deadline)) {
        const Outcome outcome = readOne(waitMs, value);
        if (outcome != Outcome::TimedOut) {
            return outcome;
        }
    }
    return Outcome::TimedOut;
}

// The receive time-out, set only when it changes: in the usual exchange
// every wait is the whole time-out, so no call is needed.
bool UdpClient::setWait(int waitMs)
{
    if (waitMs == waitMs_) {
        return true;
    }
    const timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
    if (setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        return false;
    }
    waitMs_ = waitMs;
    return true;
}

// Receives one datagram, waiting up to `waitMs`. TimedOut here means "not
// the reply (yet), keep waiting".
UdpClient::Outcome UdpClient::readOne(int waitMs, float& value)
{
    if (!setWait(waitMs)) {
        return fail(Kind::Send, static_cast<std::uint32_t>(errno), host::BacnetFailure::kReceiving);
    }
    std::uint8_t buffer[kReceiveBufferSize];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t length = recvfrom(socket_, buffer, sizeof buffer, MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (cancelled_) {
        return fail(Kind::Cancelled);
    }
    if (length < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return Outcome::TimedOut;
        }
        if (errno == ECONNREFUSED) {
            return Outcome::Refused;
        }
        return fail(Kind::Send, static_cast<std::uint32_t>(errno), host::BacnetFailure::kReceiving);
    }
    // The socket is connected; checking the source again costs nothing.
    if (static_cast<std::size_t>(length) > sizeof buffer || !isFromPeer(from, fromLength)) {
        return Outcome::TimedOut;
    }
    const Reply reply = decodeReply(buffer, static_cast<std::size_t>(length), request_);
    switch (reply.status) {
    case ReplyStatus::Value:
        value = reply.value;
        return Outcome::Value;
    case ReplyStatus::OtherType:
        return fail(Kind::Type, reply.applicationTag);
    case ReplyStatus::Failed:
        if (reply.pdu == FailurePdu::Error) {
            return fail(Kind::Error, reply.errorClass, reply.errorCode);
        }
        return fail(reply.pdu == FailurePdu::Reject ? Kind::Reject : Kind::Abort, reply.reason);
    case ReplyStatus::NotForUs:
        break;
    }
    return Outcome::TimedOut;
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

// Drops datagrams left over from earlier requests (late replies, duplicates)
// and a refusal of an earlier request's datagram. The decoder rejects the
// datagrams anyway; dropping them keeps one from lingering until its invoke
// id comes round again.
void UdpClient::discardQueued()
{
    std::uint8_t buffer[kReceiveBufferSize];
    for (int i = 0; i < kMaxDiscarded && !cancelled_; ++i) {
        if (recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT) < 0 && errno != ECONNREFUSED) {
            return;
        }
    }
}

}  // namespace bacnet

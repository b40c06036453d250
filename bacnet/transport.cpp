#include "bacnet/transport.h"

#include <netinet/in.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "bacnet/npdu.h"
#include "bacnet/peer_socket.h"
#include "bacnet/routed_npdu.h"
#include "bacnet/system_error.h"

namespace bacnet {
namespace {

// Upper bound on datagrams discarded at once.
constexpr int kMaxDiscarded = 64;

// What an ICMP error of the peer's port, host or network looks like on a
// connected UDP socket.
bool isRefusal(int error)
{
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH;
}

}  // namespace

Transport::Transport(const std::string& peer, const TransportOptions& options)
    : route_(options.route)
{
    if (options.anySource) {
        resolvePeer(peer, peer_, peerLength_);
        socket_ = openUdpSocket(peer_.ss_family, options.localPort);
        const int on = 1;
        if (setsockopt(socket_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            throw std::runtime_error(systemError("cannot allow broadcasts on the socket", errno));
        }
        anySource_ = true;
        return;
    }
    if (options.localPort != 0) {
        resolvePeer(peer, peer_, peerLength_);
        shared_ = std::make_unique<SharedPort::Member>(
            SharedPort::open(peer_.ss_family, options.localPort), peer_, peerLength_, route_);
        return;
    }
    PeerSocket opened = openPeerSocket(peer);
    socket_ = std::move(opened.fd);
    peer_ = opened.peer;
    peerLength_ = opened.peerLength;
    connectPeer();
}

bool Transport::connectPeer()
{
    connected_ = connected_ || connect(socket_.get(), reinterpret_cast<const sockaddr*>(&peer_),
                                       peerLength_) == 0;
    return connected_;
}

Transport::Result Transport::failed(int error)
{
    error_ = error;
    return isRefusal(error) ? Result::Refused : Result::Failed;
}

Transport::Result Transport::send(const std::uint8_t* data, std::size_t size, Sending sending)
{
    if (cancelled_) {
        return Result::Cancelled;
    }
    // Without a route to the peer at the start, connect now; a connect that
    // fails is a failed send, never a refusal.
    if (!shared_ && !anySource_ && !connectPeer()) {
        error_ = errno;
        return Result::Failed;
    }
    Buffer routed;  // the datagram with its route
    if (route_.routed()) {
        size = addDestination(data, size, route_, routed.data(), routed.size());
        if (size == 0) {
            error_ = EINVAL;
            return Result::Failed;
        }
        data = routed.data();
    }
    if (shared_) {
        const int error = shared_->send(data, size, sending == Sending::Request);
        return error == 0 ? Result::Done : failed(error);
    }
    const ssize_t sent = anySource_ ? sendto(socket_.get(), data, size, 0,
                                             reinterpret_cast<const sockaddr*>(&peer_), peerLength_)
                                    : ::send(socket_.get(), data, size, 0);
    if (sent == static_cast<ssize_t>(size)) {
        return Result::Done;
    }
    return failed(sent < 0 ? errno : EMSGSIZE);
}

// The receive time-out, set only when it changes: in the usual exchange
// every wait is the whole time-out, so no call is needed.
bool Transport::setWait(int waitMs)
{
    if (waitMs == waitMs_) {
        return true;
    }
    const timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
    if (setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        return false;
    }
    waitMs_ = waitMs;
    return true;
}

// One datagram within `waitMs`; TimedOut also for one that is dropped.
Transport::Result Transport::receive(Buffer& buffer, int waitMs, std::size_t& length)
{
    if (shared_) {
        return receiveShared(buffer, waitMs, length);
    }
    if (!setWait(waitMs)) {
        error_ = errno;
        return Result::Failed;
    }
    sockaddr_storage& from = from_;
    socklen_t fromLength = sizeof from;
    const ssize_t received = recvfrom(socket_.get(), buffer.data(), buffer.size(), MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (cancelled_) {
        return Result::Cancelled;
    }
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return Result::TimedOut;
        }
        return failed(errno);
    }
    // The socket is connected; checking the source again costs nothing.
    if (!anySource_ && !sameAddress(from, fromLength, peer_, peerLength_)) {
        return Result::TimedOut;
    }
    heard_ = true;
    if (static_cast<std::size_t>(received) > buffer.size()) {
        dropped_.add({DatagramFault::Kind::Oversized, 0, static_cast<std::uint32_t>(received)});
        return Result::TimedOut;
    }
    if (!isFromRoute(buffer.data(), static_cast<std::size_t>(received))) {
        return Result::TimedOut;
    }
    length = static_cast<std::size_t>(received);
    return Result::Done;
}

// A routed transport takes only what the routed device sent: the router's
// own replies, and those of other devices behind it, name another source,
// and are counted as dropped. The router's network messages (a
// Reject-Message-To-Network, say) and what does not parse are passed on,
// for the engine and the decoder to judge.
bool Transport::isFromRoute(const std::uint8_t* data, std::size_t length)
{
    if (!route_.routed()) {
        return true;
    }
    Frame frame;
    DatagramFault fault;
    if (!parseDatagram(data, length, frame, fault) || frame.networkMessage ||
        frame.sourceIs(route_)) {
        return true;
    }
    dropped_.add({DatagramFault::Kind::OtherRoute, frame.routed ? frame.sourceNetwork : 0u, 0});
    return false;
}

// The shared port hands over only what came from the peer's address and
// route, and counts what came from another route.
Transport::Result Transport::receiveShared(Buffer& buffer, int waitMs, std::size_t& length)
{
    const std::size_t taken = shared_->take(waitMs, buffer.data(), buffer.size());
    if (cancelled_) {
        return Result::Cancelled;
    }
    if (taken == 0) {
        return Result::TimedOut;
    }
    length = taken;
    return Result::Done;
}

void Transport::discardQueued()
{
    if (shared_) {
        shared_->discardQueued();
        return;
    }
    Buffer buffer;
    for (int i = 0; i < kMaxDiscarded && !cancelled_; ++i) {
        if (recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) < 0 &&
            !isRefusal(errno)) {
            return;
        }
    }
}

// Shutting the socket's receiving side down wakes a receive that waits on
// it, and makes every later one return at once.
void Transport::cancel()
{
    cancelled_ = true;
    if (shared_) {
        shared_->cancel();
        return;
    }
    shutdown(socket_.get(), SHUT_RD);
}

std::uint16_t Transport::localPort() const
{
    if (shared_) {
        return shared_->localPort();
    }
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    const in_port_t port = local.ss_family == AF_INET6
                               ? reinterpret_cast<const sockaddr_in6&>(local).sin6_port
                               : reinterpret_cast<const sockaddr_in&>(local).sin_port;
    return ntohs(port);
}

}  // namespace bacnet

#pragma once

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "bacnet/constants.h"
#include "bacnet/deadline.h"
#include "bacnet/file_descriptor.h"
#include "bacnet/read_outcome.h"
#include "bacnet/route.h"
#include "bacnet/shared_port.h"
#include "bacnet/transport_options.h"

namespace bacnet {

// The one way this library talks to a BACnet/IP peer: a UDP socket of its
// own, bound to an ephemeral local port (a local BACnet stack keeps 47808)
// and connected to the peer, so the kernel passes on only the peer's
// datagrams. Waits are blocking receives with a time-out; cancel() wakes
// one at once from any thread. What the socket reports is classified once
// here: an ICMP refusal of the peer's port, host or network is Refused.
//
// A routed transport speaks to a device behind the peer (a BACnet router):
// every datagram sent carries the route as its destination, and only
// datagrams whose source is that route are taken.
//
// With a local port, the transport sends from that fixed UDP port instead,
// on the one socket of the process bound to it (SharedPort), for a peer
// that answers only to that port. Such a socket is not connected: a peer
// that refuses a datagram is not seen as Refused, its reads time out.
//
// For discovery, a transport may take datagrams from any source
// (TransportOptions::anySource); lastSource() says who sent the last one.

class Transport {
public:
    enum class Result : std::uint8_t {
        Done,       // sent, or a datagram taken
        TimedOut,   // nothing taken in time
        Refused,    // the peer's port, host or network refused a datagram of ours
        Failed,     // the socket failed otherwise (error())
        Cancelled,  // cancel() was called
    };

    // `peer` as parsePeer accepts it; a host name is resolved here, an IPv4
    // address preferred. Throws std::invalid_argument for a bad peer text,
    // std::runtime_error when the name does not resolve or the socket cannot
    // be opened. A peer that cannot be connected to yet (no route) is tried
    // again on every send.
    explicit Transport(const std::string& peer, const TransportOptions& options = {});

    // Sends one datagram (with the route added, when routed; a datagram the
    // route cannot be added to fails with EINVAL). Refused: the kernel
    // reported, on this call, a refusal of an earlier datagram, and this one
    // did not go. A Request counts, on a shared port, as a send under the
    // claimed invoke id; a Notice (an Abort, say) does not.
    enum class Sending { Request, Notice };
    Result send(const std::uint8_t* data, std::size_t size, Sending sending);

    // Waits up to timeoutMs in all for a datagram from the peer that `take`
    // accepts: take(data, length) returns true to end the wait with Done.
    // Datagrams it does not take, or too long for the buffer, do not extend
    // the wait.
    template <typename Take>
    Result await(int timeoutMs, Take&& take);

    // Drops what is queued (late replies, duplicates, a pending refusal)
    // without waiting.
    void discardQueued();

    void cancel();
    bool cancelled() const { return cancelled_; }

    // The errno of the last Refused or Failed.
    int error() const { return error_; }
    // Whether any datagram came from the peer so far, taken or not.
    bool heardFromPeer() const { return shared_ ? shared_->heard() : heard_; }

    // The invoke id of the next confirmed request: one after the other on a
    // socket of its own; on a shared port one that no other request on the
    // port has in flight, waited for in line when all are.
    std::uint8_t claimInvokeId() { return shared_ ? shared_->claimInvokeId() : nextInvokeId_++; }
    // The exchange of the claimed invoke id is over: on a shared port the id
    // goes back to the port.
    void endExchange()
    {
        if (shared_) {
            shared_->endExchange();
        }
    }
    // Datagrams the kernel dropped at a shared port since the invoke id was
    // claimed; 0 on a socket of its own.
    std::uint32_t droppedSinceClaim() const { return shared_ ? shared_->droppedSinceClaim() : 0; }
    // The local port the datagrams are sent from; 0 when unknown.
    std::uint16_t localPort() const;
    // Where the last datagram received came from.
    const sockaddr_storage& lastSource() const { return from_; }
    // The peer's address.
    const sockaddr_storage& peer() const { return peer_; }
    // The datagrams from the peer dropped before any caller saw them (too
    // long, from another route) since the last call; the count is reset.
    UndecodableCount takeDropped()
    {
        return shared_ ? shared_->takeDropped() : std::exchange(dropped_, {});
    }
    // The route of a device behind the peer; network 0 for the peer itself.
    const Route& route() const { return route_; }

private:
    using Buffer = std::array<std::uint8_t, kReceiveBufferSize>;

    Result receive(Buffer& buffer, int waitMs, std::size_t& length);
    Result receiveShared(Buffer& buffer, int waitMs, std::size_t& length);
    bool connectPeer();
    bool setWait(int waitMs);
    bool isFromRoute(const std::uint8_t* data, std::size_t length);
    Result failed(int error);

    FileDescriptor socket_;
    sockaddr_storage peer_{};
    socklen_t peerLength_ = 0;
    bool connected_ = false;
    bool anySource_ = false;
    UndecodableCount dropped_;
    sockaddr_storage from_{};
    int waitMs_ = 0;  // the socket's receive time-out; 0: none set yet
    int error_ = 0;
    bool heard_ = false;
    std::atomic<bool> cancelled_{false};
    Route route_;
    std::uint8_t nextInvokeId_ = 0;
    std::unique_ptr<SharedPort::Member> shared_;  // with a local port
};

template <typename Take>
Transport::Result Transport::await(int timeoutMs, Take&& take)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // On the caller's stack: a buffer per client would add its pages to
    // every device's memory.
    Buffer buffer;
    for (int waitMs = timeoutMs; waitMs > 0; waitMs = millisLeft(deadline)) {
        std::size_t length = 0;
        const Result result = receive(buffer, waitMs, length);
        if (result == Result::Done && take(buffer.data(), length)) {
            return Result::Done;
        }
        if (result != Result::Done && result != Result::TimedOut) {
            return result;
        }
    }
    return Result::TimedOut;
}

}  // namespace bacnet

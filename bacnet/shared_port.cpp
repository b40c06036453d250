#include "bacnet/shared_port.h"

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "bacnet/constants.h"
#include "bacnet/npdu.h"
#include "bacnet/peer_socket.h"
#include "bacnet/system_error.h"

namespace bacnet {
namespace {

constexpr int kInvokeIds = 256;

// The ports open in this process, by family and number; a port closes with
// its last member.
std::mutex registryMutex;
std::map<std::pair<int, std::uint16_t>, std::weak_ptr<SharedPort>> registry;

}  // namespace

std::shared_ptr<SharedPort> SharedPort::open(int family, std::uint16_t port)
{
    const std::lock_guard<std::mutex> lock(registryMutex);
    std::weak_ptr<SharedPort>& entry = registry[{family, port}];
    if (std::shared_ptr<SharedPort> open = entry.lock()) {
        return open;
    }
    std::shared_ptr<SharedPort> opened(new SharedPort(port, openUdpSocket(family, port)));
    entry = opened;
    return opened;
}

SharedPort::SharedPort(std::uint16_t port, FileDescriptor socket)
    : port_(port), socket_(std::move(socket))
{
    receiver_ = std::thread([this] { receiveLoop(); });
}

// Shutting the receiving side down wakes the receiver.
SharedPort::~SharedPort()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    shutdown(socket_.get(), SHUT_RD);
    receiver_.join();
}

void SharedPort::receiveLoop()
{
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received = recvfrom(socket_.get(), buffer_.data(), buffer_.size(), MSG_TRUNC,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        if (received > 0 && static_cast<std::size_t>(received) <= buffer_.size()) {
            dispatch(buffer_.data(), static_cast<std::size_t>(received), from, fromLength);
        }
    }
}

void SharedPort::dispatch(const std::uint8_t* data, std::size_t length,
                          const sockaddr_storage& from, socklen_t fromLength)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    Frame frame;
    DatagramFault fault;
    if (parseDatagram(data, length, frame, fault) && frame.networkMessage) {
        // A router's own message (a Reject-Message-To-Network, say) is for
        // every routed device behind that router.
        for (Member* member : members_) {
            if (member->route_.routed() &&
                sameAddress(member->peer_, member->peerLength_, from, fromLength)) {
                member->heard_ = true;
                deliver(*member, data, length);
            }
        }
        return;
    }
    if (Member* member = recipient(data, length, from, fromLength)) {
        deliver(*member, data, length);
    }
}

void SharedPort::deliver(Member& member, const std::uint8_t* data, std::size_t length)
{
    if (member.count_ == Member::kQueued) {
        return;
    }
    Member::Datagram& slot = member.queue_[(member.first_ + member.count_) % Member::kQueued];
    std::memcpy(slot.bytes.data(), data, length);
    slot.length = length;
    ++member.count_;
    member.arrived_.notify_one();
}

// The member a datagram is for: of its source address and, when routed, its
// source network and address; the one whose invoke id it answers, or else
// one that waits for any. Every member of the address heard from its peer.
SharedPort::Member* SharedPort::recipient(const std::uint8_t* data, std::size_t length,
                                          const sockaddr_storage& from, socklen_t fromLength)
{
    Frame frame;
    DatagramFault fault;
    const bool parsed = parseDatagram(data, length, frame, fault);
    const int invokeId = parsed ? answeredInvokeId(frame) : -1;
    Member* anyId = nullptr;
    Member* found = nullptr;
    for (Member* member : members_) {
        if (!sameAddress(member->peer_, member->peerLength_, from, fromLength)) {
            continue;
        }
        member->heard_ = true;
        if (member->route_.routed() && !(parsed && frame.sourceIs(member->route_))) {
            continue;
        }
        if (found == nullptr && invokeId >= 0 && member->invokeId_ == invokeId) {
            found = member;
        } else if (anyId == nullptr && member->invokeId_ == kAnyInvokeId) {
            anyId = member;
        }
    }
    return found != nullptr ? found : anyId;
}

bool SharedPort::inFlight(const Member& asking, int invokeId) const
{
    return std::any_of(members_.begin(), members_.end(), [&](const Member* member) {
        return member != &asking && member->invokeId_ == invokeId &&
               sameAddress(member->peer_, member->peerLength_, asking.peer_, asking.peerLength_);
    });
}

SharedPort::Member::Member(std::shared_ptr<SharedPort> port, const sockaddr_storage& peer,
                           socklen_t peerLength, const Route& route)
    : port_(std::move(port)), peer_(peer), peerLength_(peerLength), route_(route)
{
    const std::lock_guard<std::mutex> lock(port_->mutex_);
    port_->members_.push_back(this);
}

SharedPort::Member::~Member()
{
    const std::lock_guard<std::mutex> lock(port_->mutex_);
    auto& members = port_->members_;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
}

std::uint8_t SharedPort::Member::claimInvokeId()
{
    const std::lock_guard<std::mutex> lock(port_->mutex_);
    // After the last one, or from 0; with all 256 in flight to one address
    // (256 devices behind one router) the next is shared.
    int candidate = invokeId_ == kAnyInvokeId ? 0 : (invokeId_ + 1) % kInvokeIds;
    for (int tried = 0; tried < kInvokeIds && port_->inFlight(*this, candidate); ++tried) {
        candidate = (candidate + 1) % kInvokeIds;
    }
    invokeId_ = candidate;
    count_ = 0;
    return static_cast<std::uint8_t>(candidate);
}

int SharedPort::Member::send(const std::uint8_t* data, std::size_t size)
{
    const ssize_t sent = sendto(port_->socket_.get(), data, size, 0,
                                reinterpret_cast<const sockaddr*>(&peer_), peerLength_);
    if (sent == static_cast<ssize_t>(size)) {
        return 0;
    }
    return sent < 0 ? errno : EMSGSIZE;
}

std::size_t SharedPort::Member::take(int waitMs, std::uint8_t* out, std::size_t capacity)
{
    std::unique_lock<std::mutex> lock(port_->mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(waitMs),
                      [this] { return count_ > 0 || cancelled_; });
    if (cancelled_ || count_ == 0) {
        return 0;
    }
    const Datagram& slot = queue_[first_];
    first_ = (first_ + 1) % kQueued;
    --count_;
    const std::size_t length = std::min(slot.length, capacity);
    std::memcpy(out, slot.bytes.data(), length);
    return length;
}

void SharedPort::Member::discardQueued()
{
    const std::lock_guard<std::mutex> lock(port_->mutex_);
    count_ = 0;
}

void SharedPort::Member::cancel()
{
    const std::lock_guard<std::mutex> lock(port_->mutex_);
    cancelled_ = true;
    arrived_.notify_all();
}

bool SharedPort::Member::heard() const
{
    const std::lock_guard<std::mutex> lock(port_->mutex_);
    return heard_;
}

}  // namespace bacnet

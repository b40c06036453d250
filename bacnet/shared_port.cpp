#include "bacnet/shared_port.h"

#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "bacnet/constants.h"
#include "bacnet/npdu.h"
#include "bacnet/peer_socket.h"
#include "bacnet/system_error.h"

namespace bacnet {
namespace {

// How often the port's thread, reading for waiting members, looks whether
// any still waits.
constexpr std::chrono::milliseconds kReceiverSlice{20};
// Room in the receive queue per member, for a reply or two each as the
// kernel accounts them; the invoke ids bound what is in flight, and so the
// queue, to 256 members' worth.
constexpr int kQueueRoomPerMember = 4096;
constexpr std::size_t kMaxQueuedMembers = 256;

// The ports open in this process, by family and number; a port closes with
// its last member.
std::mutex registryMutex;
// Weak pointers, so that the registry itself does not keep a port open. An expired entry stays in
// the map and is filled again by the next open.
std::map<std::pair<int, std::uint16_t>, std::weak_ptr<SharedPort>> registry;

// The filter's key of an IPv4 peer.
Source sourceOf(const sockaddr_storage& peer)
{
    const auto& address = reinterpret_cast<const sockaddr_in&>(peer);
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

}  // namespace

// The receiver's buffers for one recvmmsg call, with room for the drop
// counter (SO_RXQ_OVFL) the kernel adds to each datagram, and the members
// the batch is handed to, each once.
struct SharedPort::Batch {
    struct alignas(cmsghdr) Control {
        char bytes[CMSG_SPACE(sizeof(std::uint32_t))];
    };
    std::array<mmsghdr, kBatch> headers{};
    std::array<iovec, kBatch> vectors{};
    std::array<sockaddr_storage, kBatch> sources{};
    std::array<Control, kBatch> controls{};
    std::array<std::array<std::uint8_t, kBufferSize>, kBatch> buffers;
    std::vector<Member*> told;
};

std::shared_ptr<SharedPort> SharedPort::open(int family, std::uint16_t port)
{
    const std::lock_guard<std::mutex> lock(registryMutex);
    std::weak_ptr<SharedPort>& entry = registry[{family, port}];
    if (std::shared_ptr<SharedPort> open = entry.lock()) {
        return open;
    }
    std::shared_ptr<SharedPort> opened(new SharedPort(family, port, openUdpSocket(family, port)));
    entry = opened;
    return opened;
}

std::vector<SharedPort::ReceiveBuffer> SharedPort::receiveBuffers()
{
    std::vector<ReceiveBuffer> buffers;
    const std::lock_guard<std::mutex> lock(registryMutex);
    for (const auto& entry : registry) {
        if (const std::shared_ptr<SharedPort> port = entry.second.lock()) {
            const std::lock_guard<std::mutex> portLock(port->mutex_);
            buffers.push_back(port->buffer_);
        }
    }
    return buffers;
}

SharedPort::SharedPort(int family, std::uint16_t port, FileDescriptor socket)
    : family_(family), port_(port), socket_(std::move(socket)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), batch_(std::make_unique<Batch>())
{
    if (!wake_) {
        throw std::runtime_error(systemError("cannot open an eventfd", errno));
    }
    buffer_.port = port;
    const int on = 1;
    setsockopt(socket_.get(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    receiver_ = std::thread([this] { receiveLoop(); });
}

SharedPort::~SharedPort()
{
    {
        const std::lock_guard<std::mutex> lock(receiverMutex_);
        stopping_ = true;
        receiverCalled_.notify_one();
    }
    wakeLeader();
    receiver_.join();
}

// Until a datagram is handed over, the deadline or cancel(): reading the
// socket when no one else does, else waiting for a hand-over. A waiter counts
// itself before it looks whether the lead is taken, and a leader gives the
// lead up before it looks whether any wait: one of the two sees the other.
void SharedPort::wait(Member& member, Clock::time_point deadline)
{
    for (;;) {
        if (takeLead(&member)) {
            lead(member, deadline);
            return;
        }
        if (member.ready() || Clock::now() >= deadline) {
            return;
        }
        waiters_.fetch_add(1);
        if (!led_.load()) {
            waiters_.fetch_sub(1);
            continue;
        }
        while (!member.ready() && member.sleepUntil(deadline)) {
        }
        waiters_.fetch_sub(1);
        return;
    }
}

// The lead for `member`, or for the port's thread (nullptr), when no one has
// it.
bool SharedPort::takeLead(Member* member)
{
    bool led = false;
    if (!led_.compare_exchange_strong(led, true)) {
        return false;
    }
    leader_.store(member);
    return true;
}

// Reads for everyone until the member's own datagram came.
void SharedPort::lead(Member& member, Clock::time_point deadline)
{
    while (!member.ready() && Clock::now() < deadline) {
        receive(deadline);
    }
    passLead();
}

// A member that leaves the lead while others wait calls the port's thread in:
// under a burst it reads for as long as anyone waits, so that the socket is
// never left unread while a member wakes to take over.
void SharedPort::passLead()
{
    leader_.store(nullptr);
    led_.store(false);
    if (waiters_.load() > 0) {
        const std::lock_guard<std::mutex> lock(receiverMutex_);
        receiverWanted_ = true;
        receiverCalled_.notify_one();
    }
}

void SharedPort::receiveLoop()
{
    std::unique_lock<std::mutex> lock(receiverMutex_);
    for (;;) {
        receiverCalled_.wait(lock, [this] { return stopping_ || receiverWanted_; });
        if (stopping_) {
            return;
        }
        receiverWanted_ = false;
        lock.unlock();
        if (takeLead(nullptr)) {
            while (waiters_.load() > 0) {
                receive(Clock::now() + kReceiverSlice);
            }
            passLead();
        }
        lock.lock();
    }
}

void SharedPort::wakeLeader()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof one);
}

// What the socket holds from before an id is handed out is dispatched first,
// batch after batch until one comes short, under the id's former holders:
// with no one reading, a late reply held back for its time would otherwise
// wait in the socket for the id's next holder.
void SharedPort::catchUp(Member& member, std::unique_lock<std::mutex>& lock)
{
    if (!takeLead(&member)) {
        return;
    }
    lock.unlock();
    while (receiveQueued() == kBatch) {
    }
    passLead();
    lock.lock();
}

// Waits for the socket to hold a datagram, the wake-up or the deadline.
void SharedPort::receive(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    std::array<pollfd, 2> ready{{{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
    if (left.count() <= 0 ||
        poll(ready.data(), ready.size(), static_cast<int>(left.count())) <= 0) {
        return;
    }
    if ((ready[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake_.get(), &count, sizeof count);
    }
    if ((ready[0].revents & POLLIN) != 0) {
        receiveQueued();
    }
}

// One batch of what the socket holds now, dispatched: how many datagrams
// it took (kBatch: the socket may hold more).
unsigned SharedPort::receiveQueued()
{
    Batch& batch = *batch_;
    for (unsigned i = 0; i < kBatch; ++i) {
        batch.vectors[i] = {batch.buffers[i].data(), kBufferSize};
        msghdr& header = batch.headers[i].msg_hdr;
        header.msg_name = &batch.sources[i];
        header.msg_namelen = sizeof batch.sources[i];
        header.msg_iov = &batch.vectors[i];
        header.msg_iovlen = 1;
        header.msg_control = batch.controls[i].bytes;
        header.msg_controllen = sizeof batch.controls[i].bytes;
        header.msg_flags = 0;
    }
    const int received =
        recvmmsg(socket_.get(), batch.headers.data(), kBatch, MSG_DONTWAIT, nullptr);
    // Read outside the lock; handed over under it in one go; the members told
    // after it, so that none wakes to a lock still held.
    std::vector<Member*>& told = batch.told;
    told.clear();
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    for (int i = 0; i < received; ++i) {
        msghdr& header = batch.headers[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                std::uint32_t drops = 0;
                std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
                drops_.store(drops, std::memory_order_relaxed);
            }
        }
        const std::uint8_t* data = batch.buffers[i].data();
        const std::size_t length = batch.headers[i].msg_len;
        Frame frame;
        DatagramFault fault;
        // A datagram too long for the buffer is no BACnet/IP datagram.
        if ((header.msg_flags & MSG_TRUNC) != 0 || !parseDatagram(data, length, frame, fault)) {
            continue;
        }
        if (!lock.owns_lock()) {
            lock.lock();
            handingOver_ = true;
        }
        if (frame.networkMessage) {
            tellRouted(data, length, batch.sources[i], header.msg_namelen, told);
        } else if (Member* member =
                       dispatch(data, length, batch.sources[i], header.msg_namelen, frame)) {
            tell(told, member);
        }
    }
    const unsigned taken = received > 0 ? static_cast<unsigned>(received) : 0;
    if (!lock.owns_lock()) {
        return taken;
    }
    lock.unlock();
    // The reader, whoever leads, looks for its own datagram without a wake-up:
    // one would stay posted, and cut its next sleep short.
    const Member* reader = leader_.load();
    for (Member* member : told) {
        if (member != reader) {
            member->wakeUp();
        }
    }
    lock.lock();
    handingOver_ = false;
    handedOver_.notify_all();
    return taken;
}

// To the member holding the invoke id the datagram answers, when it came from
// that member's peer and route; a datagram no id takes, to a member of its
// peer and route that claims none. The member it was queued for, if any.
// From the peer but another route, it is counted as dropped by the holder,
// or, when no member takes it, by the members of the peer that claim none.
SharedPort::Member* SharedPort::dispatch(const std::uint8_t* data, std::size_t length,
                                         const sockaddr_storage& from, socklen_t fromLength,
                                         const Frame& frame)
{
    const DatagramFault otherRoute{DatagramFault::Kind::OtherRoute,
                                   frame.routed ? frame.sourceNetwork : 0u, 0};
    const int invokeId = answeredInvokeId(frame);
    if (invokeId >= 0) {
        Member* holder = holders_[static_cast<std::size_t>(invokeId)];
        if (holder != nullptr && holder->isAt(from, fromLength)) {
            const std::lock_guard<std::mutex> lock(holder->mutex_);
            holder->heard_ = true;
            if (frame.sourceIs(holder->route_)) {
                holder->answered_ = true;
                return holder->queue(data, length) ? holder : nullptr;
            }
            holder->dropped_.add(otherRoute);
        }
    }
    for (Member* member : unnumbered_) {
        if (member->isAt(from, fromLength)) {
            const std::lock_guard<std::mutex> lock(member->mutex_);
            member->heard_ = true;
            if (frame.sourceIs(member->route_)) {
                return member->queue(data, length) ? member : nullptr;
            }
        }
    }
    for (Member* member : unnumbered_) {
        if (member->isAt(from, fromLength)) {
            const std::lock_guard<std::mutex> lock(member->mutex_);
            member->dropped_.add(otherRoute);
        }
    }
    return nullptr;
}

// A router's own message (a Reject-Message-To-Network, say) is for every
// routed member behind that router, whatever invoke id it holds.
void SharedPort::tellRouted(const std::uint8_t* data, std::size_t length,
                            const sockaddr_storage& from, socklen_t fromLength,
                            std::vector<Member*>& told)
{
    const auto tellIfRouted = [&](Member* member) {
        if (!member->route_.routed() || !member->isAt(from, fromLength)) {
            return;
        }
        const std::lock_guard<std::mutex> lock(member->mutex_);
        if (member->queue(data, length)) {
            member->heard_ = true;
            tell(told, member);
        }
    };
    for (Member* holder : holders_) {
        if (holder != nullptr) {
            tellIfRouted(holder);
        }
    }
    for (Member* member : unnumbered_) {
        tellIfRouted(member);
    }
}

// A member handed several datagrams of a batch is told once.
void SharedPort::tell(std::vector<Member*>& told, Member* member)
{
    if (std::find(told.begin(), told.end(), member) == told.end()) {
        told.push_back(member);
    }
}

// The drop counter as the kernel holds it now: the one that comes with each
// datagram lags when nothing has come since the drops.
std::uint32_t SharedPort::drops() const
{
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (getsockopt(socket_.get(), SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof info[0]) {
        return info[SK_MEMINFO_DROPS];
    }
    return drops_.load(std::memory_order_relaxed);
}

void SharedPort::join(Member& member)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    ++members_;
    unnumbered_.push_back(&member);
    sizeReceiveBuffer();
    if (family_ == AF_INET && sources_[sourceOf(member.peer_)]++ == 0) {
        filterSources();
    }
}

// Not before a hand-over that may still tell the member.
void SharedPort::leave(Member& member)
{
    std::unique_lock<std::mutex> lock(mutex_);
    handedOver_.wait(lock, [this] { return !handingOver_; });
    end(member);
    unnumbered_.erase(std::remove(unnumbered_.begin(), unnumbered_.end(), &member),
                      unnumbered_.end());
    --members_;
    if (family_ == AF_INET) {
        const auto source = sources_.find(sourceOf(member.peer_));
        if (--source->second == 0) {
            sources_.erase(source);
            filterSources();
        }
    }
}

// Grows the receive queue with the members; as root past net.core.rmem_max.
// The kernel reports twice what it keeps room for (its own bookkeeping).
void SharedPort::sizeReceiveBuffer()
{
    const int asked = static_cast<int>(std::min(members_, kMaxQueuedMembers)) * kQueueRoomPerMember;
    if (asked <= buffer_.asked) {
        return;
    }
    if (setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked) != 0) {
        setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    }
    int granted = 0;
    socklen_t length = sizeof granted;
    getsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &granted, &length);
    buffer_.asked = asked;
    buffer_.granted = granted / 2;
}

// Only the members' peers pass the kernel. A filter that is too long, or that
// the kernel refuses (its memory for socket options, net.core.optmem_max),
// gives way to none, never to an older one that would keep a new member's
// peer out: the receiver then drops the others itself.
void SharedPort::filterSources()
{
    std::vector<Source> sources;
    sources.reserve(sources_.size());
    for (const auto& entry : sources_) {
        sources.push_back(entry.first);
    }
    std::vector<sock_filter> code = sourceFilter(sources);
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    if (code.empty() ||
        setsockopt(socket_.get(), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
        setsockopt(socket_.get(), SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0);
    }
}

// In line behind those that came first; the first in line takes the next free
// id, or waits for one to be freed or for a held one's time.
std::uint8_t SharedPort::claim(Member& member, std::unique_lock<std::mutex>& lock)
{
    end(member);
    if (!member.claims_) {
        member.claims_ = true;
        unnumbered_.erase(std::remove(unnumbered_.begin(), unnumbered_.end(), &member),
                          unnumbered_.end());
    }
    member.discardQueued();
    if (lastInLine_ != nullptr) {
        lastInLine_->nextInLine_ = &member;
    } else {
        firstInLine_ = &member;
    }
    lastInLine_ = &member;
    for (;;) {
        if (member.cancelled_) {
            leaveLine(member);
            wakeFirstInLine();
            return 0;
        }
        Clock::time_point next = Clock::time_point::max();
        if (firstInLine_ == &member) {
            const int id = ids_.take(Clock::now());
            if (id != InvokeIdPool::kNone) {
                catchUp(member, lock);
                leaveLine(member);
                // The next in line wakes only when there is an id for it, or
                // a held one whose time it must wait for.
                if (ids_.hasFree() || ids_.nextRelease() != Clock::time_point::max()) {
                    wakeFirstInLine();
                }
                holders_[static_cast<std::size_t>(id)] = &member;
                member.invokeId_ = id;
                member.sends_ = 0;
                member.answered_ = false;
                member.longestWaitMs_ = 0;
                member.dropsAtClaim_ = drops();
                return static_cast<std::uint8_t>(id);
            }
            next = ids_.nextRelease();
        }
        lock.unlock();
        member.sleepUntil(next);
        lock.lock();
    }
}

void SharedPort::end(Member& member)
{
    if (member.invokeId_ == InvokeIdPool::kNone) {
        return;
    }
    const auto id = static_cast<std::uint8_t>(member.invokeId_);
    holders_[id] = nullptr;
    if (member.sends_ == 0 || (member.sends_ == 1 && member.answered_)) {
        ids_.free(id);
    } else {
        ids_.hold(id, Clock::now() + std::chrono::milliseconds(member.longestWaitMs_));
    }
    member.invokeId_ = InvokeIdPool::kNone;
    member.discardQueued();
    wakeFirstInLine();
}

// Out of the line wherever it stands.
void SharedPort::leaveLine(Member& member)
{
    Member* before = nullptr;
    for (Member* at = firstInLine_; at != nullptr && at != &member; at = at->nextInLine_) {
        before = at;
    }
    if (before == nullptr && firstInLine_ != &member) {
        return;
    }
    (before != nullptr ? before->nextInLine_ : firstInLine_) = member.nextInLine_;
    if (lastInLine_ == &member) {
        lastInLine_ = before;
    }
    member.nextInLine_ = nullptr;
}

std::size_t SharedPort::inLine() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const Member* at = firstInLine_; at != nullptr; at = at->nextInLine_) {
        ++count;
    }
    return count;
}

void SharedPort::wakeFirstInLine()
{
    if (firstInLine_ != nullptr) {
        firstInLine_->wakeUp();
    }
}

SharedPort::Member::Member(std::shared_ptr<SharedPort> port, const sockaddr_storage& peer,
                           socklen_t peerLength, const Route& route)
    : port_(std::move(port)), peer_(peer), peerLength_(peerLength), route_(route)
{
    sem_init(&woken_, 0, 0);
    port_->join(*this);
}

// Not before a cancel() in progress has let go of the member.
SharedPort::Member::~Member()
{
    port_->leave(*this);
    const std::lock_guard<std::mutex> lock(mutex_);
    sem_destroy(&woken_);
}

bool SharedPort::Member::isAt(const sockaddr_storage& from, socklen_t fromLength) const
{
    return sameAddress(peer_, peerLength_, from, fromLength);
}

bool SharedPort::Member::ready() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return count_ > 0 || cancelled_;
}

void SharedPort::Member::wakeUp()
{
    sem_post(&woken_);
}

bool SharedPort::Member::sleepUntil(Clock::time_point until)
{
    if (until == Clock::time_point::max()) {
        while (sem_wait(&woken_) != 0 && errno == EINTR) {
        }
        return true;
    }
    // The steady clock is CLOCK_MONOTONIC.
    const auto since = until.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec at{static_cast<time_t>(seconds.count()),
                      static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
    int result = 0;
    while ((result = sem_clockwait(&woken_, CLOCK_MONOTONIC, &at)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

// Under the member's mutex.
bool SharedPort::Member::queue(const std::uint8_t* data, std::size_t length)
{
    if (count_ == kQueued) {
        return false;
    }
    Datagram& slot = queue_[(first_ + count_) % kQueued];
    std::memcpy(slot.bytes.data(), data, length);
    slot.length = length;
    ++count_;
    return true;
}

std::uint8_t SharedPort::Member::claimInvokeId()
{
    std::unique_lock<std::mutex> lock(port_->mutex_);
    return port_->claim(*this, lock);
}

void SharedPort::Member::endExchange()
{
    const std::lock_guard<std::mutex> lock(port_->mutex_);
    port_->end(*this);
}

int SharedPort::Member::send(const std::uint8_t* data, std::size_t size, bool request)
{
    if (request) {
        ++sends_;
    }
    const ssize_t sent = sendto(port_->socket_.get(), data, size, 0,
                                reinterpret_cast<const sockaddr*>(&peer_), peerLength_);
    if (sent == static_cast<ssize_t>(size)) {
        return 0;
    }
    return sent < 0 ? errno : EMSGSIZE;
}

std::size_t SharedPort::Member::take(int waitMs, std::uint8_t* out, std::size_t capacity)
{
    longestWaitMs_ = std::max(longestWaitMs_, waitMs);
    port_->wait(*this, Clock::now() + std::chrono::milliseconds(waitMs));
    const std::lock_guard<std::mutex> lock(mutex_);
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
    const std::lock_guard<std::mutex> lock(mutex_);
    count_ = 0;
}

// Set before the wake-up, so that a wait that looks after it sees it. Under
// the member's mutex: the destructor, which may follow as soon as a wait has
// seen the cancel, waits for it.
void SharedPort::Member::cancel()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.store(true);
    wakeUp();
    if (port_->leader_.load() == this) {
        port_->wakeLeader();
    }
}

bool SharedPort::Member::heard() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
}

UndecodableCount SharedPort::Member::takeDropped()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(dropped_, {});
}

std::uint32_t SharedPort::Member::droppedSinceClaim() const
{
    return port_->drops() - dropsAtClaim_;
}

}  // namespace bacnet

#pragma once

#include <semaphore.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bacnet/constants.h"
#include "bacnet/file_descriptor.h"
#include "bacnet/invoke_id_pool.h"
#include "bacnet/npdu.h"
#include "bacnet/read_outcome.h"
#include "bacnet/route.h"
#include "bacnet/source_filter.h"

namespace bacnet {

// One UDP socket bound to a fixed local port, for controllers that answer
// only to that port (47808, mostly), shared by every transport of the
// process that gives the same port.
//
// Invoke ids are unique among all requests in flight on the port, whatever
// their address: a reply is handed over only to the one transport whose
// invoke id it carries, and only when it came from that transport's peer
// address and route. A transport waits in line for a free id; an id comes
// free when its exchange ends, or, when a late reply to it may still come,
// that much later.
//
// One member that waits for a datagram reads the socket for all (the
// leader), takes its own reply straight from it and hands the others' over:
// with few exchanges at a time a reply costs what it costs on a socket of
// one's own. When it is done while others wait, a thread of the port reads
// for them until none waits. The kernel passes on only datagrams from the
// members' peers (a socket filter, renewed as members come and go), into a
// receive queue sized for the members, and counts what it drops.
class SharedPort {
public:
    static constexpr std::size_t kBufferSize = kReceiveBufferSize;
    using Clock = InvokeIdPool::Clock;

    // One transport's place at the port.
    class Member {
    public:
        Member(std::shared_ptr<SharedPort> port, const sockaddr_storage& peer, socklen_t peerLength,
               const Route& route);
        ~Member();
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;

        // Ends the exchange in progress, if any, then waits in line for an
        // invoke id of the port's own; 0, and none held, after cancel().
        std::uint8_t claimInvokeId();
        // Ends the exchange of the claimed invoke id: it is free again at
        // once when one request went and a reply under it came, else only
        // once the exchange's longest wait for a reply has passed again.
        void endExchange();
        // Sends to the peer; the errno on failure, 0 when sent. A request
        // counts as sent under the invoke id, anything else (an Abort) not.
        int send(const std::uint8_t* data, std::size_t size, bool request);
        // Waits up to waitMs for a datagram handed to this member and copies
        // it to `out`: its length, or 0 after the wait or cancel().
        std::size_t take(int waitMs, std::uint8_t* out, std::size_t capacity);
        void discardQueued();
        void cancel();
        bool heard() const;
        std::uint16_t localPort() const { return port_->port_; }
        // Datagrams the kernel dropped at the port since the invoke id was
        // claimed.
        std::uint32_t droppedSinceClaim() const;
        // The datagrams from the peer the port dropped as from another
        // route, since the last call.
        UndecodableCount takeDropped();

    private:
        friend class SharedPort;
        static constexpr std::size_t kQueued = 4;
        // Not zeroed: a slot's pages are touched only when it is used.
        struct Datagram {
            std::array<std::uint8_t, kBufferSize> bytes;
            std::size_t length;
        };

        bool isAt(const sockaddr_storage& from, socklen_t fromLength) const;
        // Whether take() has something to return now.
        bool ready() const;
        bool queue(const std::uint8_t* data, std::size_t length);
        // The member's thread sleeps on a semaphore, not a condition
        // variable (whose wait retakes its mutex as contended, so that every
        // wait costs a second system call): a wake-up ends the sleep in
        // progress or the next one, and each sleeper looks again at what it
        // waits for. False at `until`.
        void wakeUp();
        bool sleepUntil(Clock::time_point until);

        std::shared_ptr<SharedPort> port_;
        sockaddr_storage peer_{};
        socklen_t peerLength_ = 0;
        Route route_;
        // Under the port's mutex: the claim, the line, what was answered.
        // Until the first claim a member takes any datagram of its peer and
        // route that no invoke id claims (a caller that numbers its own
        // requests).
        bool claims_ = false;
        int invokeId_ = InvokeIdPool::kNone;
        bool answered_ = false;  // a datagram under the invoke id was handed over
        std::uint32_t dropsAtClaim_ = 0;
        Member* nextInLine_ = nullptr;
        // The member's own thread only.
        int sends_ = 0;  // requests sent under the invoke id
        int longestWaitMs_ = 0;
        // Under the member's mutex, which a woken member takes alone: what
        // was handed over, and what was heard.
        mutable std::mutex mutex_;
        sem_t woken_;
        bool heard_ = false;
        UndecodableCount dropped_;
        std::array<Datagram, kQueued> queue_;
        std::size_t first_ = 0;
        std::size_t count_ = 0;
        std::atomic<bool> cancelled_{false};
    };

    // What a port asked of the kernel for its receive queue, in octets, and
    // what the kernel granted.
    struct ReceiveBuffer {
        std::uint16_t port = 0;
        int asked = 0;
        int granted = 0;
    };

    // The port of `family` (AF_INET, AF_INET6) bound to `port` on every
    // local address, opened by its first member. Throws std::runtime_error
    // naming the port when it cannot be bound (in use by another program,
    // say).
    static std::shared_ptr<SharedPort> open(int family, std::uint16_t port);
    // The receive queues of the ports open now.
    static std::vector<ReceiveBuffer> receiveBuffers();

    // The members waiting in line for an invoke id now.
    std::size_t inLine() const;

    ~SharedPort();
    SharedPort(const SharedPort&) = delete;
    SharedPort& operator=(const SharedPort&) = delete;

private:
    // Datagrams taken from the socket in one call.
    static constexpr unsigned kBatch = 32;
    struct Batch;

    SharedPort(int family, std::uint16_t port, FileDescriptor socket);
    void wait(Member& member, Clock::time_point deadline);
    bool takeLead(Member* member);
    void lead(Member& member, Clock::time_point deadline);
    void passLead();
    void receiveLoop();
    void wakeLeader();
    void catchUp(Member& member, std::unique_lock<std::mutex>& lock);
    void receive(Clock::time_point deadline);
    unsigned receiveQueued();
    Member* dispatch(const std::uint8_t* data, std::size_t length, const sockaddr_storage& from,
                     socklen_t fromLength, const Frame& frame);
    void tellRouted(const std::uint8_t* data, std::size_t length, const sockaddr_storage& from,
                    socklen_t fromLength, std::vector<Member*>& told);
    static void tell(std::vector<Member*>& told, Member* member);
    std::uint32_t drops() const;
    void join(Member& member);
    void leave(Member& member);
    void sizeReceiveBuffer();
    void filterSources();
    std::uint8_t claim(Member& member, std::unique_lock<std::mutex>& lock);
    void end(Member& member);
    void leaveLine(Member& member);
    void wakeFirstInLine();

    int family_;
    std::uint16_t port_;
    FileDescriptor socket_;
    mutable std::mutex mutex_;
    // Under mutex_: the members by the invoke id they hold, the members that
    // claim none, the ids, and the line of members waiting for one.
    std::array<Member*, 256> holders_{};
    std::vector<Member*> unnumbered_;
    InvokeIdPool ids_;
    Member* firstInLine_ = nullptr;
    Member* lastInLine_ = nullptr;
    std::size_t members_ = 0;
    bool handingOver_ = false;  // members are being told of datagrams
    std::condition_variable handedOver_;
    std::map<Source, int> sources_;  // the members' peers, with how many each
    ReceiveBuffer buffer_;
    // Who reads the socket, without a lock: a member waits for its datagram
    // either reading for all (the leader) or counted among the waiters, and
    // whoever gives up the lead while some wait calls the port's thread in.
    std::atomic<bool> led_{false};
    std::atomic<Member*> leader_{nullptr};  // none while the port's thread leads
    std::atomic<int> waiters_{0};
    FileDescriptor wake_;  // wakes the leader's poll (cancel)
    std::atomic<std::uint32_t> drops_{0};
    std::unique_ptr<Batch> batch_;  // the leader's
    // Under receiverMutex_: the call of the port's thread.
    std::mutex receiverMutex_;
    bool receiverWanted_ = false;
    bool stopping_ = false;
    std::condition_variable receiverCalled_;
    std::thread receiver_;
};

}  // namespace bacnet

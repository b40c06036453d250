#pragma once

#include <sys/socket.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bacnet/constants.h"
#include "bacnet/file_descriptor.h"
#include "bacnet/route.h"

namespace bacnet {

// One UDP socket bound to a fixed local port, for controllers that answer
// only to that port (47808, mostly), shared by every transport of the
// process that gives the same port. A thread of its own receives and hands
// each datagram to the transport waiting for it: the one of the source
// address (and route, when routed) whose pending invoke id the reply
// carries, or else the one of that address that waits for any. Invoke ids
// are allocated per source address, so two transports to one address (two
// devices behind one router) never have the same one in flight.
class SharedPort {
public:
    static constexpr std::size_t kBufferSize = kReceiveBufferSize;
    static constexpr int kAnyInvokeId = -1;

    // One transport's place at the port.
    class Member {
    public:
        Member(std::shared_ptr<SharedPort> port, const sockaddr_storage& peer, socklen_t peerLength,
               const Route& route);
        ~Member();
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;

        // The next invoke id for this peer, none of the others in flight
        // to its address; what was queued for the previous one is dropped.
        std::uint8_t claimInvokeId();
        // Sends to the peer; the errno on failure, 0 when sent.
        int send(const std::uint8_t* data, std::size_t size);
        // Waits up to waitMs for a datagram handed to this member and copies
        // it to `out`: its length, or 0 after the wait or cancel().
        std::size_t take(int waitMs, std::uint8_t* out, std::size_t capacity);
        void discardQueued();
        void cancel();
        bool heard() const;
        std::uint16_t localPort() const { return port_->port_; }

    private:
        friend class SharedPort;
        static constexpr std::size_t kQueued = 4;
        struct Datagram {
            std::array<std::uint8_t, kBufferSize> bytes{};
            std::size_t length = 0;
        };

        std::shared_ptr<SharedPort> port_;
        sockaddr_storage peer_{};
        socklen_t peerLength_ = 0;
        Route route_;
        int invokeId_ = kAnyInvokeId;
        bool heard_ = false;
        bool cancelled_ = false;
        std::condition_variable arrived_;
        std::array<Datagram, kQueued> queue_{};
        std::size_t first_ = 0;
        std::size_t count_ = 0;
    };

    // The port of `family` (AF_INET, AF_INET6) bound to `port` on every
    // local address, opened by its first member. Throws std::runtime_error
    // naming the port when it cannot be bound (in use by another program,
    // say).
    static std::shared_ptr<SharedPort> open(int family, std::uint16_t port);

    ~SharedPort();
    SharedPort(const SharedPort&) = delete;
    SharedPort& operator=(const SharedPort&) = delete;

private:
    SharedPort(std::uint16_t port, FileDescriptor socket);
    void receiveLoop();
    void dispatch(const std::uint8_t* data, std::size_t length, const sockaddr_storage& from,
                  socklen_t fromLength);
    void deliver(Member& member, const std::uint8_t* data, std::size_t length);
    Member* recipient(const std::uint8_t* data, std::size_t length, const sockaddr_storage& from,
                      socklen_t fromLength);
    bool inFlight(const Member& asking, int invokeId) const;

    std::uint16_t port_;
    FileDescriptor socket_;
    mutable std::mutex mutex_;
    std::vector<Member*> members_;
    bool stopping_ = false;
    std::array<std::uint8_t, kBufferSize> buffer_{};
    std::thread receiver_;
};

}  // namespace bacnet

// Controllers for the shared-port figures (bench/shared_port.sh).
//
// bench_controllers serve COUNT FIRST_ADDRESS MODE
//   COUNT ReadProperty responders on the loopback addresses FIRST_ADDRESS,
//   the one after it, and so on, a socket each on an ephemeral port (printed,
//   one "ADDRESS:PORT" a line). Controller k answers every read with the REAL
//   k + 0.5, so a value in a device's round names the controller it came
//   from. MODE makes them misbehave as some controllers in the field do:
//     honest      the reply alone
//     stale       each reply followed by the one to this controller's
//                 previous request, sent again
//     neighbours  each reply preceded by copies under the invoke ids one below
//                 and one above its own
//     mirror      each reply also sent from the next controller's address
//   On SIGTERM it prints "spans N p50 p99" in us: per controller, the time
//   from a round's first request (the first instance) to its last (the
//   ninth), which is a device's round less one exchange when each device has
//   a controller of its own.
//
// bench_controllers flood ADDRESS:PORT
//   Datagrams from a port of its own to ADDRESS:PORT as fast as it can, until
//   SIGTERM; then prints how many.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bacnet/file_descriptor.h"
#include "duzoriz/record.h"
#include "floor_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopped = 0;

void stop(int)
{
    stopped = 1;
}

enum class Mode { Honest, Stale, Neighbours, Mirror };

Mode modeOf(const std::string& name)
{
    if (name == "honest") {
        return Mode::Honest;
    }
    if (name == "stale") {
        return Mode::Stale;
    }
    if (name == "neighbours") {
        return Mode::Neighbours;
    }
    if (name == "mirror") {
        return Mode::Mirror;
    }
    throw std::invalid_argument("unknown mode " + name);
}

sockaddr_in loopback(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(address);
    at.sin_port = htons(port);
    return at;
}

bacnet::FileDescriptor boundSocket(const sockaddr_in& at)
{
    bacnet::FileDescriptor fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0));
    const int queue = 1 << 20;
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
    if (!fd || bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        throw std::runtime_error("cannot bind " + std::string(inet_ntoa(at.sin_addr)) + ": " +
                                 std::strerror(errno));
    }
    return fd;
}

struct Reply {
    std::array<std::uint8_t, floorbench::kAckSize> bytes{};
    std::size_t length = 0;
    sockaddr_in to{};
};

struct Controller {
    bacnet::FileDescriptor socket;
    float value = 0;
    Reply previous;  // for Mode::Stale
    Clock::time_point roundStart{};
    bool inRound = false;
};

class Controllers {
public:
    Controllers(std::size_t count, std::uint32_t first, Mode mode) : mode_(mode)
    {
        for (std::size_t k = 0; k < count; ++k) {
            Controller controller;
            controller.socket = boundSocket(loopback(first + static_cast<std::uint32_t>(k), 0));
            controller.value = static_cast<float>(k) + 0.5f;
            controllers_.push_back(std::move(controller));
        }
    }

    void printAddresses() const
    {
        for (const Controller& controller : controllers_) {
            sockaddr_in at{};
            socklen_t length = sizeof at;
            getsockname(controller.socket.get(), reinterpret_cast<sockaddr*>(&at), &length);
            std::printf("%s:%u\n", inet_ntoa(at.sin_addr), ntohs(at.sin_port));
        }
        std::fflush(stdout);
    }

    void serve()
    {
        const bacnet::FileDescriptor poller(epoll_create1(EPOLL_CLOEXEC));
        for (std::size_t k = 0; k < controllers_.size(); ++k) {
            epoll_event wanted{};
            wanted.events = EPOLLIN;
            wanted.data.u64 = k;
            epoll_ctl(poller.get(), EPOLL_CTL_ADD, controllers_[k].socket.get(), &wanted);
        }
        std::array<epoll_event, 256> ready{};
        while (stopped == 0) {
            const int n = epoll_wait(poller.get(), ready.data(), ready.size(), 100);
            for (int i = 0; i < n; ++i) {
                drain(ready[static_cast<std::size_t>(i)].data.u64);
            }
        }
    }

    void printSpans()
    {
        if (spansUs_.empty()) {
            std::printf("spans 0 - -\n");
            return;
        }
        std::sort(spansUs_.begin(), spansUs_.end());
        const auto at = [&](double p) {
            return spansUs_[static_cast<std::size_t>(p * static_cast<double>(spansUs_.size() - 1))];
        };
        std::printf("spans %zu %ld %ld\n", spansUs_.size(), at(0.5), at(0.99));
    }

private:
    void drain(std::size_t k)
    {
        Controller& controller = controllers_[k];
        for (;;) {
            std::uint8_t request[1500];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = recvfrom(controller.socket.get(), request, sizeof request, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) {
                return;
            }
            if (got >= static_cast<ssize_t>(floorbench::kShortestRequest)) {
                noteRound(controller, request);
                answer(k, request, from);
            }
        }
    }

    // A round runs from the first instance's request to the ninth's.
    void noteRound(Controller& controller, const std::uint8_t* request)
    {
        std::uint32_t instance = 0;
        for (int i = 1; i < 5; ++i) {
            instance = instance << 8 | request[floorbench::kObjectAt + i];
        }
        instance &= 0x3FFFFF;
        const auto now = Clock::now();
        if (instance == kDuzorizInstances.front()) {
            controller.roundStart = now;
            controller.inRound = true;
        } else if (instance == kDuzorizInstances.back() && controller.inRound) {
            spansUs_.push_back(static_cast<long>(
                std::chrono::duration_cast<std::chrono::microseconds>(now - controller.roundStart)
                    .count()));
            controller.inRound = false;
        }
    }

    void answer(std::size_t k, const std::uint8_t* request, const sockaddr_in& from)
    {
        Controller& controller = controllers_[k];
        Reply reply;
        reply.length = floorbench::encodeAck(request, reply.bytes.data(), controller.value);
        reply.to = from;
        if (mode_ == Mode::Neighbours) {
            Reply copy = reply;
            for (const int offset : {-1, 1}) {
                copy.bytes[floorbench::kInvokeIdAt] =
                    static_cast<std::uint8_t>(request[floorbench::kInvokeIdAt] + offset);
                send(controller, copy);
            }
        }
        send(controller, reply);
        if (mode_ == Mode::Stale && controller.previous.length > 0) {
            send(controller, controller.previous);
        }
        if (mode_ == Mode::Mirror) {
            send(controllers_[(k + 1) % controllers_.size()], reply);
        }
        controller.previous = reply;
    }

    static void send(const Controller& from, const Reply& reply)
    {
        sendto(from.socket.get(), reply.bytes.data(), reply.length, 0,
               reinterpret_cast<const sockaddr*>(&reply.to), sizeof reply.to);
    }

    Mode mode_;
    std::vector<Controller> controllers_;
    std::vector<long> spansUs_;
};

// A plausible Complex-ACK under every invoke id in turn, 64 to a call.
int flood(const std::string& target)
{
    const std::size_t colon = target.rfind(':');
    sockaddr_in to = loopback(0, static_cast<std::uint16_t>(std::stoi(target.substr(colon + 1))));
    inet_pton(AF_INET, target.substr(0, colon).c_str(), &to.sin_addr);
    const bacnet::FileDescriptor fd = boundSocket(loopback(INADDR_LOOPBACK, 0));
    constexpr std::size_t kBatch = 64;
    std::array<std::array<std::uint8_t, floorbench::kAckSize>, kBatch> datagrams{};
    std::array<iovec, kBatch> vectors{};
    std::array<mmsghdr, kBatch> headers{};
    std::size_t length = 0;
    const std::uint8_t request[floorbench::kShortestRequest] = {
        0x81, 0x0A, 0x00, 0x11, 0x01, 0x04, 0x00, 0x05, 0x00, 0x0C, 0x0C, 0x00, 0x00, 0x56, 0xCC};
    for (std::size_t i = 0; i < kBatch; ++i) {
        length = floorbench::encodeAck(request, datagrams[i].data(), 99.0f);
        datagrams[i][floorbench::kInvokeIdAt] = static_cast<std::uint8_t>(i);
        vectors[i] = {datagrams[i].data(), length};
        headers[i].msg_hdr.msg_name = &to;
        headers[i].msg_hdr.msg_namelen = sizeof to;
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    unsigned long long sent = 0;
    for (std::uint8_t turn = 0; stopped == 0; turn = static_cast<std::uint8_t>(turn + kBatch)) {
        for (std::size_t i = 0; i < kBatch; ++i) {
            datagrams[i][floorbench::kInvokeIdAt] = static_cast<std::uint8_t>(turn + i);
        }
        const int n = sendmmsg(fd.get(), headers.data(), kBatch, 0);
        sent += n > 0 ? static_cast<unsigned long long>(n) : 0;
    }
    std::printf("flood %llu\n", sent);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "serve") {
            in_addr first{};
            if (inet_pton(AF_INET, args[2].c_str(), &first) != 1) {
                throw std::invalid_argument("bad address " + args[2]);
            }
            Controllers controllers(std::stoul(args[1]), ntohl(first.s_addr), modeOf(args[3]));
            controllers.printAddresses();
            controllers.serve();
            controllers.printSpans();
            return 0;
        }
        if (args.size() == 2 && args[0] == "flood") {
            return flood(args[1]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_controllers: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_controllers serve COUNT FIRST_ADDRESS MODE\n"
                         "       bench_controllers flood ADDRESS:PORT\n");
    return 2;
}

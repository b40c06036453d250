// Devices on one fixed local port: controllers that answer only to that
// port, replies handed to the device that waits for them and to no other,
// invoke ids unique on the port and waited for in line, what the kernel
// keeps out named, and a port in use named.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sock_diag.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "bacnet/shared_port.h"
#include "bacnet/udp_client.h"
#include "loopback_socket.h"
#include "udp_responder.h"

namespace bacnet::test {
namespace {

constexpr int kGenerousTimeoutMs = 5000;

// One send of a controller: `from` the controller's index, after delayMs.
struct Send {
    std::size_t from;
    Bytes datagram;
    int delayMs = 0;
};

// What the controllers send for request number `seen` (from 1, over all of
// them), received by controller `at`.
using Answer = std::function<std::vector<Send>(std::size_t at, const Bytes& request, int seen)>;

// Controllers on 127.0.0.1, 127.0.0.2, ... that send every reply to
// 127.0.0.1:replyPort, whichever port the request came from, as many field
// devices do with 47808; within 30 s.
class Controllers {
public:
    Controllers(std::uint16_t replyPort, std::size_t count, Answer answer)
        : replyPort_(replyPort), answer_(std::move(answer))
    {
        for (std::size_t k = 0; k < count; ++k) {
            sockets_.push_back(boundUdpSocket(INADDR_LOOPBACK + static_cast<std::uint32_t>(k), 0));
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Controllers()
    {
        stop_ = true;
        thread_.join();
    }
    std::string peer(std::size_t k) const
    {
        return "127.0.0." + std::to_string(k + 1) + ":" +
               std::to_string(localPortOf(sockets_.at(k).get()));
    }

private:
    using Clock = std::chrono::steady_clock;

    void run()
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(replyPort_);
        std::vector<std::pair<Clock::time_point, Send>> due;
        std::vector<pollfd> ready(sockets_.size());
        int seen = 0;
        for (const auto end = Clock::now() + std::chrono::seconds(30);
             !stop_ && Clock::now() < end;) {
            const auto now = Clock::now();
            for (auto at = due.begin(); at != due.end();) {
                if (at->first > now) {
                    ++at;
                    continue;
                }
                const Bytes& datagram = at->second.datagram;
                sendto(sockets_.at(at->second.from).get(), datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
                at = due.erase(at);
            }
            for (std::size_t k = 0; k < sockets_.size(); ++k) {
                ready[k] = {sockets_[k].get(), POLLIN, 0};
            }
            if (poll(ready.data(), ready.size(), due.empty() ? 20 : 1) <= 0) {
                continue;
            }
            for (std::size_t k = 0; k < sockets_.size(); ++k) {
                Bytes request(2048);
                const ssize_t got = (ready[k].revents & POLLIN) != 0
                                        ? recv(sockets_[k].get(), request.data(), request.size(), 0)
                                        : -1;
                if (got <= 0) {
                    continue;
                }
                request.resize(static_cast<std::size_t>(got));
                for (Send& send : answer_(k, request, ++seen)) {
                    due.emplace_back(Clock::now() + std::chrono::milliseconds(send.delayMs),
                                     std::move(send));
                }
            }
        }
    }

    std::uint16_t replyPort_;
    std::vector<FileDescriptor> sockets_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Controller k answers each request at once with values[k].
Answer answering(std::vector<float> values)
{
    return [values](std::size_t at, const Bytes& request, int) {
        return std::vector<Send>{{at, ackFor(request, values.at(at))}};
    };
}

TransportOptions onPort(std::uint16_t port, const Route& route = {})
{
    TransportOptions options;
    options.localPort = port;
    options.route = route;
    return options;
}

struct Read {
    int status = -1;
    float value = 0.0f;
    std::string failure;
};

Read readOnce(UdpClient& client)
{
    Read read;
    if (client.sendReadProperty(0, 22220, 85, kArrayAll) == 1) {
        read.status = client.receive(read.value);
    } else {
        read.status = 0;
    }
    read.failure = describe(client.lastFailure());
    return read;
}

// Two devices on one local port read two controllers at once, each getting
// its own controller's value; a device on an ephemeral port never hears a
// controller that answers to the fixed port only.
TEST(SharedPort, DevicesOnOnePortReadControllersThatAnswerOnlyToIt)
{
    const std::uint16_t port = unusedFixedPort();
    Controllers controllers(port, 3, answering({21.5f, -3.25f, 7.0f}));
    UdpClient a(controllers.peer(0), kGenerousTimeoutMs, 0, onPort(port));
    UdpClient b(controllers.peer(1), kGenerousTimeoutMs, 0, onPort(port));
    EXPECT_EQ(a.localPort(), port);
    EXPECT_EQ(b.localPort(), port);
    for (int round = 0; round < 2; ++round) {
        Read readA;
        Read readB;
        std::thread other([&] { readB = readOnce(b); });
        readA = readOnce(a);
        other.join();
        EXPECT_EQ(readA.status, 1) << readA.failure;
        EXPECT_EQ(readA.value, 21.5f);
        EXPECT_EQ(readB.status, 1) << readB.failure;
        EXPECT_EQ(readB.value, -3.25f);
    }
    UdpClient ephemeral(controllers.peer(2), 200, 0);
    const Read unheard = readOnce(ephemeral);
    EXPECT_EQ(unheard.status, 0);
    EXPECT_EQ(unheard.failure, "time-out after 1 attempt of 200 ms");
}

// Two devices behind one address, both reading the same property: the
// controller answers the second request first, so only the invoke id (and,
// behind a router, SNET/SADR) tells the replies apart.
TEST(SharedPort, TwoDevicesBehindOneAddressGetTheirOwnReplies)
{
    for (const bool routed : {false, true}) {
        SCOPED_TRACE(routed ? "behind a router" : "one address");
        UdpResponder responder([routed](const std::vector<Bytes>& requests) {
            std::vector<Outgoing> replies;
            if (requests.size() % 2 != 0) {
                return replies;
            }
            for (std::size_t k = requests.size(); k-- > requests.size() - 2;) {
                const Bytes& request = requests[k];
                const float value = static_cast<float>(k + 1);
                replies.push_back({routed ? fromSource(ackFor(withoutDestination(request), value),
                                                       5, {request.at(9)})
                                          : ackFor(request, value)});
            }
            return replies;
        });
        const std::uint16_t port = unusedFixedPort();
        Route first;
        Route second;
        if (routed) {
            first = {5, 1, {0x0c}};
            second = {5, 1, {0x0d}};
        }
        UdpClient a(responder.peer(), kGenerousTimeoutMs, 0, onPort(port, first));
        UdpClient b(responder.peer(), kGenerousTimeoutMs, 0, onPort(port, second));
        ASSERT_EQ(a.sendReadProperty(0, 22220, 85, kArrayAll), 1);
        ASSERT_EQ(b.sendReadProperty(0, 22220, 85, kArrayAll), 1);
        float valueA = 0.0f;
        float valueB = 0.0f;
        int statusB = -1;
        std::thread other([&] { statusB = b.receive(valueB); });
        EXPECT_EQ(a.receive(valueA), 1) << describe(a.lastFailure());
        other.join();
        EXPECT_EQ(statusB, 1) << describe(b.lastFailure());
        EXPECT_EQ(valueA, 1.0f);
        EXPECT_EQ(valueB, 2.0f);
        const std::vector<Received> received = responder.finish();
        ASSERT_EQ(received.size(), 2u);
        const std::size_t idOffset = routed ? 8 + 5 : 8;
        EXPECT_NE(received[0].datagram.at(idOffset), received[1].datagram.at(idOffset));
        EXPECT_EQ(ntohs(received[0].from.sin_port), port);
        EXPECT_EQ(ntohs(received[1].from.sin_port), port);
    }
}

TEST(SharedPort, APortInUseIsNamed)
{
    const FileDescriptor holder = boundUdpSocket(INADDR_ANY, 0);
    const std::uint16_t port = localPortOf(holder.get());
    try {
        UdpClient client("127.0.0.1:47808", kGenerousTimeoutMs, 0, onPort(port));
        FAIL() << "bound a port in use";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "local UDP port " + std::to_string(port) +
                                             " is in use by another program: Address already in "
                                             "use");
    }
}

// cancel() ends a wait on the shared port at once, and the port's other
// device keeps reading.
TEST(SharedPort, CancelEndsOneDevicesWaitOnly)
{
    const std::uint16_t port = unusedFixedPort();
    UdpResponder silentPeer([](const std::vector<Bytes>&) { return std::vector<Outgoing>{}; });
    Controllers controller(port, 1, answering({4.5f}));
    UdpClient waiting(silentPeer.peer(), kGenerousTimeoutMs, 3, onPort(port));
    UdpClient reading(controller.peer(0), kGenerousTimeoutMs, 0, onPort(port));
    ASSERT_EQ(waiting.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    int status = -1;
    std::thread waiter([&] {
        float value = 0.0f;
        status = waiting.receive(value);
    });
    const Read read = readOnce(reading);
    waiting.cancel();
    waiter.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(waiting.lastFailure().kind, ReadOutcome::Kind::Cancelled);
    EXPECT_EQ(read.status, 1) << read.failure;
    EXPECT_EQ(read.value, 4.5f);
}

// A controller that sends a forged copy of each reply from another
// controller's address first (a router's too, behind it the same network and
// address): the invoke id, unique on the port, keeps it from the other
// device, and the address from its own.
TEST(SharedPort, AReplyFromAnotherControllersAddressIsNoValue)
{
    for (const bool routed : {false, true}) {
        SCOPED_TRACE(routed ? "two routers" : "two controllers");
        const Route route = routed ? Route{5, 1, {0x0c}} : Route{};
        const auto reply = [&](const Bytes& request, float value) {
            return routed ? fromSource(ackFor(withoutDestination(request), value), 5, {0x0c})
                          : ackFor(request, value);
        };
        // Controller 0 answers once controller 1 has sent both.
        const std::uint16_t port = unusedFixedPort();
        Controllers controllers(port, 2, [&](std::size_t at, const Bytes& request, int) {
            if (at == 0) {
                return std::vector<Send>{{0, reply(request, 21.5f), 100}};
            }
            return std::vector<Send>{{0, reply(request, 99.0f)}, {1, reply(request, -3.25f), 20}};
        });
        UdpClient a(controllers.peer(0), kGenerousTimeoutMs, 0, onPort(port, route));
        UdpClient b(controllers.peer(1), kGenerousTimeoutMs, 0, onPort(port, route));
        for (int round = 0; round < 3; ++round) {
            Read readB;
            std::thread other([&] { readB = readOnce(b); });
            const Read readA = readOnce(a);
            other.join();
            EXPECT_EQ(readA.status, 1) << readA.failure;
            EXPECT_EQ(readA.value, 21.5f);
            EXPECT_EQ(readB.status, 1) << readB.failure;
            EXPECT_EQ(readB.value, -3.25f);
        }
    }
}

// 300 devices of one controller, each with a thread of its own, all reading
// at once from a controller that takes 50 ms: 256 have an invoke id in flight,
// the others wait in line for one, and every read of every device gets its
// value. The receive queue is sized for the devices.
TEST(SharedPort, MoreDevicesThanInvokeIdsAllRead)
{
    constexpr int kDevices = 300;
    constexpr int kReads = 3;
    const std::uint16_t port = unusedFixedPort();
    Controllers controller(port, 1, [](std::size_t, const Bytes& request, int) {
        return std::vector<Send>{{0, ackFor(request, 1.5f), 50}};
    });
    std::vector<std::unique_ptr<UdpClient>> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(
            std::make_unique<UdpClient>(controller.peer(0), kGenerousTimeoutMs, 0, onPort(port)));
    }
    bool sized = false;
    for (const SharedPort::ReceiveBuffer& buffer : SharedPort::receiveBuffers()) {
        sized = sized || (buffer.port == port && buffer.asked == 256 * 4096 && buffer.granted > 0);
    }
    EXPECT_TRUE(sized);
    std::atomic<int> read{0};
    std::vector<std::thread> threads;
    for (auto& device : devices) {
        threads.emplace_back([&read, &device] {
            for (int i = 0; i < kReads; ++i) {
                const Read one = readOnce(*device);
                read += one.status == 1 && one.value == 1.5f ? 1 : 0;
            }
        });
    }
    // A device that never gets an id would hold the test: cancelled at last.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read < kDevices * kReads && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& device : devices) {
        device->cancel();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(read, kDevices * kReads);
}

// Every invoke id but one claimed by members of another address.
std::vector<std::unique_ptr<SharedPort::Member>> claimAllIdsButOne(std::uint16_t port)
{
    sockaddr_storage elsewhere{};
    reinterpret_cast<sockaddr_in&>(elsewhere).sin_family = AF_INET;
    std::vector<std::unique_ptr<SharedPort::Member>> busy;
    for (int i = 0; i < 255; ++i) {
        busy.push_back(std::make_unique<SharedPort::Member>(
            SharedPort::open(AF_INET, port), elsewhere, sizeof(sockaddr_in), Route{}));
        busy.back()->claimInvokeId();
    }
    return busy;
}

// A read that timed out leaves its invoke id held for as long as it waited:
// with every other id in flight, the next read waits for it, and the late
// reply to the first (which echoes the same object) reaches no one. That
// reply is due 1500 ms after the request: 500 ms after the first read's
// time-out and 500 ms before its id comes free, margins wide enough for a
// slow machine.
TEST(SharedPort, ATimedOutInvokeIdIsHeldWhileItsLateReplyMayCome)
{
    const std::uint16_t port = unusedFixedPort();
    Controllers controller(port, 1, [](std::size_t, const Bytes& request, int seen) {
        return std::vector<Send>{
            {0, ackFor(request, static_cast<float>(seen)), seen == 1 ? 1500 : 0}};
    });
    UdpClient first(controller.peer(0), 1000, 0, onPort(port));
    UdpClient second(controller.peer(0), kGenerousTimeoutMs, 0, onPort(port));
    const auto busy = claimAllIdsButOne(port);
    const Read late = readOnce(first);
    EXPECT_EQ(late.failure, "time-out after 1 attempt of 1000 ms");
    const Read next = readOnce(second);
    EXPECT_EQ(next.status, 1) << next.failure;
    EXPECT_EQ(next.value, 2.0f);
}

// The second in line gets a held invoke id when its time comes, not only once
// some other exchange ends: with every id in flight or held, two reads wait in
// line; one id comes free and the first takes it (its controller never
// answers), and the second, now first, takes the held id 1000 ms after the
// timed-out read that held it. Both are cancelled after 10 s, far past that.
TEST(SharedPort, TheNextInLineGetsAHeldIdWhenItComesFree)
{
    const std::uint16_t port = unusedFixedPort();
    // Controller 0 never answers, controller 1 at once.
    Controllers controllers(port, 2, [](std::size_t at, const Bytes& request, int) {
        return at == 0 ? std::vector<Send>{} : std::vector<Send>{{1, ackFor(request, 6.5f)}};
    });
    UdpClient timedOut(controllers.peer(0), 1000, 0, onPort(port));
    UdpClient silent(controllers.peer(0), 60000, 0, onPort(port));
    UdpClient second(controllers.peer(1), kGenerousTimeoutMs, 0, onPort(port));
    const auto busy = claimAllIdsButOne(port);
    EXPECT_EQ(readOnce(timedOut).failure, "time-out after 1 attempt of 1000 ms");

    const std::shared_ptr<SharedPort> shared = SharedPort::open(AF_INET, port);
    const auto waitInLine = [&shared](std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (shared->inLine() != count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return shared->inLine();
    };
    Read firstRead;
    Read secondRead;
    std::thread first([&] { firstRead = readOnce(silent); });
    EXPECT_EQ(waitInLine(1), 1u);
    std::thread next([&] { secondRead = readOnce(second); });
    EXPECT_EQ(waitInLine(2), 2u);
    busy.front()->endExchange();

    std::promise<void> done;
    std::thread watchdog([&, finished = done.get_future()] {
        if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            second.cancel();
        }
        silent.cancel();
    });
    next.join();
    done.set_value();
    first.join();
    watchdog.join();
    EXPECT_EQ(secondRead.status, 1) << secondRead.failure;
    EXPECT_EQ(secondRead.value, 6.5f);
    EXPECT_EQ(firstRead.failure, "cancelled");
}

// A segmented reply is answered: the Abort that refuses it is no second
// request, and the invoke id is free at once. With every other id in flight
// the next read gets it; held, it would come free only after the first
// read's 60 s, far past the 10 s after which the next read is cancelled.
TEST(SharedPort, ASegmentedReplyFreesItsInvokeIdAtOnce)
{
    const std::uint16_t port = unusedFixedPort();
    Controllers controller(port, 1, [](std::size_t, const Bytes& request, int seen) {
        // The second datagram is the Abort.
        if (seen == 2) {
            return std::vector<Send>{};
        }
        return std::vector<Send>{{0, seen == 1 ? segmentedAckFor(request) : ackFor(request, 2.5f)}};
    });
    UdpClient first(controller.peer(0), 60000, 0, onPort(port));
    UdpClient second(controller.peer(0), kGenerousTimeoutMs, 0, onPort(port));
    const auto busy = claimAllIdsButOne(port);
    const Read segmented = readOnce(first);
    EXPECT_EQ(segmented.failure, "segmented reply, not accepted");
    std::promise<void> done;
    std::thread watchdog([&second, finished = done.get_future()] {
        if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            second.cancel();
        }
    });
    const Read next = readOnce(second);
    done.set_value();
    watchdog.join();
    EXPECT_EQ(next.status, 1) << next.failure;
    EXPECT_EQ(next.value, 2.5f);
}

// A read waiting in line for an invoke id (all 256 in flight) ends at once
// with cancel(), as the stop cancels every device; the ids come back with
// their holders. Cancelled only once it is in line (within the test's
// 30 s): a cancel before would end it the same way.
TEST(SharedPort, CancelEndsAWaitInLine)
{
    const std::uint16_t port = unusedFixedPort();
    Controllers controller(port, 1, answering({4.5f}));
    UdpClient waiting(controller.peer(0), kGenerousTimeoutMs, 0, onPort(port));
    sockaddr_storage elsewhere{};
    reinterpret_cast<sockaddr_in&>(elsewhere).sin_family = AF_INET;
    std::vector<std::unique_ptr<SharedPort::Member>> busy;
    for (int i = 0; i < 256; ++i) {
        busy.push_back(std::make_unique<SharedPort::Member>(
            SharedPort::open(AF_INET, port), elsewhere, sizeof(sockaddr_in), Route{}));
        busy.back()->claimInvokeId();
    }
    Read read;
    std::thread reader([&] { read = readOnce(waiting); });
    const std::shared_ptr<SharedPort> shared = SharedPort::open(AF_INET, port);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shared->inLine() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(shared->inLine(), 1u);
    waiting.cancel();
    reader.join();
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.failure, "cancelled");
    busy.clear();
    UdpClient next(controller.peer(0), kGenerousTimeoutMs, 0, onPort(port));
    const Read after = readOnce(next);
    EXPECT_EQ(after.status, 1) << after.failure;
}

// Datagrams from a port that is no controller's (here valid replies to the
// pending request) are dropped by the kernel's filter; the time-out names
// them.
// Whether the kernel tells a socket's drop count (SO_MEMINFO). qemu-user
// passes no such option on, so there the drop tests have nothing to see.
bool kernelCountsDrops()
{
    const FileDescriptor probe = boundUdpSocket(INADDR_LOOPBACK, 0);
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    return getsockopt(probe.get(), SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
           length > SK_MEMINFO_DROPS * sizeof info[0];
}

TEST(SharedPort, DatagramsFromNoControllerAreDroppedAndNamed)
{
    if (!kernelCountsDrops()) {
        GTEST_SKIP() << "the kernel's drop count (SO_MEMINFO) cannot be read here";
    }
    const std::uint16_t port = unusedFixedPort();
    UdpResponder responder([](const std::vector<Bytes>& requests) {
        return std::vector<Outgoing>(50, Outgoing{ackFor(requests.back(), 99.0f), true});
    });
    UdpClient client(responder.peer(), 300, 0, onPort(port));
    const Read read = readOnce(client);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.failure, "time-out after 1 attempt of 300 ms; the kernel dropped 50 datagrams "
                            "at the local port meanwhile (a full receive queue, or not from a "
                            "controller of the port)");
}

// Datagrams the kernel dropped before the read claimed its invoke id are no
// drops of the read: the count at the claim and the count at the time-out
// are the same counter's.
TEST(SharedPort, DropsBeforeTheClaimAreNotNamed)
{
    if (!kernelCountsDrops()) {
        GTEST_SKIP() << "the kernel's drop count (SO_MEMINFO) cannot be read here";
    }
    const std::uint16_t port = unusedFixedPort();
    UdpResponder silentPeer([](const std::vector<Bytes>&) { return std::vector<Outgoing>{}; });
    UdpClient client(silentPeer.peer(), 300, 0, onPort(port));
    const FileDescriptor stranger = boundUdpSocket(INADDR_LOOPBACK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    const Bytes datagram = unicast("01 00 10 08");
    for (int i = 0; i < 20; ++i) {
        sendto(stranger.get(), datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Never claimed, a member's count is all the port's drops: wait until
    // the kernel has counted the 20 (within the test's 30 s).
    sockaddr_storage elsewhere{};
    reinterpret_cast<sockaddr_in&>(elsewhere).sin_family = AF_INET;
    const SharedPort::Member watcher(SharedPort::open(AF_INET, port), elsewhere,
                                     sizeof(sockaddr_in), Route{});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (watcher.droppedSinceClaim() < 20 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(watcher.droppedSinceClaim(), 20u);
    const Read read = readOnce(client);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.failure, "time-out after 1 attempt of 300 ms");
}

// A device behind a router whose reply, under its invoke id, names another
// network: no value, and the time-out names it, as on a socket of its own.
TEST(SharedPort, AReplyFromAnotherRouteIsNamed)
{
    const std::uint16_t port = unusedFixedPort();
    UdpResponder router([](const std::vector<Bytes>& requests) {
        const Bytes& request = requests.back();
        return std::vector<Outgoing>{
            {fromSource(ackFor(withoutDestination(request), 21.5f), 6, {0x0c})}};
    });
    UdpClient client(router.peer(), 300, 0, onPort(port, Route{5, 1, {0x0c}}));
    const Read read = readOnce(client);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.failure,
              "time-out after 1 attempt of 300 ms; 1 reply from the peer could not be "
              "decoded: a reply from network 6, not the routed device's");
}

}  // namespace
}  // namespace bacnet::test

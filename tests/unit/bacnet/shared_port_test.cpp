// Devices on one fixed local port: controllers that answer only to that
// port, replies handed to the device that waits for them, invoke ids never
// shared in flight to one address, and a port in use named.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "bacnet/udp_client.h"
#include "udp_responder.h"

namespace bacnet::test {
namespace {

constexpr int kGenerousTimeoutMs = 5000;

FileDescriptor udpSocket(std::uint32_t address, std::uint16_t port)
{
    FileDescriptor fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        throw std::runtime_error("cannot bind a test socket");
    }
    return fd;
}

std::uint16_t portOf(const FileDescriptor& fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// A port of every local address that nobody holds: bound once, then let go.
std::uint16_t freePort()
{
    return portOf(udpSocket(INADDR_ANY, 0));
}

// A controller on 127.0.0.1 that sends every reply to 127.0.0.1:replyPort,
// whichever port the request came from, as many field devices do with
// 47808. It answers up to `requests` requests, each within 10 s.
class FixedPortPeer {
public:
    FixedPortPeer(std::uint16_t replyPort, float value, int requests = 4)
        : socket_(udpSocket(INADDR_LOOPBACK, 0)),
          thread_([this, replyPort, value, requests] { run(replyPort, value, requests); })
    {
    }
    ~FixedPortPeer()
    {
        stop_ = true;
        thread_.join();
    }
    std::string peer() const { return "127.0.0.1:" + std::to_string(portOf(socket_)); }

private:
    void run(std::uint16_t replyPort, float value, int requests)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(replyPort);
        for (int waited = 0; requests > 0 && !stop_ && waited < 500;) {
            pollfd ready{socket_.get(), POLLIN, 0};
            if (poll(&ready, 1, 20) != 1) {
                ++waited;
                continue;
            }
            Bytes request(2048);
            const ssize_t got = recv(socket_.get(), request.data(), request.size(), 0);
            if (got <= 0) {
                continue;
            }
            request.resize(static_cast<std::size_t>(got));
            const Bytes reply = ackFor(request, value);
            sendto(socket_.get(), reply.data(), reply.size(), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
            --requests;
        }
    }

    FileDescriptor socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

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
    const std::uint16_t port = freePort();
    FixedPortPeer first(port, 21.5f);
    FixedPortPeer second(port, -3.25f);
    UdpClient a(first.peer(), kGenerousTimeoutMs, 0, onPort(port));
    UdpClient b(second.peer(), kGenerousTimeoutMs, 0, onPort(port));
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
    FixedPortPeer third(port, 7.0f);
    UdpClient ephemeral(third.peer(), 200, 0);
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
        const std::uint16_t port = freePort();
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
    const FileDescriptor holder = udpSocket(INADDR_ANY, 0);
    const std::uint16_t port = portOf(holder);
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
    const std::uint16_t port = freePort();
    UdpResponder silentPeer([](const std::vector<Bytes>&) { return std::vector<Outgoing>{}; });
    FixedPortPeer answering(port, 4.5f);
    UdpClient waiting(silentPeer.peer(), kGenerousTimeoutMs, 3, onPort(port));
    UdpClient reading(answering.peer(), kGenerousTimeoutMs, 0, onPort(port));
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

}  // namespace
}  // namespace bacnet::test

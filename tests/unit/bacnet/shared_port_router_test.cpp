// Routed devices on one shared local port behind one router: the router's
// network messages reach the devices behind it.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "bacnet/udp_client.h"
#include "loopback_socket.h"
#include "udp_responder.h"

namespace bacnet::test {
namespace {

constexpr int kGenerousTimeoutMs = 5000;

// A port of every local address that nobody holds: bound once, then let go.
std::uint16_t freePort()
{
    return localPortOf(boundUdpSocket(INADDR_ANY, 0).get());
}

TransportOptions behindTheRouter(std::uint16_t network, std::uint8_t address,
                                 std::uint16_t localPort)
{
    TransportOptions options;
    options.route.network = network;
    options.route.addressLength = 1;
    options.route.address[0] = address;
    options.localPort = localPort;
    return options;
}

// The router answers a request for network 78 with device 0d's value and
// rejects network 77: the device behind 77 reads first and its read ends at
// once with the router's words; the device behind 78 then reads its value
// on the same port.
TEST(SharedPortRouter, TheRoutersRejectionReachesTheDeviceBehindIt)
{
    UdpResponder router([](const std::vector<Bytes>& requests) {
        const Bytes& request = requests.back();
        const std::uint16_t network =
            static_cast<std::uint16_t>(request.at(6) << 8 | request.at(7));
        if (network == 77) {
            return std::vector<Outgoing>{{unicast("01 80 03 01 00 4D")}};
        }
        return std::vector<Outgoing>{
            {fromSource(ackFor(withoutDestination(request), 21.5f), 78, {0x0d})}};
    });
    const std::uint16_t port = freePort();
    UdpClient rejected(router.peer(), kGenerousTimeoutMs, 3, behindTheRouter(77, 0x0c, port));
    UdpClient served(router.peer(), kGenerousTimeoutMs, 3, behindTheRouter(78, 0x0d, port));
    ASSERT_EQ(rejected.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    float value = 0.0f;
    EXPECT_EQ(rejected.receive(value), 0);
    EXPECT_EQ(describe(rejected.lastFailure()),
              "router " + router.peer() + " rejects network 77: not directly connected (reason 1)");
    ASSERT_EQ(served.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    EXPECT_EQ(served.receive(value), 1) << describe(served.lastFailure());
    EXPECT_EQ(value, 21.5f);
}

}  // namespace
}  // namespace bacnet::test

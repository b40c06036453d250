// The receive queues of the host's clients' fixed local ports, as a host
// process sees them through the host library (this test, like the runner,
// also links a copy of the BACnet library, which holds none of them).

#include <netinet/in.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "bacnet/loopback_socket.h"
#include "zozhost/udp_bacnet_client.h"

namespace {

TEST(LocalPortQueues, NameThePortOfTheHostsClients)
{
    std::uint16_t port = 0;
    {
        const bacnet::FileDescriptor taken = bacnet::test::boundUdpSocket(INADDR_ANY, 0);
        port = bacnet::test::localPortOf(taken.get());
    }
    bacnet::TransportOptions options;
    options.localPort = port;
    const zozhost::UdpBacnetClient client("127.0.0.1:47808", 1000, 0, options);
    bool found = false;
    for (const zozhost::LocalPortQueue& queue : zozhost::localPortQueues()) {
        found = found || (queue.port == port && queue.asked > 0 && queue.granted > 0);
    }
    EXPECT_TRUE(found);
}

}  // namespace

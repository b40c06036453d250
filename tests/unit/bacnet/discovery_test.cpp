#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bacnet/discovery.h"
#include "loopback_socket.h"
#include "udp_responder.h"

namespace bacnet::test {
namespace {

using Requests = std::vector<Bytes>;

// Every case waits out the whole time-out: long enough for a loaded machine
// to answer on loopback.
constexpr int kTimeoutMs = 1000;

// I-Am of device INSTANCE (3 octets of hex), max APDU 1476, no
// segmentation, vendor 999, after an NPDU of `npdu`.
Bytes iAm(const std::string& npdu, const std::string& instance)
{
    return unicast(npdu + " 10 00 C4 02 " + instance + " 22 05 C4 91 03 22 03 E7");
}

// A peer that answers a Who-Is with several I-Ams: device 1001 twice (once
// more from its other port), device 1002 behind a router (SNET 5, SADR 0C),
// a datagram that is no I-Am, and device 1001 again from the same address.
std::vector<Outgoing> crowd(const Requests&)
{
    return {{iAm("01 00", "00 03 E9")},
            {iAm("01 00", "00 03 E9"), true},
            {iAm("01 08 00 05 01 0C", "00 03 EA")},
            {hexBytes("81 0A 00 06 01 00")},
            {iAm("01 00", "00 03 E9")}};
}

TEST(DiscoverDevices, ListsEachDeviceOncePerAddressAndRoute)
{
    UdpResponder responder(crowd);
    const std::vector<Discovered> found =
        discoverDevices(responder.peer(), std::nullopt, kTimeoutMs);
    const std::vector<Received> received = responder.finish();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(toHex(received[0].datagram), toHex(hexBytes("81 0A 00 0C 01 20 FF FF 00 FF 10 08")));

    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].iAm.deviceInstance, 1001u);
    EXPECT_EQ(found[0].from, responder.peer());
    EXPECT_EQ(found[0].iAm.vendorId, 999u);
    EXPECT_EQ(found[0].iAm.maxApduLength, 1476u);
    EXPECT_EQ(found[0].iAm.segmentation, 3u);
    EXPECT_TRUE(found[0].iAm.sourceAddress.empty());
    EXPECT_EQ(found[1].iAm.deviceInstance, 1001u);
    EXPECT_NE(found[1].from, responder.peer());
    EXPECT_EQ(found[1].from.rfind("127.0.0.1:", 0), 0u) << found[1].from;
    EXPECT_EQ(found[2].iAm.deviceInstance, 1002u);
    EXPECT_EQ(found[2].from, responder.peer());
    EXPECT_EQ(found[2].iAm.sourceNetwork, 5u);
    EXPECT_EQ(toHex(found[2].iAm.sourceAddress), "0c");
}

// With a device instance the Who-Is names it alone, and another device's
// I-Am is not listed.
TEST(DiscoverDevices, ForOneDeviceListsThatDeviceOnly)
{
    UdpResponder responder(crowd);
    const std::vector<Discovered> found = discoverDevices(responder.peer(), 1002u, kTimeoutMs);
    const std::vector<Received> received = responder.finish();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(toHex(received[0].datagram),
              toHex(hexBytes("81 0A 00 12 01 20 FF FF 00 FF 10 08 0A 03 EA 1A 03 EA")));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].iAm.deviceInstance, 1002u);
}

// An I-Am a BBMD forwarded names the device's own B/IP address,
// 192.0.2.10:47808, not the BBMD's.
TEST(DiscoverDevices, AForwardedIAmNamesItsOrigin)
{
    UdpResponder responder([](const Requests&) {
        return std::vector<Outgoing>{
            {forwarded("C0 00 02 0A BA C0", "01 00 10 00 C4 02 00 03 E9 22 05 C4 91 03 22 03 E7")}};
    });
    const std::vector<Discovered> found =
        discoverDevices(responder.peer(), std::nullopt, kTimeoutMs);
    responder.finish();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].iAm.deviceInstance, 1001u);
    EXPECT_EQ(found[0].from, "192.0.2.10:47808");
}

// A device that answers the Who-Is with a broadcast to its BACnet port, not
// to the Who-Is's port: the Who-Is goes out from that port when it is free,
// so the I-Am is heard. Here the "broadcast" is an I-Am sent to port Q of
// loopback, Q the target's port, again and again while discovery listens.
TEST(DiscoverDevices, HearsAnIAmSentToTheBacnetPort)
{
    // The device's socket is bound first, so that its own port is never the
    // target's. The target's port is free when chosen; another program may
    // still take it before discovery binds it, so a port found in use is
    // chosen again (three times at most).
    const FileDescriptor fd = boundUdpSocket(INADDR_LOOPBACK, 0);
    std::vector<Discovered> found;
    Listening listening;
    std::uint16_t port = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string target = closedLoopbackPeer();
        port = static_cast<std::uint16_t>(std::stoi(target.substr(target.find(':') + 1)));
        std::atomic<bool> done{false};
        std::thread device([&] {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(port);
            const Bytes announce = iAm("01 00", "00 03 E9");
            while (!done) {
                sendto(fd.get(), announce.data(), announce.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        listening = {};
        found = discoverDevices(target, std::nullopt, kTimeoutMs, 0, 0, &listening);
        done = true;
        device.join();
        if (listening.bound || listening.whyNot.find("in use") == std::string::npos) {
            break;
        }
    }
    EXPECT_TRUE(listening.bound) << listening.whyNot;
    EXPECT_EQ(listening.port, port);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].iAm.deviceInstance, 1001u);
}

// With the target's port taken here (by the device itself, on one machine),
// the Who-Is goes out from an ephemeral port, the replies are heard, and
// the reason the BACnet port was not is kept.
TEST(DiscoverDevices, SaysWhyTheBacnetPortWasNotListenedOn)
{
    UdpResponder responder(crowd);
    Listening listening;
    const std::vector<Discovered> found =
        discoverDevices(responder.peer(), std::nullopt, kTimeoutMs, 0, 0, &listening);
    EXPECT_EQ(found.size(), 3u);
    EXPECT_FALSE(listening.bound);
    EXPECT_EQ(std::to_string(listening.port),
              responder.peer().substr(responder.peer().find(':') + 1));
    EXPECT_NE(listening.whyNot.find("is in use by another program"), std::string::npos)
        << listening.whyNot;
}

TEST(DiscoverDevices, NobodyAnsweringIsAnEmptyList)
{
    EXPECT_TRUE(discoverDevices(closedLoopbackPeer(), std::nullopt, 200).empty());
}

TEST(DiscoverDevices, RefusesABadTargetOrTimeout)
{
    EXPECT_THROW(discoverDevices("127.0.0.1:0", std::nullopt, kTimeoutMs), std::invalid_argument);
    EXPECT_THROW(discoverDevices("127.0.0.1:47808", std::nullopt, 0), std::invalid_argument);
}

}  // namespace
}  // namespace bacnet::test

// Devices behind a BACnet router: the route's texts, the destination put
// into requests, the source read from replies, and a routed read on the wire.

#include <gtest/gtest.h>

#include <string>

#include "bacnet/exchange.h"
#include "bacnet/npdu.h"
#include "bacnet/route.h"
#include "bacnet/routed_npdu.h"
#include "bacnet/udp_client.h"
#include "udp_responder.h"

namespace bacnet::test {
namespace {

// Checks routing from text to wire. The early tests are tables run straight against the parsing,
// rewriting and source-matching functions. The later ones start a loopback UdpResponder that plays
// the router, build a client with a route in its TransportOptions, and compare both the result and
// the octets that arrived. Responders build replies by taking the destination out of the last
// request, answering it as a local one and, where wanted, adding a source. The long timeout is for
// reads that should end early; tests that must time out use 200 ms instead.
constexpr int kGenerousTimeoutMs = 5000;

// Throws on a bad address, so a typing error in a table fails the test instead of quietly giving
// an empty route. The network is taken as given, without a range check.
Route routeOf(std::uint16_t network, const std::string& addressHex)
{
    Route route;
    route.network = network;
    std::string error;
    if (!parseRouteAddress(addressHex, route, error)) {
        throw std::invalid_argument(error);
    }
    return route;
}

TEST(RouteText, TakesNetworksAndAddressesTheBacnetToolsTake)
{
    // Plain decimal from 1 to 65534 is taken; 65535 is BACnet's global broadcast network, not one
    // a device sits on. 123456 must be refused and not cut to 16 bits, where it would become the
    // valid-looking 57920.
    const struct {
        const char* text;
        bool valid;
        std::uint16_t network;
    } networks[] = {
        {"1", true, 1},       {"5", true, 5},   {"65534", true, 65534}, {"0", false, 0},
        {"65535", false, 0},  {"", false, 0},   {"-1", false, 0},       {"0x10", false, 0},
        {"123456", false, 0}, {" 5", false, 0},
    };
    for (const auto& c : networks) {
        // No case uses 7, so finding it afterwards proves that a refused text left the caller's
        // network alone.
        std::uint16_t network = 7;
        std::string error;
        EXPECT_EQ(parseRouteNetwork(c.text, network, error), c.valid) << '"' << c.text << '"';
        EXPECT_EQ(network, c.valid ? c.network : 7) << '"' << c.text << '"';
        EXPECT_EQ(error.empty(), c.valid) << '"' << c.text << '"';
    }
    // An address is one to six whole octets, two hex digits each, with no prefix or separator.
    // Upper case is taken and shown in lower case.
    const struct {
        const char* text;
        bool valid;
        const char* shown;
    } addresses[] = {
        {"0c", true, "0c"},
        {"0C", true, "0c"},
        {"0a1b2c3d4e5f", true, "0a1b2c3d4e5f"},
        {"", false, nullptr},
        {"c", false, nullptr},
        {"0g", false, nullptr},
        {"0a1b2c3d4e5f60", false, nullptr},
        {"0x0c", false, nullptr},
        {"0c 0d", false, nullptr},
    };
    for (const auto& c : addresses) {
        Route route;
        // Set before the parse, and expected in the description afterwards: parsing an address
        // must keep the network.
        route.network = 5;
        std::string error;
        EXPECT_EQ(parseRouteAddress(c.text, route, error), c.valid) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(describeRoute(route), std::string("network 5, address ") + c.shown);
        } else {
            // "0g" and "0c 0d" begin with usable digits, so a length of 0 also shows that no
            // partly read address is left behind.
            EXPECT_EQ(route.addressLength, 0) << '"' << c.text << '"';
            EXPECT_NE(error.find("1 to 6 octets"), std::string::npos) << error;
        }
    }
}

TEST(RoutedNpdu, AddsTheDestinationAndHopCount255)
{
    // The destination bit 20 is added to the control octet, so 04 becomes 24 and 08 becomes 28.
    // Network, address length and address go straight after it, ahead of any source; the hop count
    // FF goes after the source. For network 5, address 0c that is 00 05 01 0C and FF, five octets
    // more, and the BVLC length has to grow with them.
    const struct {
        const char* name;
        Bytes datagram;
        Route route;
        Bytes routed;  // empty: refused
    } cases[] = {
        {"read_property", unicast("01 04 00 05 07 0C 0C 00 00 56 CC 19 55"), routeOf(5, "0c"),
         unicast("01 24 00 05 01 0C FF 00 05 07 0C 0C 00 00 56 CC 19 55")},
        {"six_octet_address_on_network_65534", unicast("01 00 40 07 00"),
         routeOf(65534, "0a1b2c3d4e5f"), unicast("01 20 FF FE 06 0A 1B 2C 3D 4E 5F FF 40 07 00")},
        {"source_kept_before_the_hop_count", unicast("01 08 00 09 01 22 30 01 0C"),
         routeOf(5, "0c"), unicast("01 28 00 05 01 0C 00 09 01 22 FF 30 01 0C")},
        {"forwarded_npdu", forwarded("7F 00 00 01 BA C0", "01 00 10 08"), routeOf(3, "01"),
         forwarded("7F 00 00 01 BA C0", "01 20 00 03 01 01 FF 10 08")},
        {"already_routed", unicast("01 20 00 03 01 01 FF 10 08"), routeOf(5, "0c"), {}},
        {"network_message", unicast("01 80 00"), routeOf(5, "0c"), {}},
        {"not_bvlc", hexBytes("82 0A 00 06 01 00"), routeOf(5, "0c"), {}},
        {"npdu_cut_short", unicast("01"), routeOf(5, "0c"), {}},
        {"source_cut_short", unicast("01 08 00 09 04 22"), routeOf(5, "0c"), {}},
    };
    for (const auto& c : cases) {
        std::uint8_t out[64] = {};
        const std::size_t length =
            addDestination(c.datagram.data(), c.datagram.size(), c.route, out, sizeof out);
        // A refusal returns length 0, which prints as the same empty text as the empty expected
        // datagram.
        EXPECT_EQ(toHex(out, length), toHex(c.routed)) << c.name;
    }
    const Bytes request = unicast("01 04 00 05 07 0C");
    // The request has 10 octets, 4 of BVLC header and 6 of NPDU. It would fit in 12, but the
    // routed result needs 15.
    std::uint8_t small[12] = {};
    EXPECT_EQ(addDestination(request.data(), request.size(), routeOf(5, "0c"), small, sizeof small),
              0u)
        << "a result longer than the buffer";
}

// The one parser's source (SNET/SADR) against a route: a reply with a SADR
// longer than any route's six octets is parsed, and is the source of no
// route.
TEST(RoutedNpdu, ReadsTheSourceOfAReply)
{
    // An empty Route stands for a reply without a source. In the case with a destination, the
    // parser has to step over network 9, address 22 to find the source. The seven-octet source
    // shares its first six octets with the route, so a comparison of the prefix alone would
    // wrongly match.
    const struct {
        const char* name;
        Bytes datagram;
        bool parsed;
        Route source;
    } cases[] = {
        {"local", unicast("01 00 30 05 0C"), true, {}},
        {"routed", unicast("01 08 00 05 01 0C 30 05 0C"), true, routeOf(5, "0c")},
        {"routed_with_destination", unicast("01 28 00 09 01 22 00 05 01 0C FF 30 05"), true,
         routeOf(5, "0c")},
        {"forwarded", forwarded("7F 00 00 01 BA C0", "01 08 00 07 02 0A 0B 30"), true,
         routeOf(7, "0a0b")},
        {"source_cut_short", unicast("01 08 00 05 02 0C"), false, {}},
        {"source_longer_than_six_octets", unicast("01 08 00 05 07 01 02 03 04 05 06 07 30"), true,
         routeOf(5, "010203040506")},
        {"not_bvlc", hexBytes("82 0A 00 06 01 00"), false, {}},
    };
    for (const auto& c : cases) {
        Frame frame;
        DatagramFault fault;
        EXPECT_EQ(parseDatagram(c.datagram.data(), c.datagram.size(), frame, fault), c.parsed)
            << c.name;
        if (!c.parsed) {
            continue;
        }
        // The expectation is turned round by the case's name, so renaming that row means changing
        // this text too.
        const bool tooLong = std::string(c.name) == "source_longer_than_six_octets";
        EXPECT_EQ(frame.sourceIs(c.source), !tooLong) << c.name;
        // No row has this source, so a match that accepts everything would fail here.
        EXPECT_FALSE(frame.sourceIs(routeOf(9, "ff"))) << c.name;
    }
}

// The router answers first itself, then for other devices behind it; only
// the reply from network 5, address 0c is the value.
TEST(RoutedRead, CarriesTheRouteAndTakesOnlyTheRoutedDevicesReply)
{
    // Each wrong reply misses the route in one way: no source, another address, another network,
    // or a longer address that starts with 0c. All answer the same request, and their values
    // differ, so a wrongly taken reply shows in the value.
    UdpResponder responder([](const std::vector<Bytes>& requests) {
        const Bytes local = withoutDestination(requests.back());
        return std::vector<Outgoing>{
            {ackFor(local, 1.0f)},
            {fromSource(ackFor(local, 2.0f), 5, {0x0d})},
            {fromSource(ackFor(local, 3.0f), 6, {0x0c})},
            {fromSource(ackFor(local, 4.0f), 5, {0x0c, 0x00})},
            {fromSource(ackFor(local, 21.5f), 5, {0x0c})},
        };
    });
    TransportOptions options;
    options.route = routeOf(5, "0c");
    // The 0 allows no resend, so exactly one request can be expected at the responder.
    UdpClient client(responder.peer(), kGenerousTimeoutMs, 0, options);
    ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 1) << describe(client.lastFailure());
    EXPECT_EQ(value, 21.5f);
    const std::vector<Received> received = responder.finish();
    ASSERT_EQ(received.size(), 1u);
    // Object type 0 with instance 22220 travels as 00 00 56 CC and property 85 as 55. The octet
    // after 00 05 is the invoke id, 00 for this client's first read.
    EXPECT_EQ(toHex(received[0].datagram),
              toHex(unicast("01 24 00 05 01 0C FF 00 05 00 0C 0C 00 00 56 CC 19 55")));
}

// Without the routed device's answer the read is a time-out, not the
// router's own object read as the device's, and the time-out counts the
// router's own reply; the router's word about another network is no answer
// either, and counts too.
TEST(RoutedRead, TheRoutersOwnRepliesAreNoValue)
{
    // The route is to network 5, while the messages name 6, or 6 and 7. They raise the count to 2,
    // but the text still gives a single cause.
    const struct {
        const char* name;
        const char* message;  // a network message after the reply, or none
        const char* failure;
    } cases[] = {
        {"own_object", nullptr,
         "time-out after 1 attempt of 200 ms; 1 reply from the peer could not be decoded: a reply "
         "of the router itself, not of the routed device"},
        {"reject_message_to_another_network", "01 80 03 01 00 06",
         "time-out after 1 attempt of 200 ms; 2 replies from the peer could not be decoded: a "
         "reply of the router itself, not of the routed device"},
        {"router_busy_for_another_network", "01 80 04 00 06 00 07",
         "time-out after 1 attempt of 200 ms; 2 replies from the peer could not be decoded: a "
         "reply of the router itself, not of the routed device"},
    };
    for (const auto& c : cases) {
        UdpResponder responder([&c](const std::vector<Bytes>& requests) {
            // No source is added here, which is what marks the reply as the router's own.
            std::vector<Outgoing> replies{{ackFor(withoutDestination(requests.back()), 1.0f)}};
            if (c.message != nullptr) {
                replies.push_back({unicast(c.message)});
            }
            return replies;
        });
        TransportOptions options;
        options.route = routeOf(5, "0c");
        // Each case waits out the full 200 ms, and the expected texts contain that number, so
        // change them together.
        UdpClient client(responder.peer(), 200, 0, options);
        ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
        float value = 0.0f;
        EXPECT_EQ(client.receive(value), 0) << c.name;
        EXPECT_EQ(describe(client.lastFailure()), c.failure) << c.name;
    }
}

// A reply of another device behind the router is counted by the time-out,
// with its network.
TEST(RoutedRead, AReplyFromAnotherNetworkIsNamedInTheTimeout)
{
    // Only the network differs from the route; address 0c and the request answered are right.
    UdpResponder responder([](const std::vector<Bytes>& requests) {
        return std::vector<Outgoing>{
            {fromSource(ackFor(withoutDestination(requests.back()), 4.0f), 6, {0x0c})}};
    });
    TransportOptions options;
    options.route = routeOf(5, "0c");
    UdpClient client(responder.peer(), 200, 0, options);
    ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 0);
    EXPECT_EQ(describe(client.lastFailure()),
              "time-out after 1 attempt of 200 ms; 1 reply from the peer could not be decoded: a "
              "reply from network 6, not the routed device's");
}

// A router that cannot reach the route's network says so: a
// Reject-Message-To-Network for it, or a Router-Busy-To-Network naming it
// or no network. The read ends at once (no resend) with the router, the
// network and the reason, as an unreachable device.
TEST(RoutedRead, ARouterThatCannotReachTheNetworkEndsTheReadAtOnce)
{
    // Network 77 is 4D on the wire. A reject carries its reason before the network, while a busy
    // message carries a list: the route's network may come second in it, and an empty list means
    // all networks.
    const struct {
        const char* name;
        const char* message;
        const char* says;  // after "router 127.0.0.1:PORT "
    } cases[] = {
        {"reject_not_directly_connected", "01 80 03 01 00 4D",
         "rejects network 77: not directly connected (reason 1)"},
        {"reject_router_busy", "01 80 03 02 00 4D", "rejects network 77: router busy (reason 2)"},
        {"router_busy_for_the_network", "01 80 04 00 05 00 4D",
         "is busy for network 77 (Router-Busy-To-Network)"},
        {"router_busy_for_every_network", "01 80 04",
         "is busy for network 77 (Router-Busy-To-Network)"},
    };
    for (const auto& c : cases) {
        // The request is ignored because a network message has no invoke id to echo; the client
        // can tie it to the read only by the network.
        UdpResponder responder([&c](const std::vector<Bytes>&) {
            return std::vector<Outgoing>{{unicast(c.message)}};
        });
        TransportOptions options;
        options.route = routeOf(77, "0c");
        // Three resends are allowed, so the single request counted below shows that the router's
        // message ended the read, not that the attempts ran out.
        UdpClient client(responder.peer(), kGenerousTimeoutMs, 3, options);
        ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
        float value = 0.0f;
        EXPECT_EQ(client.receive(value), 0) << c.name;
        const ReadOutcome failure = client.lastFailure();
        EXPECT_EQ(std::string(kindName(failure.kind)), "unreachable") << c.name;
        // The responder's port is known only at run time, so the text is put together from its
        // peer name.
        EXPECT_EQ(describe(failure), "router " + responder.peer() + " " + c.says) << c.name;
        EXPECT_EQ(responder.finish().size(), 1u) << c.name << ": no resend";
    }
}

// The probe's exchange sends its own requests along the same route.
TEST(RoutedExchange, SendsEveryRequestAlongTheRoute)
{
    UdpResponder responder([](const std::vector<Bytes>& requests) {
        // The request itself comes back with a source added, not an acknowledgement, since this
        // test does not decode a value.
        return std::vector<Outgoing>{{fromSource(withoutDestination(requests.back()), 5, {0x0c})}};
    });
    TransportOptions options;
    options.route = routeOf(5, "0c");
    Exchange exchange(responder.peer(), kGenerousTimeoutMs, 0, options);
    const Bytes request = unicast("01 04 02 75 01 0C 0C 02 00 00 01 19 4B");
    // The check passed in accepts any datagram, so the result does not depend on the reply's
    // content.
    const Exchange::Outcome outcome =
        exchange.run(request, [](const std::uint8_t*, std::size_t) { return true; });
    ASSERT_TRUE(outcome.answered()) << outcome.reason;
    // The reply is handed back as received, source included: control 04 plus the source bit 08
    // gives 0C.
    EXPECT_EQ(toHex(outcome.reply),
              toHex(unicast("01 0C 00 05 01 0C 02 75 01 0C 0C 02 00 00 01 19 4B")));
    const std::vector<Received> received = responder.finish();
    ASSERT_EQ(received.size(), 1u);
    // The caller's octets from 02 75 on are unchanged; only the destination and hop count were put
    // in front of them.
    EXPECT_EQ(toHex(received[0].datagram),
              toHex(unicast("01 24 00 05 01 0C FF 02 75 01 0C 0C 02 00 00 01 19 4B")));
}

}  // namespace
}  // namespace bacnet::test

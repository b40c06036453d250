/*
 * Checks how a peer text becomes a host and a port, and which resolved address is then used.
 * Tables of texts go through parsePeer and the stricter parseControllerPeer, which report by a
 * bool, two output arguments and an error text. The order of preference among addresses is checked
 * on addrinfo lists built by hand, without a resolver, while the localhost case goes through
 * resolvePeer and depends on the machine's name resolution.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

#include "bacnet/peer.h"
#include "bacnet/peer_socket.h"

namespace bacnet {
namespace {

// What parsePeer must yield for text: the brackets of an IPv6 address are stripped, and 47808 is
// used when no port is written.
struct GoodPeer {
    const char* text;
    const char* host;
    std::uint16_t port;
};

// Ports 1 and 65535 are the ends of the accepted range. An IPv6 address keeps its zone (%lo) but
// needs brackets, since its own colons could not be told from the port's.
const GoodPeer kGoodPeers[] = {
    {"127.0.0.1", "127.0.0.1", 47808},
    {"127.0.0.1:47809", "127.0.0.1", 47809},
    {"10.0.0.1:1", "10.0.0.1", 1},
    {"10.0.0.1:65535", "10.0.0.1", 65535},
    {"localhost", "localhost", 47808},
    {"plant-7.example_site.org:47810", "plant-7.example_site.org", 47810},
    {"[::1]", "::1", 47808},
    {"[::1]:47809", "::1", 47809},
    {"[fe80::1%lo]:47808", "fe80::1%lo", 47808},
};

TEST(ParsePeer, AcceptsAddressesAndNames)
{
    for (const GoodPeer& peer : kGoodPeers) {
        std::string host;
        std::uint16_t port = 0;
        std::string error;
        EXPECT_TRUE(parsePeer(peer.text, host, port, error)) << peer.text << ": " << error;
        EXPECT_EQ(host, peer.host) << peer.text;
        EXPECT_EQ(port, peer.port) << peer.text;
    }
}

// Near misses of the accepted forms: ports 0 and 65536 just outside the range, signs and spaces
// that a lenient number parser would take, dotted numbers that are no IPv4 address and must not
// pass as names, empty name labels, and brackets left open, empty or around something other than
// IPv6.
const char* const kBadPeers[] = {
    "",
    ":47808",
    "127.0.0.1:",
    "127.0.0.1:0",
    "127.0.0.1:65536",
    "127.0.0.1:999999",
    "127.0.0.1:abc",
    "127.0.0.1:-1",
    "127.0.0.1:+5",
    "127.0.0.1: 5",
    "127.0.0.1:5:6",
    "300.1.2.3",
    "1.2.3",
    "a b",
    "host$",
    ".example.org",
    "example..org",
    "example.org.",
    "::1",
    "[::1",
    "[::1]x",
    "[::1]:",
    "[]:47808",
    "[zz::1]:47808",
    "[127.0.0.1]",
    "host\nname",
};

TEST(ParsePeer, RejectsWithOneLineReason)
{
    for (const char* text : kBadPeers) {
        // These starting values show that a failed parse writes neither output.
        std::string host = "unchanged";
        std::uint16_t port = 1;
        std::string error;
        EXPECT_FALSE(parsePeer(text, host, port, error)) << '"' << text << '"';
        EXPECT_FALSE(error.empty()) << '"' << text << '"';
        // The text with a line break in it must not carry that break into the message.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(host, "unchanged") << '"' << text << '"';
        EXPECT_EQ(port, 1) << '"' << text << '"';
    }
}

// Texts that parse but name no controller, each refused with its reason;
// the rest as parsePeer takes them.
TEST(ParseControllerPeer, RefusesWhatCannotBeAControllerWithTheReason)
{
    const struct {
        const char* text;
        const char* reason;  // nullptr: taken
    } cases[] = {
        {"127.0.0.1:47809", nullptr},
        {"localhost", nullptr},
        {"127.255.255.255", nullptr},  // a subnet's broadcast shows only when sent to
        {"[::1]:47808", "BACnet/IPv6 peers are not supported; give the controller's IPv4 address"},
        {"[fe80::1%lo]:47808",
         "BACnet/IPv6 peers are not supported; give the controller's IPv4 address"},
        {"0.0.0.0:47808",
         "0.0.0.0 is no controller's address (it stands for every local address); give the "
         "controller's IPv4 address"},
        {"255.255.255.255",
         "255.255.255.255 is the broadcast address; give the controller's own address"},
        {"127.0.0.1:0", "port must be a number from 1 to 65535"},
    };
    for (const auto& c : cases) {
        std::string host = "unchanged";
        std::uint16_t port = 1;
        std::string error;
        EXPECT_EQ(parseControllerPeer(c.text, host, port, error), c.reason == nullptr) << c.text;
        EXPECT_EQ(error, c.reason == nullptr ? "" : c.reason) << c.text;
        if (c.reason != nullptr) {
            EXPECT_EQ(host, "unchanged") << c.text;
        }
    }
}

// Network information written after the port, as some BACnet tools take
// it, is named as such rather than as a bad port.
TEST(ParsePeer, NamesNetworkInformationInThePeerText)
{
    // A colon, an at sign, a slash and a comma all bring the same message, after an address or a
    // name.
    for (const char* text : {"192.0.2.1:47808:5:0c", "127.0.0.1:47808@5:0c", "router:47808/5",
                             "127.0.0.1:47808,5,0c"}) {
        std::string host;
        std::uint16_t port = 0;
        std::string error;
        EXPECT_FALSE(parsePeer(text, host, port, error)) << text;
        EXPECT_EQ(error,
                  "the peer is the router's ADDRESS:PORT only; give the network and address of a "
                  "device behind it apart (dnet, dadr)")
            << text;
    }
}

TEST(ParsePeer, RejectsOverlongHostName)
{
    // The limit is 253 characters: 254 are refused, and substr(1) drops one to reach it. The name
    // is a single label, so no shorter limit applies to a label here.
    const std::string name(254, 'a');
    std::string host;
    std::uint16_t port = 0;
    std::string error;
    EXPECT_FALSE(parsePeer(name, host, port, error));
    EXPECT_TRUE(parsePeer(name.substr(1), host, port, error)) << error;
}

// A name with both kinds of address is reached at its first IPv4 one,
// whatever order the resolver gives them in; a name with IPv6 addresses
// alone at its first.
TEST(PreferIpv4, TakesTheFirstIpv4AnswerElseTheFirst)
{
    // The list under test is the IPv6 address, then v4a, then v4b. It is built from the back, so
    // that a node can point at one already defined.
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    sockaddr_in v4a{};
    v4a.sin_family = AF_INET;
    sockaddr_in v4b{};
    v4b.sin_family = AF_INET;
    addrinfo last{};
    last.ai_family = AF_INET;
    last.ai_addr = reinterpret_cast<sockaddr*>(&v4b);
    addrinfo second{};
    second.ai_family = AF_INET;
    second.ai_addr = reinterpret_cast<sockaddr*>(&v4a);
    second.ai_next = &last;
    addrinfo first{};
    first.ai_family = AF_INET6;
    first.ai_addr = reinterpret_cast<sockaddr*>(&v6);
    first.ai_next = &second;
    EXPECT_EQ(&preferIpv4(first), &second);
    EXPECT_EQ(&preferIpv4(second), &second);
    addrinfo onlyV6{};
    onlyV6.ai_family = AF_INET6;
    addrinfo alsoV6{};
    alsoV6.ai_family = AF_INET6;
    onlyV6.ai_next = &alsoV6;
    EXPECT_EQ(&preferIpv4(onlyV6), &onlyV6);
}

// "localhost" resolves, and to IPv4 loopback where the resolver has it.
TEST(PreferIpv4, LocalhostIsReachedOverIpv4)
{
    sockaddr_storage peer{};
    socklen_t length = 0;
    resolvePeer("localhost:47808", peer, length);
    // The family is asserted first, because the cast below is valid only for an IPv4 address.
    ASSERT_EQ(peer.ss_family, AF_INET);
    EXPECT_EQ(ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr), INADDR_LOOPBACK);
}

}  // namespace
}  // namespace bacnet

#include <gtest/gtest.h>

#include <string>

#include "bacnet/peer.h"

namespace bacnet {
namespace {

struct GoodPeer {
    const char* text;
    const char* host;
    std::uint16_t port;
};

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
        std::string host = "unchanged";
        std::uint16_t port = 1;
        std::string error;
        EXPECT_FALSE(parsePeer(text, host, port, error)) << '"' << text << '"';
        EXPECT_FALSE(error.empty()) << '"' << text << '"';
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(host, "unchanged") << '"' << text << '"';
        EXPECT_EQ(port, 1) << '"' << text << '"';
    }
}

TEST(ParsePeer, RejectsOverlongHostName)
{
    const std::string name(254, 'a');
    std::string host;
    std::uint16_t port = 0;
    std::string error;
    EXPECT_FALSE(parsePeer(name, host, port, error));
    EXPECT_TRUE(parsePeer(name.substr(1), host, port, error)) << error;
}

}  // namespace
}  // namespace bacnet

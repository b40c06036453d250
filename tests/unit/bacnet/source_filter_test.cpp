// The kernel filter of a shared port, attached to a real socket: datagrams
// from the listed sources pass, every other one is dropped before the
// receive queue, with one address or many (the search tree's branches).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bacnet/file_descriptor.h"
#include "bacnet/source_filter.h"
#include "loopback_socket.h"

namespace bacnet::test {
namespace {

Source sourceOf(const FileDescriptor& fd)
{
    const sockaddr_in local = localAddressOf(fd.get());
    return {ntohl(local.sin_addr.s_addr), ntohs(local.sin_port)};
}

// The sources that reach `receiver` when each of `senders` sends one datagram.
std::vector<Source> passed(const FileDescriptor& receiver,
                           const std::vector<FileDescriptor>& senders)
{
    const sockaddr_in to = localAddressOf(receiver.get());
    for (const FileDescriptor& sender : senders) {
        sendto(sender.get(), "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    std::vector<Source> from;
    for (;;) {
        sockaddr_in source{};
        socklen_t length = sizeof source;
        char byte = 0;
        if (recvfrom(receiver.get(), &byte, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source),
                     &length) < 0) {
            return from;
        }
        from.push_back({ntohl(source.sin_addr.s_addr), ntohs(source.sin_port)});
    }
}

void attach(const FileDescriptor& fd, std::vector<sock_filter> code)
{
    ASSERT_FALSE(code.empty());
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    ASSERT_EQ(setsockopt(fd.get(), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program), 0);
}

// `addresses` loopback addresses (127.0.1.1 on), two ports each; the first
// port of every other address is listed, and both ports of the last.
struct Case {
    const char* name;
    std::uint32_t addresses;
};

class SourceFilter : public ::testing::TestWithParam<Case> {};

TEST_P(SourceFilter, PassesTheListedSourcesOnly)
{
    const FileDescriptor receiver = boundUdpSocket(INADDR_LOOPBACK, 0);
    std::vector<FileDescriptor> senders;
    std::vector<Source> listed;
    std::vector<Source> expected;
    for (std::uint32_t a = 0; a < GetParam().addresses; ++a) {
        for (int port = 0; port < 2; ++port) {
            senders.push_back(boundUdpSocket(0x7F000101 + a, 0));
            const bool last = a + 1 == GetParam().addresses;
            if ((a % 2 == 0 && port == 0) || last) {
                listed.push_back(sourceOf(senders.back()));
            }
        }
    }
    // A third port of the last address, listed nowhere: kept out even where
    // every other sender is listed.
    senders.push_back(boundUdpSocket(0x7F000101 + GetParam().addresses - 1, 0));
    std::sort(listed.begin(), listed.end());
    attach(receiver, sourceFilter(listed));
    std::vector<Source> got = passed(receiver, senders);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, listed);
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceFilter,
                         ::testing::Values(Case{"one_address", 1}, Case{"one_leaf", 8},
                                           Case{"a_tree", 37}, Case{"a_deep_tree", 300}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SourceFilterLimits, NoSourceDropsEverythingAndTooManyGiveNoFilter)
{
    const FileDescriptor receiver = boundUdpSocket(INADDR_LOOPBACK, 0);
    std::vector<FileDescriptor> senders;
    senders.push_back(boundUdpSocket(INADDR_LOOPBACK, 0));
    attach(receiver, sourceFilter({}));
    EXPECT_TRUE(passed(receiver, senders).empty());

    std::vector<Source> many;
    for (std::uint32_t a = 0; a < 2000; ++a) {
        many.push_back({0x0A000000 + a, 47808});
    }
    EXPECT_TRUE(sourceFilter(many).empty());
}

}  // namespace
}  // namespace bacnet::test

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

namespace bacnet::test {
namespace {

FileDescriptor boundSocket(std::uint32_t address, std::uint16_t port)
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

sockaddr_in addressOf(const FileDescriptor& fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length);
    return local;
}

Source sourceOf(const FileDescriptor& fd)
{
    const sockaddr_in local = addressOf(fd);
    return {ntohl(local.sin_addr.s_addr), ntohs(local.sin_port)};
}

// The sources that reach `receiver` when each of `senders` sends one datagram.
std::vector<Source> passed(const FileDescriptor& receiver,
                           const std::vector<FileDescriptor>& senders)
{
    const sockaddr_in to = addressOf(receiver);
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
    const FileDescriptor receiver = boundSocket(INADDR_LOOPBACK, 0);
    std::vector<FileDescriptor> senders;
    std::vector<Source> listed;
    std::vector<Source> expected;
    for (std::uint32_t a = 0; a < GetParam().addresses; ++a) {
        for (int port = 0; port < 2; ++port) {
            senders.push_back(boundSocket(0x7F000101 + a, 0));
            const bool last = a + 1 == GetParam().addresses;
            if ((a % 2 == 0 && port == 0) || last) {
                listed.push_back(sourceOf(senders.back()));
            }
        }
    }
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
    const FileDescriptor receiver = boundSocket(INADDR_LOOPBACK, 0);
    std::vector<FileDescriptor> senders;
    senders.push_back(boundSocket(INADDR_LOOPBACK, 0));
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

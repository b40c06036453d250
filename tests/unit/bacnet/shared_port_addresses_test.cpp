// A shared local port tells replies apart by the controller's address, not
// its port alone: two controllers on 127.0.0.1 and 127.0.0.2, one UDP port.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "bacnet/udp_client.h"
#include "loopback_socket.h"
#include "udp_responder.h"

namespace bacnet::test {
namespace {

const std::uint32_t kSecondLoopback = INADDR_LOOPBACK + 1;  // 127.0.0.2

// One request to a controller socket within 5 s, and where it came from.
Bytes requestTo(const FileDescriptor& controller, sockaddr_in& from)
{
    pollfd ready{controller.get(), POLLIN, 0};
    if (poll(&ready, 1, 5000) != 1) {
        return {};
    }
    Bytes request(2048);
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(controller.get(), request.data(), request.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    request.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return request;
}

// Device A reads through controller A (127.0.0.1:P) and times out; device B
// then reads the same object through controller B (127.0.0.2:P), which stays
// silent. A reply of controller A that answers B's request in every field
// (invoke id, object, property) but comes from A's address is a late reply
// of another controller: B times out, it never takes 21.5 as its value.
TEST(SharedPortAddresses, AnotherControllersReplyIsNeverTheValue)
{
    const FileDescriptor controllerA = boundUdpSocket(INADDR_LOOPBACK, 0);
    const std::uint16_t port = localPortOf(controllerA.get());
    FileDescriptor controllerB;
    try {
        controllerB = boundUdpSocket(kSecondLoopback, port);
    } catch (const std::runtime_error& error) {
        GTEST_SKIP() << error.what();
    }
    TransportOptions shared;
    shared.localPort = localPortOf(boundUdpSocket(INADDR_ANY, 0).get());
    UdpClient deviceB("127.0.0.2:" + std::to_string(port), 400, 0, shared);
    UdpClient deviceA("127.0.0.1:" + std::to_string(port), 100, 0, shared);

    ASSERT_EQ(deviceA.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    sockaddr_in replyTo{};
    const Bytes requestA = requestTo(controllerA, replyTo);
    ASSERT_FALSE(requestA.empty());
    float value = 0.0f;
    EXPECT_EQ(deviceA.receive(value), 0);

    ASSERT_EQ(deviceB.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    sockaddr_in fromB{};
    const Bytes requestB = requestTo(controllerB, fromB);
    ASSERT_FALSE(requestB.empty());
    const Bytes late = ackFor(requestB, 21.5f);
    ASSERT_EQ(sendto(controllerA.get(), late.data(), late.size(), 0,
                     reinterpret_cast<const sockaddr*>(&fromB), sizeof fromB),
              static_cast<ssize_t>(late.size()));
    EXPECT_EQ(deviceB.receive(value), 0) << "took " << value;
    EXPECT_EQ(deviceB.lastFailure().kind, ReadOutcome::Kind::Timeout)
        << describe(deviceB.lastFailure());
}

}  // namespace
}  // namespace bacnet::test

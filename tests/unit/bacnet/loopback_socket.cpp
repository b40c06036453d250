/*
 * Opens and inspects the IPv4 UDP sockets the tests use. unusedFixedPort tries random ports
 * through boundUdpSocket and takes its exception to mean that the port is not to be had. Addresses
 * and ports are passed in host order and are in network order only inside a sockaddr_in.
 */
#include "loopback_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace bacnet::test {

FileDescriptor boundUdpSocket(std::uint32_t address, std::uint16_t port)
{
    FileDescriptor fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
        throw std::runtime_error("cannot bind a test socket to " + std::string(text) + ":" +
                                 std::to_string(port));
    }
    return fd;
}

std::uint16_t unusedFixedPort()
{
    int low = 32768;
    int high = 60999;
    // When the file cannot be opened, the two values above stay as they are.
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    // The ports below the range from 10000 and those above it.
    const int below = std::max(0, low - 10000);
    const int above = std::max(0, 65535 - high);
    if (below + above == 0) {
        throw std::runtime_error("no UDP port outside the ephemeral range");
    }
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, below + above - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int at = pick(random);
        // With a range of 32768 to 60999, below is 22768 and above is 4536: 22767 gives port
        // 32767, 22768 skips the range to 61000, and the last value, 27303, gives 65535.
        const auto port =
            static_cast<std::uint16_t>(at < below ? 10000 + at : high + 1 + at - below);
        try {
            // The descriptor is a temporary that ends with this statement, so the port is only
            // tried, not kept for the caller.
            boundUdpSocket(INADDR_ANY, port);
            return port;
        } catch (const std::runtime_error&) {
        }
    }
    throw std::runtime_error("no free UDP port outside the ephemeral range");
}

sockaddr_in localAddressOf(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return local;
}

std::uint16_t localPortOf(int fd)
{
    return ntohs(localAddressOf(fd).sin_port);
}

}  // namespace bacnet::test

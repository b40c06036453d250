#include "loopback_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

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

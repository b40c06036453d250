#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "bacnet/file_descriptor.h"

// Plain UDP sockets for the tests' controllers and peers.
namespace bacnet::test {

// A UDP socket bound to `address` (host order) and `port` (0: a free one).
// Throws std::runtime_error when the bind fails (an address this machine
// does not have, a port in use).
FileDescriptor boundUdpSocket(std::uint32_t address, std::uint16_t port);

// A UDP port of every local address that nobody holds now, outside the
// ephemeral range, picked at random: the ephemeral sockets other tests open
// meanwhile never take it, and tests that run at once seldom pick the same.
// For a fixed local port that a test binds later.
std::uint16_t unusedFixedPort();

// The address and port `fd` is bound to.
sockaddr_in localAddressOf(int fd);
std::uint16_t localPortOf(int fd);

}  // namespace bacnet::test

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bacnet {

// UDP port of BACnet/IP (0xBAC0).
constexpr std::uint16_t kDefaultPort = 47808;

// Splits a peer text into host and port without resolving a name.
// Accepted forms: "HOST", "HOST:PORT", "[IPV6]" and "[IPV6]:PORT", where HOST
// is a dotted IPv4 address or a host name; PORT defaults to kDefaultPort.
// On failure returns false, leaves host and port alone and sets `error` to a
// one-line reason.
bool parsePeer(std::string_view text, std::string& host, std::uint16_t& port, std::string& error);

}  // namespace bacnet

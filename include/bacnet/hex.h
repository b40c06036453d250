#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The one hex encoder of the library, the probe and the host emulation.
namespace bacnet {

// Lower-case hex of the octets, two digits each: "0a1b2c".
std::string toHex(const std::uint8_t* data, std::size_t length);

// "0x0B": an octet as the standard's tables write it.
std::string hexOctet(std::uint32_t octet);

}  // namespace bacnet

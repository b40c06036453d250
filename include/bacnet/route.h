#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bacnet {

// Where a device behind a BACnet router lies: its network number (DNET) and
// its address on that network (DADR). Network 0 means the peer itself is
// the device: no network addresses in the NPDU.
struct Route {
    static constexpr std::size_t kMaxAddressLength = 6;

    std::uint16_t network = 0;
    std::uint8_t addressLength = 0;
    std::array<std::uint8_t, kMaxAddressLength> address{};

    bool routed() const { return network != 0; }
    bool operator==(const Route& other) const
    {
        return network == other.network && addressLength == other.addressLength &&
               address == other.address;
    }
    bool operator!=(const Route& other) const { return !(*this == other); }
};

// A network number of a routed device: decimal, 1 to 65534 (65535 is the
// global broadcast). On failure returns false and sets `error`.
bool parseRouteNetwork(std::string_view text, std::uint16_t& network, std::string& error);

// A device's address on its network: 1 to 6 octets as hex digits ("0c",
// "0a1b2c"). On failure returns false and sets `error`.
bool parseRouteAddress(std::string_view text, Route& route, std::string& error);

// "network 5, address 0c" for messages.
std::string describeRoute(const Route& route);

}  // namespace bacnet

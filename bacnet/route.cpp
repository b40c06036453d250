#include "bacnet/route.h"

#include <cctype>

#include "bacnet/constants.h"
#include "bacnet/hex.h"

namespace bacnet {
namespace {

int hexDigit(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isdigit(u)) {
        return c - '0';
    }
    const int lower = std::tolower(u);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

}  // namespace

bool parseRouteNetwork(std::string_view text, std::uint16_t& network, std::string& error)
{
    unsigned long value = 0;
    // At most five characters are accepted, enough for 65534. Other input still runs through the
    // loop, where the unsigned arithmetic may wrap, but digits is then false and the value is not
    // used. Leading zeros pass, so "00012" is 12.
    bool digits = !text.empty() && text.size() <= 5;
    for (const char c : text) {
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!digits || value < 1 || value > kMaxNetwork) {
        error = "must be a network number from 1 to 65534";
        return false;
    }
    network = static_cast<std::uint16_t>(value);
    return true;
}

bool parseRouteAddress(std::string_view text, Route& route, std::string& error)
{
    const std::size_t octets = text.size() / 2;
    bool valid = text.size() % 2 == 0 && octets >= 1 && octets <= Route::kMaxAddressLength;
    std::array<std::uint8_t, Route::kMaxAddressLength> address{};
    for (std::size_t i = 0; valid && i < octets; ++i) {
        // Two characters make one octet, high half first: "0c" gives 0 and 12, stored as 0x0C.
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        valid = high >= 0 && low >= 0;
        address[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (!valid) {
        error = "must be the device's address on its network: 1 to 6 octets as hex digits, "
                "as in \"0c\"";
        return false;
    }
    // The whole array is copied, so octets past addressLength are zero and nothing of an earlier,
    // longer address remains.
    route.address = address;
    route.addressLength = static_cast<std::uint8_t>(octets);
    return true;
}

std::string describeRoute(const Route& route)
{
    return "network " + std::to_string(route.network) + ", address " +
           toHex(route.address.data(), route.addressLength);
}

}  // namespace bacnet

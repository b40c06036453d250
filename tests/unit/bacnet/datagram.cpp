#include "datagram.h"

#include <cstdio>
#include <stdexcept>

namespace bacnet::test {
namespace {

Bytes withBvlc(std::uint8_t function, const Bytes& body)
{
    Bytes datagram = {0x81, function, 0, 0};
    datagram.insert(datagram.end(), body.begin(), body.end());
    return withBvlcLength(datagram, datagram.size());
}

}  // namespace

Bytes fromHex(const std::string& hex)
{
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    if (digits.size() % 2 != 0) {
        throw std::invalid_argument("odd number of hex digits: " + hex);
    }
    Bytes bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        std::size_t used = 0;
        const unsigned long value = std::stoul(digits.substr(i, 2), &used, 16);
        if (used != 2) {
            throw std::invalid_argument("bad hex digits in: " + hex);
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::string toHex(const Bytes& bytes)
{
    std::string text;
    char octet[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(octet, sizeof octet, "%02X ", byte);
        text += octet;
    }
    return text;
}

Bytes unicast(const std::string& npduAndApdu)
{
    return withBvlc(0x0A, fromHex(npduAndApdu));
}

Bytes forwarded(const std::string& bipAddress, const std::string& npduAndApdu)
{
    return withBvlc(0x04, fromHex(bipAddress + npduAndApdu));
}

Bytes withBvlcLength(Bytes datagram, std::size_t length)
{
    datagram.at(2) = static_cast<std::uint8_t>(length >> 8);
    datagram.at(3) = static_cast<std::uint8_t>(length);
    return datagram;
}

}  // namespace bacnet::test

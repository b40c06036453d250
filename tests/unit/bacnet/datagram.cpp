/*
 * Builds test datagrams from spaced hex text and edits finished ones octet by octet. unicast and
 * forwarded turn text into bytes and put a BVLC header in front, whose length counts the whole
 * datagram. The two routing helpers change the NPDU address fields, so they rewrite that length
 * last.
 */
#include "datagram.h"

#include <cstring>
#include <stdexcept>

#include "zozhost/hex.h"

namespace bacnet::test {
namespace {

Bytes withBvlc(std::uint8_t function, const Bytes& body)
{
    // The two zeros reserve the length field until the total is known.
    Bytes datagram = {0x81, function, 0, 0};
    datagram.insert(datagram.end(), body.begin(), body.end());
    return withBvlcLength(datagram, datagram.size());
}

}  // namespace

Bytes hexBytes(const std::string& spacedHex)
{
    std::string digits;
    for (char c : spacedHex) {
        if (c != ' ') {
            digits += c;
        }
    }
    std::string bytes;
    if (!zozhost::fromHex(digits, bytes)) {
        throw std::invalid_argument("not hex: " + spacedHex);
    }
    return Bytes(bytes.begin(), bytes.end());
}

Bytes unicast(const std::string& npduAndApdu)
{
    return withBvlc(0x0A, hexBytes(npduAndApdu));
}

Bytes forwarded(const std::string& bipAddress, const std::string& npduAndApdu)
{
    return withBvlc(0x04, hexBytes(bipAddress + npduAndApdu));
}

Bytes withBvlcLength(Bytes datagram, std::size_t length)
{
    // Throws below four octets. The length is not compared with the real size, so tests can state
    // a wrong one.
    datagram.at(2) = static_cast<std::uint8_t>(length >> 8);
    datagram.at(3) = static_cast<std::uint8_t>(length);
    return datagram;
}

std::unique_ptr<std::uint8_t[]> exactCopy(const Bytes& bytes)
{
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size()]);
    if (!bytes.empty()) {
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    }
    return copy;
}

Bytes withoutDestination(const Bytes& routed)
{
    // Needs a destination and no source. With DLEN 1 the tail starts at octet 11, after the
    // address and hop count.
    const std::size_t dlen = routed.at(8);
    Bytes local(routed.begin(), routed.begin() + 5);
    local.push_back(static_cast<std::uint8_t>(routed.at(5) & ~0x20));
    local.insert(local.end(), routed.begin() + 9 + static_cast<long>(dlen) + 1, routed.end());
    local[2] = static_cast<std::uint8_t>(local.size() >> 8);
    local[3] = static_cast<std::uint8_t>(local.size());
    return local;
}

Bytes fromSource(Bytes reply, std::uint16_t network, const Bytes& address)
{
    Bytes source = {static_cast<std::uint8_t>(network >> 8), static_cast<std::uint8_t>(network),
                    static_cast<std::uint8_t>(address.size())};
    source.insert(source.end(), address.begin(), address.end());
    reply[5] = static_cast<std::uint8_t>(reply[5] | 0x08);
    // Network 5 and address 2A insert 00 05 01 2A after the control octet, which requires a reply
    // without a destination.
    reply.insert(reply.begin() + 6, source.begin(), source.end());
    reply[2] = static_cast<std::uint8_t>(reply.size() >> 8);
    reply[3] = static_cast<std::uint8_t>(reply.size());
    return reply;
}

}  // namespace bacnet::test

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zozhost/hex.h"

// Builders of test datagrams from hex text, so each case shows its bytes.
namespace bacnet::test {

using Bytes = std::vector<std::uint8_t>;

// "81 0a 00 11" -> bytes; spaces are ignored. Throws on a malformed string.
Bytes hexBytes(const std::string& spacedHex);

using zozhost::toHex;

// Prefixes the NPDU and APDU with a BVLC Original-Unicast-NPDU header whose
// length field matches the datagram.
Bytes unicast(const std::string& npduAndApdu);

// Same with a Forwarded-NPDU header carrying the 6-octet B/IP address.
Bytes forwarded(const std::string& bipAddress, const std::string& npduAndApdu);

// Overwrites the BVLC length field.
Bytes withBvlcLength(Bytes datagram, std::size_t length);

// An exact-size heap copy, so a sanitizer sees any read past the end.
std::unique_ptr<std::uint8_t[]> exactCopy(const Bytes& bytes);

// The request a device behind a router would see, had it no route: the
// NPDU's destination and hop count taken out.
Bytes withoutDestination(const Bytes& routed);

// A reply with SNET and SADR, as a router passes it on.
Bytes fromSource(Bytes reply, std::uint16_t network, const Bytes& address);

}  // namespace bacnet::test

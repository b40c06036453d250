#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bacnet/byte_reader.h"
#include "bacnet/constants.h"
#include "bacnet/datagram_fault.h"

// BACnet/IP framing around an APDU: the BVLC header and the NPDU, and the
// first two octets of a reply's APDU. Pure functions on byte buffers, shared
// by every service.
namespace bacnet {

// Where the APDU of a received datagram lies, and how it came.
struct Frame {
    const std::uint8_t* apdu = nullptr;
    std::size_t apduLength = 0;
    std::uint8_t bvlcFunction = 0;
    bool expectingReply = false;
    bool routed = false;  // the NPDU names a source network (SNET)
    // When routed: SNET, and SADR within the datagram.
    std::uint16_t sourceNetwork = 0;
    const std::uint8_t* sourceAddress = nullptr;
    std::size_t sourceAddressLength = 0;
};

// Datagram grammar:
//   BVLC  81 FUNCTION LENGTH(2, the whole datagram) [B/IP ADDRESS(6) for Forwarded-NPDU]
//   NPDU  01 CONTROL [DNET(2) DLEN(1) DADR(DLEN)] [SNET(2) SLEN(1>0) SADR(SLEN)]
//         [HOP COUNT(1), when DNET is present]
//         CONTROL: 0x80 network-layer message (no APDU), 0x20 DNET present,
//         0x08 SNET present, 0x04 expecting reply, 0x03 priority; 0x50 reserved (zero)
//   APDU  the rest, at least one octet
// Returns false, leaving `frame` alone, for anything else. Reads no byte at or
// beyond data[length].
bool unwrapApdu(const std::uint8_t* data, std::size_t length, Frame& frame);

// The same, setting `fault` to why a datagram is not taken.
bool frameApdu(const std::uint8_t* data, std::size_t length, Frame& frame, DatagramFault& fault);

// A datagram that may answer a confirmed request, split after its invoke id.
struct ReplyApdu {
    std::uint8_t pduType = 0;
    std::size_t apduLength = 0;   // the whole APDU, type and invoke id included
    ByteReader body{nullptr, 0};  // what follows the invoke id
};

// Reply grammar: a datagram unwrapApdu takes whose BVLC function is not
// Original-Broadcast-NPDU (a broadcast never answers a request), its APDU
//   TYPE INVOKE-ID BODY
// with the request's invoke id. Returns false, leaving `reply` alone, for
// anything else.
bool unwrapReply(const std::uint8_t* data, std::size_t length, std::uint8_t invokeId,
                 ReplyApdu& reply);

// The same, setting `fault` when the datagram is not well-formed BACnet/IP
// (another invoke id is no fault: a late reply to an earlier request), and
// leaving it alone otherwise.
bool unwrapReply(const std::uint8_t* data, std::size_t length, std::uint8_t invokeId,
                 ReplyApdu& reply, DatagramFault& fault);

// An Original-Unicast-NPDU datagram around `apdu`, with no network addresses
// and normal priority. Throws std::invalid_argument when the datagram would
// not fit the 16-bit BVLC length.
std::vector<std::uint8_t> wrapUnicast(const std::vector<std::uint8_t>& apdu, bool expectingReply);

}  // namespace bacnet

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bacnet/byte_reader.h"
#include "bacnet/constants.h"
#include "bacnet/datagram_fault.h"
#include "bacnet/route.h"

// BACnet/IP framing around an APDU: the BVLC header and the NPDU, and the
// first two octets of a reply's APDU. Pure functions on byte buffers, shared
// by every service.
namespace bacnet {

// Where the APDU of a received datagram lies, and how it came.
struct Frame {
    // The NPDU's payload: the APDU, or for a network message its message
    // type octet and what follows it.
    const std::uint8_t* apdu = nullptr;
    std::size_t apduLength = 0;
    std::uint8_t bvlcFunction = 0;
    // Forwarded-NPDU: the originating B/IP address (4 octets IPv4, 2 port)
    // within the datagram; nullptr otherwise.
    const std::uint8_t* origin = nullptr;
    std::uint8_t control = 0;     // the NPDU control octet
    bool networkMessage = false;  // a router's own message, no APDU
    bool expectingReply = false;
    bool routed = false;  // the NPDU names a source network (SNET)
    // When routed: SNET, and SADR within the datagram.
    std::uint16_t sourceNetwork = 0;
    const std::uint8_t* sourceAddress = nullptr;
    std::size_t sourceAddressLength = 0;
    bool hasDestination = false;  // the NPDU names a destination (DNET)

    // Whether the source is `route`: SNET and SADR as the route has them, or
    // no source at all for network 0.
    bool sourceIs(const Route& route) const;
};

// The one parser of a received BACnet/IP datagram; every receiver of this
// library goes through it. Datagram grammar:
//   BVLC  81 FUNCTION LENGTH(2, the whole datagram) [B/IP ADDRESS(6) for Forwarded-NPDU]
//   NPDU  01 CONTROL [DNET(2) DLEN(1) DADR(DLEN)] [SNET(2) SLEN(1>0) SADR(SLEN)]
//         [HOP COUNT(1), when DNET is present]
//         CONTROL: 0x80 network-layer message, 0x20 DNET present,
//         0x08 SNET present, 0x04 expecting reply, 0x03 priority; 0x50 reserved (zero)
//   APDU  the rest, at least one octet (a network message: its type and content)
// Returns false, leaving `frame` alone and setting `fault`, for anything else.
// Reads no byte at or beyond data[length].
bool parseDatagram(const std::uint8_t* data, std::size_t length, Frame& frame,
                   DatagramFault& fault);

// parseDatagram for a datagram carrying an APDU: a network message is
// refused (fault NpduControl), and `frame` is then a fresh Frame.
bool frameApdu(const std::uint8_t* data, std::size_t length, Frame& frame, DatagramFault& fault);

// The same without the fault.
bool unwrapApdu(const std::uint8_t* data, std::size_t length, Frame& frame);

// The one list of the PDU types that answer a confirmed request, carrying its
// invoke id in their second octet: Simple-ACK, Complex-ACK, Error, Reject,
// Abort (the type's high nibble; its flags do not matter here).
bool answersRequest(std::uint8_t pduType);

// Whether a router's network message says it cannot reach `network` now: a
// Reject-Message-To-Network for it (type 03, reason, DNET), or a
// Router-Busy-To-Network naming it or no network at all (type 04, DNETs).
// Sets `messageType` and, for a rejection, `reason`.
bool routerRefuses(const Frame& frame, std::uint16_t network, std::uint8_t& messageType,
                   std::uint8_t& reason);

// The invoke id a datagram's APDU answers; -1 when it answers none.
int answeredInvokeId(const Frame& frame);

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

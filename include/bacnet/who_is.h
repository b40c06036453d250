#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bacnet/constants.h"
#include "bacnet/npdu.h"

// Device discovery: a Who-Is sent to one address and the I-Am that answers
// it. Pure functions on byte buffers.
namespace bacnet {

// Who-Is grammar (unconfirmed request 10, service choice 08):
//   10 08 [ [0] low limit, [1] high limit ]   -- Unsigned 0..4194303 each, both or neither
// The datagram is an Original-Unicast-NPDU expecting no reply. With
// `device`, the range is that one instance (low = high = device), so only
// that device answers. Throws std::invalid_argument for a device above
// 4194303.
std::vector<std::uint8_t> encodeWhoIs(std::optional<std::uint32_t> device);

// The same Who-Is for discovery: to every network (DNET 0xFFFF), or as a
// broadcast on network `network` alone when it is not 0, hop count 255, so
// that routers pass it on; as an Original-Broadcast-NPDU when `broadcast`,
// else as an Original-Unicast-NPDU to one address.
std::vector<std::uint8_t> encodeDiscoveryWhoIs(std::optional<std::uint32_t> device, bool broadcast,
                                               std::uint16_t network = 0);

struct IAm {
    std::uint32_t deviceInstance = 0;
    std::uint32_t maxApduLength = 0;
    std::uint32_t segmentation = 0;  // 0 both, 1 transmit, 2 receive, 3 none
    std::uint16_t vendorId = 0;
    // Through a router: the source network and MAC address its NPDU names
    // (SNET, SADR); 0 and empty when the device is on the local network.
    std::uint16_t sourceNetwork = 0;
    std::vector<std::uint8_t> sourceAddress;
};

// I-Am grammar (unconfirmed request 10, service choice 00), application-tagged:
//   10 00 ObjectIdentifier(device, instance 0..4194302) Unsigned(max APDU length accepted)
//         Enumerated(segmentation supported, 0..3) Unsigned(vendor id, 0..65535)
// and nothing after; unicast, broadcast or forwarded, with SNET/SADR when
// routed. Returns false, leaving
// `iAm` alone, for anything else. Reads no byte at or beyond data[length].
bool decodeIAm(const std::uint8_t* data, std::size_t length, IAm& iAm);

// The same on a datagram npdu.h framed.
bool decodeIAm(const Frame& frame, IAm& iAm);

}  // namespace bacnet

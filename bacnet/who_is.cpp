#include "bacnet/who_is.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "bacnet/app_value.h"
#include "bacnet/byte_reader.h"
#include "bacnet/constants.h"
#include "bacnet/npdu.h"

namespace bacnet {
namespace {

std::vector<std::uint8_t> whoIsApdu(std::optional<std::uint32_t> device)
{
    std::vector<std::uint8_t> apdu = {kUnconfirmedRequest, kWhoIsService};
    if (device) {
        // The wildcard instance itself still passes; only larger values throw.
        if (*device > kWildcardDevice) {
            throw std::invalid_argument("BACnet device instance above 4194303");
        }
        // Low and high limit are the same number, so the range holds just this device. Without a
        // device both are left out, which asks every device to answer.
        appendContextUnsigned(apdu, 0, *device);
        appendContextUnsigned(apdu, 1, *device);
    }
    return apdu;
}

}  // namespace

std::vector<std::uint8_t> encodeWhoIs(std::optional<std::uint32_t> device)
{
    return wrapUnicast(whoIsApdu(device), false);
}

std::vector<std::uint8_t> encodeDiscoveryWhoIs(std::optional<std::uint32_t> device, bool broadcast,
                                               std::uint16_t network)
{
    const std::vector<std::uint8_t> apdu = whoIsApdu(device);
    const std::size_t length = 10 + apdu.size();
    const std::uint16_t dnet = network != 0 ? network : kGlobalNetwork;
    // BVLC(4), NPDU version and control, DNET (0xFFFF: every network), DLEN 0,
    // hop count.
    const std::uint8_t header[] = {
        kBvlcType,
        broadcast ? kBvlcOriginalBroadcast : kBvlcOriginalUnicast,
        static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length),
        kNpduVersion,
        kNpduDestinationPresent,
        static_cast<std::uint8_t>(dnet >> 8),
        static_cast<std::uint8_t>(dnet),
        0,
        kHopCount,
    };
    std::vector<std::uint8_t> out(length);
    std::copy(std::begin(header), std::end(header), out.begin());
    std::copy(apdu.begin(), apdu.end(), out.begin() + sizeof header);
    return out;
}

bool decodeIAm(const std::uint8_t* data, std::size_t length, IAm& iAm)
{
    Frame frame;
    return unwrapApdu(data, length, frame) && decodeIAm(frame, iAm);
}

bool decodeIAm(const Frame& frame, IAm& iAm)
{
    ByteReader reader(frame.apdu, frame.apduLength);
    AppValue device;
    AppValue maxApdu;
    AppValue segmentation;
    AppValue vendor;
    if (!reader.expectByte(kUnconfirmedRequest) || !reader.expectByte(kIAmService) ||
        !decodeAppValueOf(reader, AppTag::ObjectIdentifier, device) ||
        !decodeAppValueOf(reader, AppTag::Unsigned, maxApdu) ||
        !decodeAppValueOf(reader, AppTag::Enumerated, segmentation) ||
        !decodeAppValueOf(reader, AppTag::Unsigned, vendor) || !reader.atEnd()) {
        return false;
    }
    // The wildcard instance names no device of its own.
    if (device.object.type != kDeviceObjectType || device.object.instance == kWildcardDevice ||
        segmentation.unsignedValue > kMaxSegmentation || vendor.unsignedValue > kMaxVendorId) {
        return false;
    }
    iAm.deviceInstance = device.object.instance;
    iAm.maxApduLength = maxApdu.unsignedValue;
    iAm.segmentation = segmentation.unsignedValue;
    iAm.vendorId = static_cast<std::uint16_t>(vendor.unsignedValue);
    iAm.sourceNetwork = frame.sourceNetwork;
    iAm.sourceAddress.assign(frame.sourceAddress, frame.sourceAddress + frame.sourceAddressLength);
    return true;
}

}  // namespace bacnet

#include "bacnet/who_is.h"

#include <stdexcept>

#include "bacnet/app_value.h"
#include "bacnet/byte_reader.h"
#include "bacnet/constants.h"
#include "bacnet/npdu.h"

namespace bacnet {
namespace {

constexpr std::uint32_t kMaxSegmentation = 3;
constexpr std::uint32_t kMaxVendorId = 0xFFFF;

}  // namespace

std::vector<std::uint8_t> encodeWhoIs(std::optional<std::uint32_t> device)
{
    std::vector<std::uint8_t> apdu = {kUnconfirmedRequest, kWhoIsService};
    if (device) {
        if (*device > kWildcardDevice) {
            throw std::invalid_argument("BACnet device instance above 4194303");
        }
        appendContextUnsigned(apdu, 0, *device);
        appendContextUnsigned(apdu, 1, *device);
    }
    return wrapUnicast(apdu, false);
}

bool decodeIAm(const std::uint8_t* data, std::size_t length, IAm& iAm)
{
    Frame frame;
    if (!unwrapApdu(data, length, frame)) {
        return false;
    }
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
    return true;
}

}  // namespace bacnet

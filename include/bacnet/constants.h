#pragma once

#include <cstdint>

// The protocol's numbers that more than one part of the library, the probe
// or a test needs, each declared once.
namespace bacnet {

// BVLC (BACnet/IP)
constexpr std::uint8_t kBvlcType = 0x81;
constexpr std::uint8_t kBvlcForwardedNpdu = 0x04;
constexpr std::uint8_t kBvlcOriginalUnicast = 0x0A;
constexpr std::uint8_t kBvlcOriginalBroadcast = 0x0B;

// NPDU
constexpr std::uint8_t kNpduVersion = 0x01;
constexpr std::uint8_t kNpduNetworkMessage = 0x80;
constexpr std::uint8_t kNpduDestinationPresent = 0x20;
constexpr std::uint8_t kNpduSourcePresent = 0x08;
constexpr std::uint8_t kNpduExpectingReply = 0x04;
constexpr std::uint8_t kNpduReservedBits = 0x50;

// APDU types (the high nibble of the first octet) and their flags
constexpr std::uint8_t kConfirmedRequest = 0x00;
constexpr std::uint8_t kUnconfirmedRequest = 0x10;
constexpr std::uint8_t kComplexAck = 0x30;
constexpr std::uint8_t kErrorPdu = 0x50;
constexpr std::uint8_t kRejectPdu = 0x60;
constexpr std::uint8_t kAbortPdu = 0x70;
constexpr std::uint8_t kPduTypeMask = 0xF0;
constexpr std::uint8_t kSegmentedMessage = 0x08;  // Complex-ACK: a segment of a longer reply
constexpr std::uint8_t kAbortFromServer = 0x01;
// A confirmed request's octet 2: up to 1476 octets, no segmented reply accepted.
constexpr std::uint8_t kMaxApduAccepted = 0x05;

// Services
constexpr std::uint8_t kReadPropertyService = 12;
constexpr std::uint8_t kReadPropertyMultipleService = 14;
constexpr std::uint8_t kIAmService = 0x00;
constexpr std::uint8_t kWhoIsService = 0x08;

// Abort reason segmentation-not-supported.
constexpr std::uint8_t kAbortSegmentationNotSupported = 4;

// Tags: the class bit of a tag octet.
constexpr std::uint8_t kContextClass = 0x08;

// Object types and properties the driver and the probe read.
constexpr std::uint16_t kAnalogInputType = 0;
constexpr std::uint16_t kDeviceObjectType = 8;
constexpr std::uint32_t kPropertyEventState = 36;
constexpr std::uint32_t kPropertyMaxApduLength = 62;
constexpr std::uint32_t kPropertyObjectList = 76;
constexpr std::uint32_t kPropertyModelName = 70;
constexpr std::uint32_t kPropertyObjectName = 77;
constexpr std::uint32_t kPropertyOutOfService = 81;
constexpr std::uint32_t kPropertyPresentValue = 85;
constexpr std::uint32_t kPropertyReliability = 103;
constexpr std::uint32_t kPropertySegmentation = 107;
constexpr std::uint32_t kPropertyStatusFlags = 111;
constexpr std::uint32_t kPropertyUnits = 117;
constexpr std::uint32_t kPropertyVendorIdentifier = 120;
constexpr std::uint32_t kPropertyVendorName = 121;

// Device instance that stands for "the device that receives the request".
constexpr std::uint32_t kWildcardDevice = 4194303;

}  // namespace bacnet

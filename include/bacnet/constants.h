#pragma once

#include <cstddef>
#include <cstdint>

// The protocol's numbers, and the library's sizes that follow from them, each
// declared here once for the library, the driver's client, the probe and the
// tests.
namespace bacnet {

// UDP port of BACnet/IP (0xBAC0).
constexpr std::uint16_t kDefaultPort = 47808;

// BVLC (BACnet/IP)
constexpr std::size_t kBvlcHeaderLength = 4;        // type, function, length(2)
constexpr std::size_t kBipAddressLength = 6;        // IPv4 address and UDP port
constexpr std::size_t kMaxDatagramLength = 0xFFFF;  // the BVLC length's limit
// A receive buffer larger than any BACnet/IP datagram (1497-octet NPDU plus
// BVLC header).
constexpr std::size_t kReceiveBufferSize = 2048;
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
constexpr std::uint8_t kHopCount = 255;           // of every datagram sent with a destination
constexpr std::uint16_t kGlobalNetwork = 0xFFFF;  // DNET of a broadcast to every network
// Network messages (the octet after the NPDU header)
constexpr std::uint8_t kWhoIsRouterToNetwork = 0x00;
constexpr std::uint8_t kRejectMessageToNetwork = 0x03;
constexpr std::uint8_t kRouterBusyToNetwork = 0x04;

// APDU types (the high nibble of the first octet) and their flags
constexpr std::uint8_t kConfirmedRequest = 0x00;
constexpr std::uint8_t kUnconfirmedRequest = 0x10;
constexpr std::uint8_t kSimpleAck = 0x20;
constexpr std::uint8_t kComplexAck = 0x30;
constexpr std::uint8_t kErrorPdu = 0x50;
constexpr std::uint8_t kRejectPdu = 0x60;
constexpr std::uint8_t kAbortPdu = 0x70;
constexpr std::uint8_t kPduTypeMask = 0xF0;
constexpr std::uint8_t kFirstReservedPduType = 0x80;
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

// Error class object (1), code unknown-object (31): the object is not there.
constexpr std::uint32_t kErrorClassObject = 1;
constexpr std::uint32_t kErrorCodeUnknownObject = 31;

// Tags: the class bit of a tag octet, the tag number that says "the number
// follows", the one reserved number, and the length values of LLL.
constexpr std::uint8_t kContextClass = 0x08;
constexpr std::uint8_t kExtendedTagNumber = 15;
constexpr std::uint8_t kReservedTagNumber = 255;
constexpr std::uint8_t kExtendedLength = 5;
constexpr std::uint8_t kOpeningTag = 6;
constexpr std::uint8_t kClosingTag = 7;
// The extended length octet: 254 says two octets follow, 255 four.
constexpr std::uint8_t kExtendedLength16 = 254;
constexpr std::uint8_t kExtendedLength32 = 255;
// The last application tag (ObjectIdentifier); 13 to 15 are reserved.
constexpr std::uint8_t kLastApplicationTag = 12;
// Character sets of a CharacterString.
constexpr std::uint8_t kCharsetUtf8 = 0;  // also ANSI X3.4
constexpr std::uint8_t kCharsetIso8859_1 = 5;

// Context tags of the ReadProperty request and acknowledgement.
constexpr std::uint8_t kReadObjectTag = 0;
constexpr std::uint8_t kReadPropertyTag = 1;
constexpr std::uint8_t kReadArrayIndexTag = 2;
constexpr std::uint8_t kReadValueTag = 3;
// Context tags of ReadPropertyMultiple: the request's read accesses and
// property references, the acknowledgement's results.
constexpr std::uint8_t kAccessObjectTag = 0;
constexpr std::uint8_t kReferenceListTag = 1;
constexpr std::uint8_t kReferencePropertyTag = 0;
constexpr std::uint8_t kReferenceIndexTag = 1;
constexpr std::uint8_t kResultObjectTag = 0;
constexpr std::uint8_t kResultListTag = 1;
constexpr std::uint8_t kResultPropertyTag = 2;
constexpr std::uint8_t kResultIndexTag = 3;
constexpr std::uint8_t kResultValueTag = 4;
constexpr std::uint8_t kResultErrorTag = 5;

// Object identifiers: type (10 bits) and instance (22 bits).
constexpr std::uint16_t kMaxObjectType = 1023;
constexpr std::uint32_t kMaxInstance = 0x3FFFFF;
// Array index meaning "no index": the whole property is read.
constexpr std::uint32_t kArrayAll = 4294967295u;
constexpr std::uint32_t kMaxPropertyIdentifier = 4194303;
// The largest APDU of BACnet/IP, in octets; a request is never segmented.
constexpr std::size_t kMaxApduLength = 1476;
// The longest ReadProperty request datagram: BVLC 4, NPDU 2, APDU header 4,
// object identifier 5, property and array index up to 5 each.
constexpr std::size_t kMaxReadPropertyDatagram = 25;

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

// Property identifiers that stand for a group of an object's properties.
constexpr std::uint32_t kPropertyAll = 8;
constexpr std::uint32_t kPropertyOptional = 80;
constexpr std::uint32_t kPropertyRequired = 105;

// Enumerations the probe judges by: error class property (2), code
// unknown-property (32); reliability no-fault-detected; event-state normal
// and fault; segmentation-supported (0 both .. 3 none); the largest vendor
// identifier and network number.
constexpr std::uint32_t kErrorClassProperty = 2;
constexpr std::uint32_t kErrorCodeUnknownProperty = 32;
constexpr std::uint32_t kReliabilityNoFaultDetected = 0;
constexpr std::uint32_t kEventStateNormal = 0;
constexpr std::uint32_t kEventStateFault = 1;
constexpr std::uint32_t kMaxSegmentation = 3;
constexpr std::uint32_t kMaxVendorId = 0xFFFF;
constexpr std::uint32_t kMaxNetwork = 65534;  // 65535 is the global broadcast

// Device instance that stands for "the device that receives the request".
constexpr std::uint32_t kWildcardDevice = 4194303;

}  // namespace bacnet

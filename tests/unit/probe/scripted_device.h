#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "udp_responder.h"

// A BACnet device for the probe's tests, played by the scripted UDP peer:
// it answers Who-Is with an I-Am and ReadProperty from a table of objects.
namespace probe::test {

using bacnet::test::Bytes;

// How the device answers one property.
struct Answer {
    // Segmented: the first segment of an ACK; Garbled: an ACK whose BVLC
    // length is wrong; Datagram: the NPDU and APDU given, as they are but
    // for the request's invoke id in the APDU's second octet.
    enum class Kind { Values, Error, Reject, Silent, Segmented, Garbled, Datagram };
    Kind kind = Kind::Values;
    std::string valuesHex;  // Values: application-tagged values; Datagram: NPDU and APDU
    std::uint8_t errorClass = 0;
    std::uint8_t errorCode = 0;
    std::uint8_t reason = 0;  // Reject
};

Answer values(const std::string& hex);
Answer real(float value);
Answer text(const std::string& utf8);
Answer enumerated(std::uint8_t value);
Answer boolean(bool value);
// Status flags in-alarm, fault, overridden, out-of-service.
Answer flags(bool inAlarm, bool fault, bool overridden, bool outOfService);
Answer error(std::uint8_t errorClass, std::uint8_t errorCode);
Answer reject(std::uint8_t reason);
Answer silent();
Answer segmented();
Answer garbled();
// An NPDU "01 00" and the APDU `apduHex`, whose invoke id (its second
// octet) is the request's.
Answer datagram(const std::string& apduHex);

// A request as the device saw it.
struct Request {
    bool whoIs = false;
    std::optional<std::uint32_t> low, high;  // Who-Is range
    std::uint16_t objectType = 0;            // ReadProperty
    std::uint32_t instance = 0;
    std::uint32_t property = 0;
    std::optional<std::uint32_t> arrayIndex;
};

// Reads a Who-Is or a ReadProperty as the probe encodes them; empty for
// anything else.
std::optional<Request> parseRequest(const Bytes& datagram);

struct ScriptedDevice {
    // The device's instance; it answers Who-Is (within the range) when
    // `answersWhoIs`, and the Device object also under the wildcard.
    std::uint32_t instance = 1001;
    bool answersWhoIs = true;
    // A read of the wildcard device is answered naming the device's own
    // instance, as the standard intends; false: the wildcard is echoed.
    bool namesOwnInstance = true;
    std::uint16_t vendorId = 999;
    // (object type, instance) -> property -> answer. An object that is not
    // here answers Error object/unknown-object, a property that is not here
    // Error property/unknown-property.
    std::map<std::pair<std::uint16_t, std::uint32_t>, std::map<std::uint32_t, Answer>> objects;

    // Answers to a read with an array index, by object type, instance,
    // property and index; a read with an index that is not here is
    // answered as one without.
    std::map<std::tuple<std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t>, Answer>
        elements;

    std::map<std::uint32_t, Answer>& input(std::uint32_t instance);
    bacnet::test::Script script() const;
};

// Device 1001 "Plant room controller" by "Acme Controls", model "AC-9",
// vendor id 999, max APDU 1476, no segmentation, with
// the nine inputs in service, no flag set, event-state normal, reliability
// no-fault-detected, present values 20.5, 21.5, ...
// and names "Input 22220", ...; the first in degrees-celsius, the second in
// percent-relative-humidity, the others in percent.
ScriptedDevice healthyDevice();

// The requests of the peer's log that parse, in order.
std::vector<Request> requestsOf(const std::vector<bacnet::test::Received>& received);

}  // namespace probe::test

/*
 * Plays a BACnet/IP device from a lookup table, so a test states its answers as data and the
 * encoding stays here. The small builders turn a C++ value into an Answer, mostly as hex of
 * application-tagged octets, and healthyDevice fills a whole table that a test can then alter. The
 * callback from script() decodes the newest datagram with parseRequest, looks for an array element
 * first and then for the object and its property, and encodes the reply. It works on a copy of the
 * device, so the table must be complete before script() is called.
 */
#include "scripted_device.h"

#include <cstring>

#include "bacnet/byte_reader.h"

namespace probe::test {
namespace {

using bacnet::test::Outgoing;
using bacnet::test::toHex;

// The largest 22-bit instance, 0x3FFFFF, which BACnet reserves to mean any device.
constexpr std::uint32_t kWildcard = 4194303;
constexpr std::uint16_t kDevice = 8;

std::string iAmHex(const ScriptedDevice& device)
{
    // Type in the top 10 bits, instance in the low 22: device 1001 gives 0x020003E9, sent as C4 02
    // 00 03 E9.
    const std::uint32_t id = std::uint32_t{kDevice} << 22 | device.instance;
    std::string hex = "01 00 10 00 C4";
    for (int shift = 24; shift >= 0; shift -= 8) {
        hex += " " + toHex(Bytes{static_cast<std::uint8_t>(id >> shift)});
    }
    // Max APDU 1476, no segmentation, the vendor id in two octets.
    hex += " 22 05 C4 91 03 22 " + toHex(Bytes{static_cast<std::uint8_t>(device.vendorId >> 8),
                                               static_cast<std::uint8_t>(device.vendorId)});
    return hex;
}

// Context tag `number` with 1..4 octets of unsigned content.
bool readContext(bacnet::ByteReader& reader, std::uint8_t number, std::uint32_t& value)
{
    std::uint8_t tag = 0;
    // The high nibble is the tag number and bit 3 marks a context tag: 19 is context tag 1 with
    // one octet of content.
    if (!reader.readByte(tag) || tag >> 4 != number || (tag & 0x08) == 0) {
        return false;
    }
    const std::size_t length = tag & 0x07;
    // Length codes 5 to 7 mean an extended length, an opening tag and a closing tag, so they are
    // refused here rather than read as sizes.
    return length >= 1 && length <= 4 && reader.readBigEndian(length, value);
}

// The request with another object identifier (octets 11 to 14), for a reply
// that names an object of its own.
Bytes withObject(Bytes request, std::uint16_t type, std::uint32_t instance)
{
    const std::uint32_t object = std::uint32_t{type} << 22 | instance;
    for (std::size_t i = 0; i < 4; ++i) {
        // Most significant octet first: i = 0 writes bits 31 to 24 at offset 11, i = 3 the lowest
        // eight at 14.
        request.at(11 + i) = static_cast<std::uint8_t>(object >> (24 - 8 * i));
    }
    return request;
}

}  // namespace

Answer values(const std::string& hex)
{
    return {Answer::Kind::Values, hex};
}

Answer real(float value)
{
    // Copying the bits and shifting from the top gives network order whatever the host's byte
    // order: 21.5 is 0x41AC0000, so the result is 44 41 AC 00 00.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Bytes octets = {0x44};
    for (int shift = 24; shift >= 0; shift -= 8) {
        octets.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    return values(toHex(octets));
}

// The length counts the character set octet too: "AC-9" gives 75 05 00 and four characters. One
// length octet reaches 253, so the text may have at most 252 octets.
Answer text(const std::string& utf8)
{
    // Extended length in one octet, character set 0 (UTF-8).
    const Bytes head = {0x75, static_cast<std::uint8_t>(utf8.size() + 1), 0x00};
    return values(toHex(head) + toHex(utf8));
}

Answer enumerated(std::uint8_t value)
{
    return values("91" + toHex(Bytes{value}));
}

Answer boolean(bool value)
{
    // An application-tagged boolean keeps its value in the tag's length bits and has no content
    // octet.
    return values(value ? "11" : "10");
}

Answer flags(bool inAlarm, bool fault, bool overridden, bool outOfService)
{
    // Bit strings fill from the top bit; the 04 says that the low four bits are unused. Fault
    // alone gives 82 04 40.
    const unsigned bits = (inAlarm ? 0x80u : 0) | (fault ? 0x40u : 0) | (overridden ? 0x20u : 0) |
                          (outOfService ? 0x10u : 0);
    return values("82 04" + toHex(Bytes{static_cast<std::uint8_t>(bits)}));
}

Answer error(std::uint8_t errorClass, std::uint8_t errorCode)
{
    Answer answer;
    answer.kind = Answer::Kind::Error;
    answer.errorClass = errorClass;
    answer.errorCode = errorCode;
    return answer;
}

Answer reject(std::uint8_t reason)
{
    Answer answer;
    answer.kind = Answer::Kind::Reject;
    answer.reason = reason;
    return answer;
}

Answer silent()
{
    Answer answer;
    answer.kind = Answer::Kind::Silent;
    return answer;
}

Answer segmented()
{
    Answer answer;
    answer.kind = Answer::Kind::Segmented;
    return answer;
}

Answer garbled()
{
    Answer answer;
    answer.kind = Answer::Kind::Garbled;
    return answer;
}

Answer datagram(const std::string& apduHex)
{
    Answer answer;
    answer.kind = Answer::Kind::Datagram;
    answer.valuesHex = "01 00 " + apduHex;
    return answer;
}

std::optional<Request> parseRequest(const Bytes& datagram)
{
    // BVLC 81 0A LENGTH, NPDU 01 CONTROL, then the APDU.
    bacnet::ByteReader reader(datagram.data(), datagram.size());
    std::uint8_t control = 0;
    std::uint8_t pdu = 0;
    // The PDU type is taken right after the control octet, so a request must carry no NPDU address
    // fields.
    if (!reader.expectByte(0x81) || !reader.expectByte(0x0A) || !reader.skip(2) ||
        !reader.expectByte(0x01) || !reader.readByte(control) || !reader.readByte(pdu)) {
        return std::nullopt;
    }
    Request request;
    if (pdu == 0x10 && reader.expectByte(0x08)) {
        request.whoIs = true;
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        // The range is optional, but its limits come together: low and high are both set or both
        // empty, which script() relies on when it tests only low.
        if (!reader.atEnd()) {
            if (!readContext(reader, 0, low) || !readContext(reader, 1, high)) {
                return std::nullopt;
            }
            request.low = low;
            request.high = high;
        }
        return reader.atEnd() ? std::optional<Request>(request) : std::nullopt;
    }
    std::uint32_t object = 0;
    // Confirmed request 00, max APDU, invoke id, ReadProperty 0C, object 0C.
    if (pdu != 0x00 || !reader.skip(2) || !reader.expectByte(0x0C) || !reader.expectByte(0x0C) ||
        !reader.readBigEndian(4, object) || !readContext(reader, 1, request.property)) {
        return std::nullopt;
    }
    // Splits the identifier again: 0x000056CC is type 0, instance 22220.
    request.objectType = static_cast<std::uint16_t>(object >> 22);
    request.instance = object & 0x3FFFFF;
    std::uint32_t index = 0;
    // Without an index arrayIndex stays empty, which differs from index 0.
    if (!reader.atEnd()) {
        if (!readContext(reader, 2, index)) {
            return std::nullopt;
        }
        request.arrayIndex = index;
    }
    return request;
}

std::map<std::uint32_t, Answer>& ScriptedDevice::input(std::uint32_t number)
{
    // Creates the object when it is absent. From then on a read of a property it lacks gets the
    // unknown-property error instead of unknown-object.
    return objects[{0, number}];
}

bacnet::test::Script ScriptedDevice::script() const
{
    const ScriptedDevice device = *this;
    return [device](const std::vector<Bytes>& requests) -> std::vector<Outgoing> {
        const Bytes& datagram = requests.back();
        const std::optional<Request> request = parseRequest(datagram);
        if (!request) {
            return {};
        }
        if (request->whoIs) {
            const bool inRange = !request->low || (*request->low <= device.instance &&
                                                   device.instance <= *request->high);
            if (!device.answersWhoIs || !inRange) {
                return {};
            }
            return {{bacnet::test::unicast(iAmHex(device))}};
        }
        std::uint32_t instance = request->instance;
        // ACKs are built from this copy, since they repeat the object identifier; errors and
        // rejects use the datagram as received.
        Bytes answered = datagram;
        if (request->objectType == kDevice && instance == kWildcard) {
            // The lookup uses the real instance even when the reply echoes the wildcard, because
            // the table has no wildcard entry.
            instance = device.instance;
            if (device.namesOwnInstance) {
                answered = withObject(datagram, kDevice, device.instance);
            }
        }
        if (request->arrayIndex) {
            const auto element = device.elements.find(
                {request->objectType, instance, request->property, *request->arrayIndex});
            if (element != device.elements.end()) {
                // Only the values are used, so entries in elements should be of kind Values.
                return {{bacnet::test::ackWithValuesFor(answered, element->second.valuesHex)}};
            }
        }
        const auto object = device.objects.find({request->objectType, instance});
        if (object == device.objects.end()) {
            return {{bacnet::test::errorFor(datagram, 1, 31)}};
        }
        const auto answer = object->second.find(request->property);
        if (answer == object->second.end()) {
            return {{bacnet::test::errorFor(datagram, 2, 32)}};
        }
        switch (answer->second.kind) {
        case Answer::Kind::Values:
            return {{bacnet::test::ackWithValuesFor(answered, answer->second.valuesHex)}};
        case Answer::Kind::Error:
            return {{bacnet::test::errorFor(datagram, answer->second.errorClass,
                                            answer->second.errorCode)}};
        case Answer::Kind::Reject: {
            Bytes npduAndApdu = {0x01, 0x00, 0x60, bacnet::test::invokeIdOf(datagram),
                                 answer->second.reason};
            return {{bacnet::test::unicast(toHex(npduAndApdu))}};
        }
        case Answer::Kind::Segmented:
            return {{bacnet::test::segmentedAckFor(answered)}};
        case Answer::Kind::Garbled:
            return {{bacnet::test::withBvlcLength(bacnet::test::ackFor(answered, 1.0f), 10)}};
        case Answer::Kind::Datagram: {
            Bytes reply = bacnet::test::unicast(answer->second.valuesHex);
            // The APDU needs at least two octets, or at() throws.
            reply.at(7) = bacnet::test::invokeIdOf(datagram);  // BVLC 4, NPDU 2, type 1
            return {{reply}};
        }
        case Answer::Kind::Silent:
            break;
        }
        return {};
    };
}

ScriptedDevice healthyDevice()
{
    ScriptedDevice device;
    // This reference stays valid while the inputs are added, as inserting into a std::map moves no
    // element.
    auto& deviceObject = device.objects[{kDevice, device.instance}];
    deviceObject[77] = text("Plant room controller");
    deviceObject[121] = text("Acme Controls");
    deviceObject[70] = text("AC-9");
    deviceObject[62] = values("22 05 C4");
    deviceObject[107] = enumerated(3);
    // 0x03E7 is 999, the default vendorId that the I-Am sends; change both together.
    deviceObject[120] = values("22 03 E7");
    for (std::uint32_t k = 0; k < 9; ++k) {
        // Instances run from 22220 to 22244 in steps of 3, so k = 1 is input 22223 with value
        // 21.5.
        const std::uint32_t instance = 22220 + 3 * k;
        auto& input = device.input(instance);
        input[77] = text("Input " + std::to_string(instance));
        input[117] = enumerated(k == 0 ? 62 : k == 1 ? 29 : 98);
        input[111] = flags(false, false, false, false);
        input[81] = boolean(false);
        input[85] = real(20.5f + static_cast<float>(k));
        input[36] = enumerated(0);   // event-state normal
        input[103] = enumerated(0);  // reliability no-fault-detected
    }
    return device;
}

std::vector<Request> requestsOf(const std::vector<bacnet::test::Received>& received)
{
    std::vector<Request> requests;
    for (const bacnet::test::Received& r : received) {
        // Retries are kept as separate entries, while datagrams that do not parse are dropped, so
        // positions may differ from those in the log.
        if (const std::optional<Request> request = parseRequest(r.datagram)) {
            requests.push_back(*request);
        }
    }
    return requests;
}

}  // namespace probe::test

/*
 * Checks the encoding of Who-Is requests and the decoding of I-Am replies against datagrams
 * written out in hex. Table-driven cases cover the accepted forms and the refusals, and separate
 * tests cover out-of-range instances, truncated input and null data. Expected and actual octets
 * are both turned into hex text before they are compared, so spacing in the tables does not matter
 * and a failure prints readable datagrams.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include "bacnet/who_is.h"
#include "datagram.h"

namespace bacnet::test {
namespace {

// An empty device means a Who-Is without limits, which ends after 10 08.
struct WhoIsCase {
    const char* name;
    std::optional<std::uint32_t> device;
    std::string datagram;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's contents.
void PrintTo(const WhoIsCase& c, std::ostream* out)
{
    *out << c.name;
}

class EncodeWhoIs : public testing::TestWithParam<WhoIsCase> {};

// A single device is asked for as a range whose two limits are equal. 1001 is 0x3E9 and needs two
// octets, so the limits are 0A 03 E9 and 1A 03 E9, and the BVLC length is 4 + 2 + 2 + 3 + 3 = 14
// (0E).
TEST_P(EncodeWhoIs, EncodesTheRangeInMinimalOctets)
{
    const WhoIsCase& c = GetParam();
    EXPECT_EQ(toHex(encodeWhoIs(c.device)), toHex(hexBytes(c.datagram)));
}

// BVLC 81 0A LENGTH, NPDU 01 00 (no reply expected), Who-Is 10 08, then the
// limits as context tags 0 and 1.
const WhoIsCase kWhoIs[] = {
    {"any_device", std::nullopt, "81 0A 00 08 01 00 10 08"},
    {"device_0", 0u, "81 0A 00 0C 01 00 10 08 09 00 19 00"},
    {"device_255", 255u, "81 0A 00 0C 01 00 10 08 09 FF 19 FF"},
    {"device_1001", 1001u, "81 0A 00 0E 01 00 10 08 0A 03 E9 1A 03 E9"},
    {"device_65536", 65536u, "81 0A 00 10 01 00 10 08 0B 01 00 00 1B 01 00 00"},
    {"device_max", 4194303u, "81 0A 00 10 01 00 10 08 0B 3F FF FF 1B 3F FF FF"},
};
// The generated names become part of the test names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(WhoIs, EncodeWhoIs, testing::ValuesIn(kWhoIs),
                         [](const auto& info) { return std::string(info.param.name); });

// 4194304 is 2^22, one above the largest instance, which the device_max case encodes.
TEST(EncodeWhoIsRange, RefusesAnInstanceBeyond22Bits)
{
    EXPECT_THROW(encodeWhoIs(4194304u), std::invalid_argument);
    EXPECT_THROW(encodeDiscoveryWhoIs(4194304u, false), std::invalid_argument);
}

// NPDU 01 20 FF FF 00 FF: to every network (DNET 0xFFFF, no DADR), hop
// count 255; BVLC Original-Unicast (0A) to one address, Original-Broadcast
// (0B) as a broadcast.
TEST(EncodeDiscoveryWhoIs, GoesToEveryNetwork)
{
    EXPECT_EQ(toHex(encodeDiscoveryWhoIs(std::nullopt, false)),
              toHex(hexBytes("81 0A 00 0C 01 20 FF FF 00 FF 10 08")));
    EXPECT_EQ(toHex(encodeDiscoveryWhoIs(std::nullopt, true)),
              toHex(hexBytes("81 0B 00 0C 01 20 FF FF 00 FF 10 08")));
    // The six octets of limits raise the length from 12 (0C) to 18 (12).
    EXPECT_EQ(toHex(encodeDiscoveryWhoIs(1001u, false)),
              toHex(hexBytes("81 0A 00 12 01 20 FF FF 00 FF 10 08 0A 03 E9 1A 03 E9")));
}

// The expected value is read only when ok is true, so refused cases leave it out.
struct IAmCase {
    const char* name;
    Bytes datagram;
    bool ok;
    IAm expected = {};
};

void PrintTo(const IAmCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecodeIAm : public testing::TestWithParam<IAmCase> {};

TEST_P(DecodeIAm, DecodesOrRefuses)
{
    const IAmCase& c = GetParam();
    const auto copy = exactCopy(c.datagram);
    // Every field starts with a distinct marker value, so a refused decode that had already
    // written part of its output would show.
    const IAm untouched{11, 22, 33, 44, 55, {0x66}};
    IAm iAm = untouched;
    ASSERT_EQ(decodeIAm(copy.get(), c.datagram.size(), iAm), c.ok) << toHex(c.datagram);
    const IAm& expected = c.ok ? c.expected : untouched;
    EXPECT_EQ(iAm.deviceInstance, expected.deviceInstance);
    EXPECT_EQ(iAm.maxApduLength, expected.maxApduLength);
    EXPECT_EQ(iAm.segmentation, expected.segmentation);
    EXPECT_EQ(iAm.vendorId, expected.vendorId);
    EXPECT_EQ(iAm.sourceNetwork, expected.sourceNetwork);
    EXPECT_EQ(toHex(iAm.sourceAddress), toHex(expected.sourceAddress));
}

// Device 1001 (C4 02 00 03 E9), max APDU 1482 (22 05 CA), no segmentation
// (91 03), vendor 999 (22 03 E7).
const std::string kIAm = "10 00 C4 02 00 03 E9 22 05 CA 91 03 22 03 E7";
// Source network 0 with an empty address stands for a reply whose NPDU names no source.
const IAm kSimulator{1001, 1482, 3, 999, 0, {}};

// Works on its own copy of the datagram. Index 1 is the BVLC function octet, so the broadcast case
// turns 0A into 0B there.
Bytes withByte(Bytes datagram, std::size_t index, std::uint8_t value)
{
    datagram.at(index) = value;
    return datagram;
}

// Must stay below kIAm and kSimulator: these are initialised at run time in order of definition.
// An object identifier holds the type above a 22-bit instance, so C4 02 00 03 E9 is type 8,
// instance 1001. The wildcard case carries instance 4194303, which is refused here although Who-Is
// accepts it as a limit. The full unicast datagram has 21 octets, so a BVLC length of 20 is one
// short.
const IAmCase kIAms[] = {
    {"unicast", unicast("01 00 " + kIAm), true, kSimulator},
    {"broadcast", withByte(unicast("01 00 " + kIAm), 1, 0x0B), true, kSimulator},
    {"forwarded", forwarded("C0 A8 01 0A BA C0 ", "01 00 " + kIAm), true, kSimulator},
    // SNET 5, SADR 2A: behind a router.
    {"routed", unicast("01 08 00 05 01 2A " + kIAm), true, {1001, 1482, 3, 999, 5, {0x2A}}},
    // To DNET 7 DADR 0C from SNET 65534 SADR 2A 2B, hop count 255.
    {"routed_to_a_remote_asker",
     unicast("01 28 00 07 01 0C FF FE 02 2A 2B FF " + kIAm),
     true,
     {1001, 1482, 3, 999, 65534, {0x2A, 0x2B}}},
    // Device 0, max APDU 50, segmented-both, vendor 0.
    {"smallest",
     unicast("01 00 10 00 C4 02 00 00 00 21 32 91 00 21 00"),
     true,
     {0, 50, 0, 0, 0, {}}},
    // Device 4194302, max APDU 1476, segmented-receive, vendor 65535.
    {"largest",
     unicast("01 00 10 00 C4 02 3F FF FE 22 05 C4 91 02 22 FF FF"),
     true,
     {4194302, 1476, 2, 65535, 0, {}}},
    {"wildcard_instance", unicast("01 00 10 00 C4 02 3F FF FF 22 05 C4 91 03 22 03 E7"), false},
    {"not_a_device", unicast("01 00 10 00 C4 00 00 56 CC 22 05 CA 91 03 22 03 E7"), false},
    {"segmentation_4", unicast("01 00 10 00 C4 02 00 03 E9 22 05 CA 91 04 22 03 E7"), false},
    {"vendor_above_16_bits", unicast("01 00 10 00 C4 02 00 03 E9 22 05 CA 91 03 23 01 00 00"),
     false},
    {"max_apdu_signed", unicast("01 00 10 00 C4 02 00 03 E9 32 05 CA 91 03 22 03 E7"), false},
    {"segmentation_unsigned", unicast("01 00 10 00 C4 02 00 03 E9 22 05 CA 21 03 22 03 E7"), false},
    {"device_context_tagged", unicast("01 00 10 00 0C 02 00 03 E9 22 05 CA 91 03 22 03 E7"), false},
    {"vendor_missing", unicast("01 00 10 00 C4 02 00 03 E9 22 05 CA 91 03"), false},
    {"trailing_byte", unicast("01 00 " + kIAm + " 00"), false},
    {"who_is", unicast("01 00 10 08"), false},
    {"i_have", unicast("01 00 10 01 C4 02 00 03 E9"), false},
    {"confirmed_pdu", unicast("01 04 00 05 01 00 C4 02 00 03 E9 22 05 CA 91 03 22 03 E7"), false},
    {"network_layer_message", unicast("01 80 00 00 05"), false},
    {"bvlc_length_short", withBvlcLength(unicast("01 00 " + kIAm), 20), false},
    {"empty", Bytes{}, false},
};
INSTANTIATE_TEST_SUITE_P(IAm, DecodeIAm, testing::ValuesIn(kIAms),
                         [](const auto& info) { return std::string(info.param.name); });

// Cuts the 21-octet datagram to every length from 0 to 20.
TEST(DecodeIAmPrefixes, EveryStrictPrefixIsRefused)
{
    const Bytes datagram = unicast("01 00 " + kIAm);
    for (std::size_t length = 0; length < datagram.size(); ++length) {
        Bytes prefix(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(length));
        // The length field is in octets 2 and 3, so it can be corrected from four octets on.
        // Without that, the wrong length alone could explain each refusal and the checks on the
        // missing content would go untested.
        if (length >= 4) {
            prefix = withBvlcLength(prefix, length);
        }
        const auto copy = exactCopy(prefix);
        IAm iAm;
        EXPECT_FALSE(decodeIAm(copy.get(), prefix.size(), iAm)) << toHex(prefix);
    }
}

TEST(DecodeIAmInput, NullDataIsRefused)
{
    IAm iAm;
    EXPECT_FALSE(decodeIAm(nullptr, 0, iAm));
}

}  // namespace
}  // namespace bacnet::test

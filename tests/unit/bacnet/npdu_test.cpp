/*
 * Checks that BACnet/IP datagrams are unwrapped down to their APDU or refused, and that wrapping
 * an APDU gives the expected octets. A table of named datagrams drives one parameterised test,
 * which compares the frame filled in by unwrapApdu with the row's fields. Another test cuts three
 * valid datagrams at each shorter length to pin down where their headers end. The wrapUnicast
 * tests compare fixed octets, feed a wrapped APDU back through unwrapApdu and try the size limit.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include "bacnet/npdu.h"
#include "datagram.h"

namespace bacnet::test {
namespace {

struct FrameCase {
    const char* name;
    Bytes datagram;
    bool ok;
    std::string apdu;  // hex of the APDU found, when ok
    // Rows that stop before this member take the defaults from here on: a unicast that expects no
    // reply and was not routed.
    std::uint8_t function = kBvlcOriginalUnicast;
    bool expectingReply = false;
    bool routed = false;
    std::string source = "";  // when routed: "SNET/SADR"
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FrameCase; without it a failure prints the raw bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* out)
{
    *out << c.name;
}

Bytes withByte(Bytes datagram, std::size_t index, std::uint8_t value)
{
    // The datagram came by value, so kPlain itself stays as it is, and at() throws on an index
    // past the end.
    datagram.at(index) = value;
    return datagram;
}

class UnwrapApdu : public testing::TestWithParam<FrameCase> {};

TEST_P(UnwrapApdu, FindsTheApduOrRefuses)
{
    const FrameCase& c = GetParam();
    const auto copy = exactCopy(c.datagram);
    Frame frame;
    // An assertion, because the checks below read through pointers that are set only when
    // unwrapping succeeded.
    ASSERT_EQ(unwrapApdu(copy.get(), c.datagram.size(), frame), c.ok) << toHex(c.datagram);
    if (!c.ok) {
        EXPECT_EQ(frame.apdu, nullptr);
        return;
    }
    EXPECT_EQ(toHex(Bytes(frame.apdu, frame.apdu + frame.apduLength)), c.apdu);
    EXPECT_EQ(frame.bvlcFunction, c.function);
    EXPECT_EQ(frame.expectingReply, c.expectingReply);
    EXPECT_EQ(frame.routed, c.routed);
    const std::string source =
        frame.routed
            ? std::to_string(frame.sourceNetwork) + "/" +
                  toHex(Bytes(frame.sourceAddress, frame.sourceAddress + frame.sourceAddressLength))
            : "";
    EXPECT_EQ(source, c.source);
}

// Must stay above kFrames, whose rows copy it while the constants of this file are initialised in
// order.
const Bytes kPlain = unicast("01 00 10 00 C4 02 00 03 E9");

// In destination_and_source the control octet 28 announces both addresses: DNET 0007, DLEN 2, DADR
// 0102, then SNET 0005, SLEN 1, SADR 2A, and the hop count FF after both. A destination length of
// zero is accepted as a broadcast, a source length of zero is refused.
const FrameCase kFrames[] = {
    {"unicast", kPlain, true, "1000c4020003e9"},
    {"expecting_reply", unicast("01 04 00 05 01 0C"), true, "0005010c", kBvlcOriginalUnicast, true},
    {"priority_bits", unicast("01 03 20 07 0C"), true, "20070c"},
    {"broadcast", withByte(kPlain, 1, 0x0B), true, "1000c4020003e9", kBvlcOriginalBroadcast},
    // B/IP address 192.168.1.10:47808 of the original sender.
    {"forwarded", forwarded("C0 A8 01 0A BA C0 ", "01 00 10 00"), true, "1000", kBvlcForwardedNpdu},
    // SNET 5, SLEN 1, SADR 2A.
    {"source", unicast("01 08 00 05 01 2A 10 00"), true, "1000", kBvlcOriginalUnicast, false, true,
     "5/2a"},
    // DNET FFFF, DLEN 0 (broadcast), hop count FF.
    {"destination_broadcast", unicast("01 20 FF FF 00 FF 10 00"), true, "1000"},
    {"destination_and_source", unicast("01 28 00 07 02 01 02 00 05 01 2A FF 10 00"), true, "1000",
     kBvlcOriginalUnicast, false, true, "5/2a"},
    // SNET 258, SADR of six octets (a B/IP address behind the router).
    {"source_of_six_octets", unicast("01 08 01 02 06 C0 A8 01 0A BA C0 10 00"), true, "1000",
     kBvlcOriginalUnicast, false, true, "258/c0a8010abac0"},
    {"empty", Bytes{}, false, ""},
    {"bvlc_only", unicast(""), false, ""},
    {"no_apdu", unicast("01 00"), false, ""},
    {"bvlc_type", withByte(kPlain, 0, 0x82), false, ""},
    // Register-Foreign-Device and Result carry no NPDU.
    {"bvlc_register_foreign_device", withByte(kPlain, 1, 0x05), false, ""},
    {"bvlc_result", withByte(kPlain, 1, 0x00), false, ""},
    {"bvlc_length_short", withBvlcLength(kPlain, kPlain.size() - 1), false, ""},
    {"bvlc_length_long", withBvlcLength(kPlain, kPlain.size() + 1), false, ""},
    {"npdu_version", unicast("02 00 10 00"), false, ""},
    {"network_layer_message", unicast("01 80 00 00 05"), false, ""},
    {"reserved_bit_6", unicast("01 40 10 00"), false, ""},
    {"reserved_bit_4", unicast("01 10 10 00"), false, ""},
    {"source_length_zero", unicast("01 08 00 05 00 10 00"), false, ""},
    {"source_address_cut", unicast("01 08 00 05 06 2A"), false, ""},
    {"destination_without_hop_count", unicast("01 20 FF FF 00"), false, ""},
    {"forwarded_address_cut", forwarded("C0 A8 01", ""), false, ""},
};
INSTANTIATE_TEST_SUITE_P(Datagrams, UnwrapApdu, testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnwrapApduInput, NullDataIsRefused)
{
    Frame frame;
    EXPECT_FALSE(unwrapApdu(nullptr, 0, frame));
}

struct PrefixCase {
    Bytes datagram;
    // An APDU needs at least one octet, so a prefix of exactly this length is still refused. For
    // kPlain it is 4 + 2 = 6: lengths 0 to 6 fail, 7 to 12 pass.
    std::size_t headerLength;  // BVLC and NPDU
};

// Each prefix gets its BVLC length set to match: one that ends inside the
// headers is refused, a longer one has the rest as its APDU.
TEST(UnwrapApduPrefixes, CutHeadersAreRefusedAndACutApduIsTheRest)
{
    const PrefixCase cases[] = {
        {kPlain, 6},
        {unicast("01 28 00 07 02 01 02 00 05 01 2A FF 10 00"), 16},
        {forwarded("C0 A8 01 0A BA C0 ", "01 00 10 00"), 12},
    };
    for (const PrefixCase& c : cases) {
        for (std::size_t length = 0; length < c.datagram.size(); ++length) {
            Bytes prefix(c.datagram.begin(),
                         c.datagram.begin() + static_cast<std::ptrdiff_t>(length));
            // Below four octets there is no complete length field to set.
            if (length >= 4) {
                prefix = withBvlcLength(prefix, length);
            }
            const auto copy = exactCopy(prefix);
            Frame frame;
            const bool ok = unwrapApdu(copy.get(), prefix.size(), frame);
            ASSERT_EQ(ok, length > c.headerLength) << toHex(prefix);
            if (ok) {
                // The APDU is a view into the caller's buffer, not a copy, so the buffer must
                // outlive the frame.
                EXPECT_EQ(frame.apdu, copy.get() + c.headerLength);
                EXPECT_EQ(frame.apduLength, length - c.headerLength);
            }
        }
    }
}

TEST(WrapUnicast, PrefixesBvlcAndNpdu)
{
    EXPECT_EQ(toHex(wrapUnicast(hexBytes("10 08"), false)), "810a000801001008");
    EXPECT_EQ(toHex(wrapUnicast(hexBytes("00 05 01 0C"), true)), "810a000a01040005010c");
}

TEST(WrapUnicast, RoundTripsThroughUnwrap)
{
    const Bytes apdu = hexBytes("10 00 C4 02 00 03 E9 22 05 CA 91 03 22 03 E7");
    const Bytes datagram = wrapUnicast(apdu, false);
    Frame frame;
    ASSERT_TRUE(unwrapApdu(datagram.data(), datagram.size(), frame));
    EXPECT_EQ(Bytes(frame.apdu, frame.apdu + frame.apduLength), apdu);
}

TEST(WrapUnicast, RefusesAnApduBeyondTheBvlcLength)
{
    // BVLC and NPDU add six octets, so this datagram is 65535 octets long, the most a 16-bit
    // length can hold; one more would need 65536.
    EXPECT_NO_THROW(wrapUnicast(Bytes(0xFFFF - 6, 0), false));
    EXPECT_THROW(wrapUnicast(Bytes(0xFFFF - 5, 0), false), std::invalid_argument);
}

}  // namespace
}  // namespace bacnet::test

/*
 * Feeds hand-written datagrams to decodeReadPropertyReply and checks how each is classified for a
 * given request. The hex constants build a datagram in layers: NPDU, ACK header with the echoed
 * object, property tag, then the value, with unicast or forwarded adding the BVLC header. Tables
 * of ReplyCase run through one parameterized test that compares the kind, the values as text and
 * the description. The fault of a broken reply, the prefixes of complete replies and the wildcard
 * device have tests of their own.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "bacnet/read_property_reply.h"
#include "datagram.h"
#include "value_text.h"

namespace bacnet {

// Defined in ReplyKind's own namespace so that GoogleTest finds it and prints a name in a failed
// comparison. A new kind without a case here prints as a question mark.
std::ostream& operator<<(std::ostream& out, ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::NotForUs:
        return out << "NotForUs";
    case ReplyKind::Values:
        return out << "Values";
    case ReplyKind::Undecodable:
        return out << "Undecodable";
    case ReplyKind::Error:
        return out << "Error";
    case ReplyKind::Reject:
        return out << "Reject";
    case ReplyKind::Abort:
        return out << "Abort";
    case ReplyKind::Segmented:
        return out << "Segmented";
    }
    return out << "?";
}

namespace test {
namespace {

// Invoke id 7: analog-input 22220 present-value, object-name, status-flags;
// the Device object 1001's object-name; an element of a priority array.
const ReadPropertyRequest kPresentValue{7, 0, 22220, 85, kArrayAll};
// The fields are invoke id, object type, object instance, property and array index. A reply has to
// echo them: property 77 is octet 4D and 111 is 6F.
const ReadPropertyRequest kObjectName{7, 0, 22220, 77, kArrayAll};
const ReadPropertyRequest kStatusFlags{7, 0, 22220, 111, kArrayAll};
const ReadPropertyRequest kDeviceName{7, 8, 1001, 77, kArrayAll};
// Array index 16 has to come back in the reply as 29 10, context tag 2 with one octet.
const ReadPropertyRequest kIndexed{7, 1, 5, 87, 16};
// The Device object under the wildcard instance: "the device that receives
// the request".
const ReadPropertyRequest kWildcardName{7, 8, 4194303, 77, kArrayAll};

// Version 1 and a zero control octet: no source or destination, and an APDU follows. Strings
// joined from others must stay below their parts, as these constants are initialized from top to
// bottom.
const std::string kNpdu = "01 00 ";
// Complex-ACK 30, invoke id 07, service 0C, object 0C 00 00 56 CC.
const std::string kAi = "30 07 0C 0C 00 00 56 CC ";
// Context tag 1 with one octet holds the property, and 55 is 85. The value is left to the case,
// from opening tag 3E to closing tag 3F.
const std::string kPvAck = kAi + "19 55 ";
const std::string kNameAck = kAi + "19 4D ";
const std::string kFlagsAck = kAi + "19 6F ";
// Device 1001: 0x020003E9.
const std::string kDeviceAck = "30 07 0C 0C 02 00 03 E9 19 4D ";
// analog-output 5: 0x00400005, priority-array (87) index 16.
const std::string kIndexedAck = "30 07 0C 0C 00 40 00 05 19 57 29 10 ";

// values and describe default to empty, so a row that gives only a kind also demands a reply
// without values and without a description.
struct ReplyCase {
    const char* name;
    Bytes datagram;
    ReadPropertyRequest request;
    ReplyKind kind;
    std::string values = "";  // taggedValuesText for Values
    std::string describe = "";
};

void PrintTo(const ReplyCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecodeReadPropertyReply : public testing::TestWithParam<ReplyCase> {};

ReadPropertyReply decode(const Bytes& datagram, const ReadPropertyRequest& request)
{
    // The copy is freed on return, so under a sanitizer a reply that pointed into the datagram
    // instead of owning its values would show up too.
    const auto copy = exactCopy(datagram);
    return decodeReadPropertyReply(copy.get(), datagram.size(), request);
}

TEST_P(DecodeReadPropertyReply, Classifies)
{
    const ReplyCase& c = GetParam();
    const ReadPropertyReply reply = decode(c.datagram, c.request);
    // Fatal, because the values and the description mean nothing for a reply of the wrong kind.
    ASSERT_EQ(reply.kind, c.kind) << toHex(c.datagram) << " " << describe(reply);
    EXPECT_EQ(taggedValuesText(reply.values), c.values);
    EXPECT_EQ(describe(reply), c.describe);
}

// A value's tag octet has the type in its high four bits and the length in its low three: 44 is a
// REAL of four octets, and 41 AC 00 00 is 1.34375 times 16, or 21.5. A low part of 5 puts the
// length in the next octet, as in 75 06. A Boolean keeps its value there instead, so 10 is false.
// The bit string 82 04 40 has four unused bits, which leaves 0100.
const ReplyCase kValues[] = {
    {"real", unicast(kNpdu + kPvAck + "3E 44 41 AC 00 00 3F"), kPresentValue, ReplyKind::Values,
     "REAL 21.5"},
    {"unsigned_present_value", unicast(kNpdu + kPvAck + "3E 21 05 3F"), kPresentValue,
     ReplyKind::Values, "Unsigned 5"},
    {"double_present_value", unicast(kNpdu + kPvAck + "3E 55 08 40 35 80 00 00 00 00 00 3F"),
     kPresentValue, ReplyKind::Values, "Double 21.5"},
    {"null_present_value", unicast(kNpdu + kPvAck + "3E 00 3F"), kPresentValue, ReplyKind::Values,
     "Null"},
    {"object_name", unicast(kNpdu + kNameAck + "3E 75 06 00 52 6F 6F 6D 31 3F"), kObjectName,
     ReplyKind::Values, "CharacterString \"Room1\""},
    {"object_name_latin1", unicast(kNpdu + kNameAck + "3E 73 05 B0 43 3F"), kObjectName,
     ReplyKind::Values, "CharacterString \"°C\""},
    {"status_flags_fault", unicast(kNpdu + kFlagsAck + "3E 82 04 40 3F"), kStatusFlags,
     ReplyKind::Values, "BitString 0100"},
    {"device_name", unicast(kNpdu + kDeviceAck + "3E 73 00 53 31 3F"), kDeviceName,
     ReplyKind::Values, "CharacterString \"S1\""},
    {"array_element", unicast(kNpdu + kIndexedAck + "3E 00 3F"), kIndexed, ReplyKind::Values,
     "Null"},
    {"list_of_values", unicast(kNpdu + kPvAck + "3E 21 01 21 02 10 3F"), kPresentValue,
     ReplyKind::Values, "Unsigned 1; Unsigned 2; Boolean false"},
    {"empty_list", unicast(kNpdu + kPvAck + "3E 3F"), kPresentValue, ReplyKind::Values, ""},
    // The property in two octets and the object tag with extended length 4.
    {"property_not_minimal", unicast(kNpdu + kAi + "1A 00 55 3E 44 41 AC 00 00 3F"), kPresentValue,
     ReplyKind::Values, "REAL 21.5"},
    {"object_tag_extended_length", unicast(kNpdu + "30 07 0C 0D 04 00 00 56 CC 19 55 3E 21 05 3F"),
     kPresentValue, ReplyKind::Values, "Unsigned 5"},
    {"routed", unicast("01 08 00 05 01 2A " + kPvAck + "3E 21 05 3F"), kPresentValue,
     ReplyKind::Values, "Unsigned 5"},
    {"forwarded", forwarded("C0 A8 01 0A BA C0 ", kNpdu + kPvAck + "3E 21 05 3F"), kPresentValue,
     ReplyKind::Values, "Unsigned 5"},
};
// The row's name ends the test's name, so it may hold only letters, digits and underscores and
// must be unique within its table.
INSTANTIATE_TEST_SUITE_P(Values, DecodeReadPropertyReply, testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

// An Error (50) echoes the invoke id and service, then gives class and code as enumerated values:
// 91 01 91 1F is 1 and 31. 92 01 00 is a code of two octets, 256, which is printed as a number for
// want of a name. Reject (60) and Abort (70, or 71 from a server) carry the invoke id and a reason
// but no service.
const ReplyCase kFailures[] = {
    {"error_unknown_object", unicast(kNpdu + "50 07 0C 91 01 91 1F"), kPresentValue,
     ReplyKind::Error, "", "Error object/unknown-object"},
    {"error_unknown_property", unicast(kNpdu + "50 07 0C 91 02 91 20"), kObjectName,
     ReplyKind::Error, "", "Error property/unknown-property"},
    {"error_numbers_without_names", unicast(kNpdu + "50 07 0C 91 09 92 01 00"), kObjectName,
     ReplyKind::Error, "", "Error 9/256"},
    {"error_extended_length", unicast(kNpdu + "50 07 0C 95 01 02 95 01 20"), kObjectName,
     ReplyKind::Error, "", "Error property/unknown-property"},
    {"reject", unicast(kNpdu + "60 07 09"), kPresentValue, ReplyKind::Reject, "",
     "Reject unrecognized-service"},
    {"abort_from_server", unicast(kNpdu + "71 07 04"), kPresentValue, ReplyKind::Abort, "",
     "Abort segmentation-not-supported"},
    {"abort_from_client", unicast(kNpdu + "70 07 0B"), kPresentValue, ReplyKind::Abort, "",
     "Abort apdu-too-long"},
    {"abort_unknown_reason", unicast(kNpdu + "71 07 C8"), kPresentValue, ReplyKind::Abort, "",
     "Abort 200"},
};
INSTANTIATE_TEST_SUITE_P(Failures, DecodeReadPropertyReply, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Ours (invoke id, service, object, property and index echoed), but the value
// does not decode: the reply ends the wait with the fault.
const ReplyCase kUndecodable[] = {
    {"unsupported_charset", unicast(kNpdu + kNameAck + "3E 75 05 04 00 41 00 42 3F"), kObjectName,
     ReplyKind::Undecodable, "",
     "reply not decodable: CharacterString in unsupported character set 4 (UCS-2)"},
    {"unsigned_too_long", unicast(kNpdu + kPvAck + "3E 25 05 01 02 03 04 05 3F"), kPresentValue,
     ReplyKind::Undecodable, "", "reply not decodable: Unsigned of 5 octets (1 to 4 supported)"},
    {"constructed_value", unicast(kNpdu + kPvAck + "3E 0E 21 05 0F 3F"), kPresentValue,
     ReplyKind::Undecodable, "",
     "reply not decodable: context-tagged or constructed value (tag 0) where a primitive belongs"},
    {"context_value", unicast(kNpdu + kPvAck + "3E 09 05 3F"), kPresentValue,
     ReplyKind::Undecodable, "",
     "reply not decodable: context-tagged or constructed value (tag 0) where a primitive belongs"},
};
// The tags in these rows still nest and close, which sets them apart from the broken ones below:
// 0E 21 05 0F is a complete constructed value, only not a primitive.
INSTANTIATE_TEST_SUITE_P(Undecodable, DecodeReadPropertyReply, testing::ValuesIn(kUndecodable),
                         [](const auto& info) { return std::string(info.param.name); });

// The tags of [3] that do not decode, nest or close, or octets after its
// closing tag, break the reply's grammar: the one reply decoder refuses the
// datagram as the driver's REAL path does (a malformed reply, counted while
// waiting goes on), not as a reply whose value is undecodable.
const ReplyCase kBrokenGrammar[] = {
    {"missing_closing_tag", unicast(kNpdu + kPvAck + "3E 44 41 AC 00 00"), kPresentValue,
     ReplyKind::NotForUs},
    {"real_cut_short", unicast(kNpdu + kPvAck + "3E 44 41 AC 00"), kPresentValue,
     ReplyKind::NotForUs},
    {"no_opening_tag", unicast(kNpdu + kPvAck + "44 41 AC 00 00"), kPresentValue,
     ReplyKind::NotForUs},
    {"opening_tag_4", unicast(kNpdu + kPvAck + "4E 44 41 AC 00 00 4F"), kPresentValue,
     ReplyKind::NotForUs},
    {"nothing_after_property", unicast(kNpdu + kPvAck), kPresentValue, ReplyKind::NotForUs},
    {"trailing_byte", unicast(kNpdu + kPvAck + "3E 21 05 3F 00"), kPresentValue,
     ReplyKind::NotForUs},
    {"other_closing_tag", unicast(kNpdu + kPvAck + "3E 21 05 4F"), kPresentValue,
     ReplyKind::NotForUs},
};
INSTANTIATE_TEST_SUITE_P(BrokenGrammar, DecodeReadPropertyReply, testing::ValuesIn(kBrokenGrammar),
                         [](const auto& info) { return std::string(info.param.name); });

// The kind alone does not say why a datagram was refused, so the same rows run again for their
// datagramFault.
TEST(DecodeReadPropertyReplyGrammar, NamesTheFaultOfABrokenReply)
{
    for (const ReplyCase& c : kBrokenGrammar) {
        EXPECT_EQ(describe(decode(c.datagram, c.request).datagramFault),
                  "the APDU breaks the ReadProperty reply's grammar")
            << c.name;
    }
}

const std::string kReal = "3E 44 41 AC 00 00 3F";

// Changes one octet of a finished datagram and leaves its length alone. at() throws for an index
// past the end, so a wrong index fails instead of writing elsewhere.
Bytes withByte(Bytes datagram, std::size_t index, std::uint8_t value)
{
    datagram.at(index) = value;
    return datagram;
}

// Many rows spoil one thing in a reply that would be taken: 56 CD is instance 22221, 00 40 56 CC
// is type 1 with the right instance, and 29 0F is index 15 where 16 was asked. Octet 1 set to 0B
// turns the unicast into a broadcast. In segmented_ack, 3C is a Complex-ACK with the segmented and
// more-follows bits set, and 00 04 are its sequence number and window size.
const ReplyCase kNotForUs[] = {
    {"wrong_invoke_id", unicast(kNpdu + "30 08 0C 0C 00 00 56 CC 19 55 " + kReal), kPresentValue,
     ReplyKind::NotForUs},
    {"wrong_service", unicast(kNpdu + "30 07 0E 0C 00 00 56 CC 19 55 " + kReal), kPresentValue,
     ReplyKind::NotForUs},
    {"wrong_instance", unicast(kNpdu + "30 07 0C 0C 00 00 56 CD 19 55 " + kReal), kPresentValue,
     ReplyKind::NotForUs},
    {"wrong_object_type", unicast(kNpdu + "30 07 0C 0C 00 40 56 CC 19 55 " + kReal), kPresentValue,
     ReplyKind::NotForUs},
    {"wrong_property", unicast(kNpdu + kNameAck + kReal), kPresentValue, ReplyKind::NotForUs},
    {"object_tag_three_octets", unicast(kNpdu + "30 07 0C 0B 00 56 CC 19 55 " + kReal),
     kPresentValue, ReplyKind::NotForUs},
    {"object_tag_application", unicast(kNpdu + "30 07 0C C4 00 00 56 CC 19 55 " + kReal),
     kPresentValue, ReplyKind::NotForUs},
    {"property_tag_five_octets", unicast(kNpdu + kAi + "1D 05 00 00 00 00 55 " + kReal),
     kPresentValue, ReplyKind::NotForUs},
    {"unexpected_array_index", unicast(kNpdu + kPvAck + "29 03 " + kReal), kPresentValue,
     ReplyKind::NotForUs},
    {"missing_array_index", unicast(kNpdu + "30 07 0C 0C 00 40 00 05 19 57 3E 00 3F"), kIndexed,
     ReplyKind::NotForUs},
    {"other_array_index", unicast(kNpdu + "30 07 0C 0C 00 40 00 05 19 57 29 0F 3E 00 3F"), kIndexed,
     ReplyKind::NotForUs},
    {"broadcast", withByte(unicast(kNpdu + kPvAck + kReal), 1, 0x0B), kPresentValue,
     ReplyKind::NotForUs},
    // A segment ends the read: the request accepts none (and the probe aborts it).
    {"segmented_ack", unicast(kNpdu + "3C 07 00 04 0C 0C 00 00 56 CC 19 55 " + kReal),
     kPresentValue, ReplyKind::Segmented, "", "segmented reply, not accepted"},
    {"simple_ack", unicast(kNpdu + "20 07 0C"), kPresentValue, ReplyKind::NotForUs},
    {"confirmed_request", unicast("01 04 00 05 07 0C 0C 00 00 56 CC 19 55"), kPresentValue,
     ReplyKind::NotForUs},
    {"i_am", unicast(kNpdu + "10 00 C4 02 00 03 E9 22 05 CA 91 03 22 03 E7"), kPresentValue,
     ReplyKind::NotForUs},
    {"error_other_invoke_id", unicast(kNpdu + "50 08 0C 91 01 91 1F"), kPresentValue,
     ReplyKind::NotForUs},
    {"error_other_service", unicast(kNpdu + "50 07 0F 91 01 91 1F"), kPresentValue,
     ReplyKind::NotForUs},
    {"error_class_unsigned", unicast(kNpdu + "50 07 0C 21 01 91 1F"), kPresentValue,
     ReplyKind::NotForUs},
    {"error_code_missing", unicast(kNpdu + "50 07 0C 91 01"), kPresentValue, ReplyKind::NotForUs},
    {"error_trailing_byte", unicast(kNpdu + "50 07 0C 91 01 91 1F 00"), kPresentValue,
     ReplyKind::NotForUs},
    {"reject_other_invoke_id", unicast(kNpdu + "60 08 09"), kPresentValue, ReplyKind::NotForUs},
    {"reject_without_reason", unicast(kNpdu + "60 07"), kPresentValue, ReplyKind::NotForUs},
    {"abort_two_reasons", unicast(kNpdu + "71 07 04 04"), kPresentValue, ReplyKind::NotForUs},
    {"network_layer_message", unicast("01 80 00"), kPresentValue, ReplyKind::NotForUs},
    {"empty", Bytes{}, kPresentValue, ReplyKind::NotForUs},
};
INSTANTIATE_TEST_SUITE_P(NotForUs, DecodeReadPropertyReply, testing::ValuesIn(kNotForUs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeReadPropertyReplyInput, NullDataIsNotForUs)
{
    // Null data with length zero must be refused before any octet is read.
    EXPECT_EQ(decodeReadPropertyReply(nullptr, 0, kPresentValue).kind, ReplyKind::NotForUs);
}

// Each strict prefix with its BVLC length adjusted reaches the APDU parser:
// a cut header is not for us, a cut value is ours but undecodable, and a cut
// never becomes a value.
TEST(DecodeReadPropertyReplyPrefixes, NoCutIsAValue)
{
    const ReplyCase complete[] = {
        {"real", unicast(kNpdu + kPvAck + kReal), kPresentValue, ReplyKind::Values},
        {"name", unicast(kNpdu + kNameAck + "3E 75 06 00 52 6F 6F 6D 31 3F"), kObjectName,
         ReplyKind::Values},
        {"indexed", unicast(kNpdu + kIndexedAck + "3E 00 3F"), kIndexed, ReplyKind::Values},
        {"error", unicast(kNpdu + "50 07 0C 91 01 91 1F"), kPresentValue, ReplyKind::Error},
        {"abort", unicast(kNpdu + "71 07 04"), kPresentValue, ReplyKind::Abort},
    };
    for (const ReplyCase& c : complete) {
        // The whole reply must decode first, or a refused prefix would prove nothing about the
        // cut.
        ASSERT_EQ(decode(c.datagram, c.request).kind, c.kind) << c.name;
        // Four octets are the BVLC header alone, the least that still has a length field to set.
        // The real case has 23 octets, so it is cut at 4 to 22.
        for (std::size_t length = 4; length < c.datagram.size(); ++length) {
            const Bytes prefix = withBvlcLength(
                Bytes(c.datagram.begin(), c.datagram.begin() + static_cast<std::ptrdiff_t>(length)),
                length);
            const ReplyKind kind = decode(prefix, c.request).kind;
            // A cut Error or Abort may not pass as an Error or Abort either.
            EXPECT_TRUE(kind == ReplyKind::NotForUs || kind == ReplyKind::Undecodable)
                << c.name << " " << toHex(prefix) << ": " << kind;
        }
    }
}

// A read of the wildcard device is answered by the device naming its own
// instance, as the standard intends, or echoing the wildcard; the reply says
// which object it names. Another object type answers no such read.
struct WildcardCase {
    // ack runs from the PDU type to the property tag. named is the object the reply must report,
    // and is 0, 0 where the reply is refused.
    const char* name;
    std::string ack;
    ReplyKind kind;
    ObjectId named;
};

class WildcardDevice : public testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardDevice, TakesAnyDeviceObjectAndNamesIt)
{
    const WildcardCase& c = GetParam();
    // The same well-formed name follows every ack, so the object or the property alone decides the
    // kind.
    const Bytes datagram = unicast(kNpdu + c.ack + "3E 75 06 00 52 6F 6F 6D 31 3F");
    const ReadPropertyReply reply = decode(datagram, kWildcardName);
    ASSERT_EQ(reply.kind, c.kind) << toHex(datagram);
    EXPECT_EQ(reply.object.type, c.named.type);
    EXPECT_EQ(reply.object.instance, c.named.instance);
}

// An object identifier is the type shifted left by 22 bits plus the instance. Device is type 8, so
// 1001 gives 02 00 03 E9, and 4194303, with all 22 bits set, gives 02 3F FF FF. In other_property,
// 4C is property 76 where 77 was asked.
const WildcardCase kWildcardCases[] = {
    {"own_instance", kDeviceAck, ReplyKind::Values, {8, 1001}},
    // Device 4194303: 0x023FFFFF.
    {"wildcard_echoed", "30 07 0C 0C 02 3F FF FF 19 4D ", ReplyKind::Values, {8, 4194303}},
    {"analog_input", kNameAck, ReplyKind::NotForUs, {0, 0}},
    {"other_property", "30 07 0C 0C 02 00 03 E9 19 4C ", ReplyKind::NotForUs, {0, 0}},
};
INSTANTIATE_TEST_SUITE_P(ReadPropertyReply, WildcardDevice, testing::ValuesIn(kWildcardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A request for one device is not answered by another.
TEST(WildcardDevice, ADeviceRequestIsNotAnsweredByAnotherDevice)
{
    const Bytes datagram = unicast(kNpdu + kDeviceAck + "3E 75 06 00 52 6F 6F 6D 31 3F");
    const ReadPropertyRequest other{7, 8, 1002, 77, kArrayAll};
    EXPECT_EQ(decode(datagram, other).kind, ReplyKind::NotForUs);
    // The matching request takes the same octets, so the refusal above comes from the instance and
    // not from the datagram.
    EXPECT_EQ(decode(datagram, kDeviceName).kind, ReplyKind::Values);
}

}  // namespace
}  // namespace test
}  // namespace bacnet

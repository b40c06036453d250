/*
 * Runs hand-written BACnet/IP datagrams through decodeReply and checks how it classifies them for
 * a ReadProperty request with invoke id 7. The datagrams are hex fragments that the helpers of
 * datagram.h join and give a BVLC header, kept in tables that drive parametrized tests. decode
 * hands the decoder an exact-size copy, and seen folds the Reply into one of five outcomes the
 * tables name. Further suites compare the fault text, the details of an Error, Reject or Abort,
 * and the tag of a value that is not a REAL. The last suite cuts complete replies short. The
 * string constants feed the tables during static initialization, so they must stay above them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "bacnet/codec.h"
#include "datagram.h"

namespace bacnet {

// Lets a failed EXPECT_EQ on a failure kind print its name rather than a raw value.
std::ostream& operator<<(std::ostream& out, ReadOutcome::Kind kind)
{
    return out << kindName(kind);
}

// What a reply is to the driver's read, as these tables name it.
enum class Seen { NotForUs, Value, OtherType, Failed, Segmented };

// Folds two fields into one outcome, because a reply of kind Values may still hold no usable
// number: failure.kind tells a REAL from a value of another type.
Seen seen(const Reply& reply)
{
    switch (reply.kind) {
    case ReplyKind::NotForUs:
        return Seen::NotForUs;
    case ReplyKind::Values:
        return reply.failure.kind == ReadOutcome::Kind::None ? Seen::Value : Seen::OtherType;
    case ReplyKind::Segmented:
        return Seen::Segmented;
    // Any kind not listed above counts as a failed read, so a new ReplyKind lands here until it
    // gets its own case.
    default:
        return Seen::Failed;
    }
}

// Declared in the same namespace as Seen, outside the test namespace, so that argument-dependent
// lookup finds it from inside gtest.
std::ostream& operator<<(std::ostream& out, Seen status)
{
    switch (status) {
    case Seen::NotForUs:
        return out << "NotForUs";
    case Seen::Value:
        return out << "Value";
    case Seen::OtherType:
        return out << "OtherType";
    case Seen::Failed:
        return out << "Failed";
    case Seen::Segmented:
        return out << "Segmented";
    }
    // Reached only for a value outside the enumerators; the switch has no default.
    return out << "?";
}

namespace test {
namespace {

// Invoke id 7, analog-input 22220, present-value.
const ReadPropertyRequest kRequest{7, 0, 22220, 85, kArrayAll};
// The same read narrowed to array element 3, which a matching reply must echo as context tag 2: 29
// 03.
const ReadPropertyRequest kIndexed{7, 0, 22220, 85, 3};

// NPDU "01 00": version 1, no addresses, normal priority.
const std::string kNpdu = "01 00 ";
// ReadProperty-ACK: Complex-ACK 30, invoke id 07, service 0C, object
// 0C 00 00 56 CC, property 19 55, value 3E 44 <REAL> 3F.
const std::string kAckHead = "30 07 0C 0C 00 00 56 CC 19 55 ";
// 21.5 = 1.34375 * 2^4: sign 0, exponent 131, fraction 0x2C0000.
const std::string kValue = "3E 44 41 AC 00 00 3F";
// Built from the two strings above, so it has to follow them: objects in one source file are
// initialized in order of definition.
const std::string kAck = kAckHead + kValue;
const std::string kIndexedAck = kAckHead + "29 03 " + kValue;
// Error class object (1), code unknown-object (31) as enumerated (tag 9).
const std::string kError = "50 07 0C 91 01 91 1F";
const std::string kReject = "60 07 09";  // reason unrecognized-service
const std::string kAbort = "71 07 04";   // from server: segmentation not supported

// One datagram and the outcome expected of it. The last two members have defaults, so a row that
// expects no value for the plain request can stop after status.
struct DecodeCase {
    const char* name;
    Bytes datagram;
    Seen status;
    // Compared only when status is Value; other rows leave it at zero or write 0.0f just to reach
    // the request.
    float value = 0.0f;
    ReadPropertyRequest request = kRequest;
};

// gtest calls this to show the parameter; without it, a struct with no printer is dumped as raw
// bytes.
void PrintTo(const DecodeCase& c, std::ostream* out)
{
    *out << c.name;
}

// The result becomes part of the test name, so names in a table must be unique and use only
// letters, digits and underscores.
std::string caseName(const testing::TestParamInfo<DecodeCase>& info)
{
    return info.param.name;
}

// The copy is freed on return, before the test looks at the Reply.
Reply decode(const Bytes& datagram, const ReadPropertyRequest& request)
{
    // An exact-size heap copy, so a sanitizer sees any read past the end.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[datagram.size()]);
    // An empty vector may return a null data(), which memcpy does not allow even for a length of
    // 0.
    if (!datagram.empty()) {
        std::memcpy(copy.get(), datagram.data(), datagram.size());
    }
    // For an empty datagram the pointer is still non-null, since new of zero elements returns one;
    // the null pointer has its own test further down.
    return decodeReply(copy.get(), datagram.size(), request);
}

class DecodeReply : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeReply, Classifies)
{
    const DecodeCase& c = GetParam();
    const Reply reply = decode(c.datagram, c.request);
    EXPECT_EQ(seen(reply), c.status) << toHex(c.datagram);
    // Exact comparison works because 21.5 and -0.75 have exact binary forms, so decoding involves
    // no rounding. A new row needs such a value too.
    if (c.status == Seen::Value) {
        EXPECT_EQ(reply.value, c.value);
    }
}

// Replies that must yield the number whatever surrounds the APDU. The second NPDU octet is the
// control octet: 0x20 announces a destination, 0x08 a source, and the low two bits are the
// priority. So 0x28 means both addresses are present, and the APDU starts only after the hop
// count.
const DecodeCase kValueCases[] = {
    {"unicast_ack", unicast(kNpdu + kAck), Seen::Value, 21.5f},
    // -0.75 = -1.5 * 2^-1: sign 1, exponent 126, fraction 0x400000.
    {"negative_value", unicast(kNpdu + kAckHead + "3E 44 BF 40 00 00 3F"), Seen::Value, -0.75f},
    // SNET 0x0005, SLEN 1, SADR 0x2A: routed from a remote network.
    {"npdu_with_source", unicast("01 08 00 05 01 2A " + kAck), Seen::Value, 21.5f},
    // DNET 0xFFFF, DLEN 0 (broadcast), SNET 5, SLEN 2, SADR, then hop count FF.
    {"npdu_with_destination_and_source", unicast("01 28 FF FF 00 00 05 02 2A 2B FF " + kAck),
     Seen::Value, 21.5f},
    {"npdu_with_priority", unicast("01 03 " + kAck), Seen::Value, 21.5f},
    // B/IP address 192.168.1.10:47808 of the original sender.
    {"forwarded_npdu", forwarded("C0 A8 01 0A BA C0 ", kNpdu + kAck), Seen::Value, 21.5f},
    {"array_index_echoed", unicast(kNpdu + kIndexedAck), Seen::Value, 21.5f, kIndexed},
    // Property 85 in two octets (1A 00 55) is the same property.
    {"property_not_minimal", unicast(kNpdu + "30 07 0C 0C 00 00 56 CC 1A 00 55 " + kValue),
     Seen::Value, 21.5f},
};
// The prefix tells the runs of the same test apart, giving names such as
// Valid/DecodeReply.Classifies/unicast_ack.
INSTANTIATE_TEST_SUITE_P(Valid, DecodeReply, testing::ValuesIn(kValueCases), caseName);

// 23 octets: 4 of BVLC, 2 of NPDU and 17 of APDU, starting 81 0A 00 17. It is the base for rows
// that alter only the BVLC header.
const Bytes kUnicastAck = unicast(kNpdu + kAck);

Bytes withByte(Bytes datagram, std::size_t index, std::uint8_t value)
{
    // The parameter is a copy, so the shared base stays intact; at throws on an index past the end
    // instead of writing there.
    datagram.at(index) = value;
    return datagram;
}

// NotForUs covers both malformed datagrams and well-formed ones that answer something else.
// unicast computes the BVLC length from the body, so in trailing_byte the extra octet is counted
// and the length check alone cannot catch it. In unsigned_cut_short the length of 2 swallows the
// 3F, leaving no closing tag. The confirmed_request row is the encoding of kRequest itself, with
// the same invoke id, and still must not pass as its answer.
const DecodeCase kForeignCases[] = {
    {"wrong_invoke_id", unicast(kNpdu + "30 08 0C 0C 00 00 56 CC 19 55 " + kValue), Seen::NotForUs},
    {"wrong_instance", unicast(kNpdu + "30 07 0C 0C 00 00 56 CD 19 55 " + kValue), Seen::NotForUs},
    // analog-output (type 1) 22220: 0x004056CC.
    {"wrong_object_type", unicast(kNpdu + "30 07 0C 0C 00 40 56 CC 19 55 " + kValue),
     Seen::NotForUs},
    {"wrong_property", unicast(kNpdu + "30 07 0C 0C 00 00 56 CC 19 4D " + kValue), Seen::NotForUs},
    {"wrong_service", unicast(kNpdu + "30 07 0F 0C 00 00 56 CC 19 55 " + kValue), Seen::NotForUs},
    {"object_id_three_octets", unicast(kNpdu + "30 07 0C 0B 00 56 CC 19 55 " + kValue),
     Seen::NotForUs},
    {"unexpected_array_index", unicast(kNpdu + kIndexedAck), Seen::NotForUs},
    {"missing_array_index", unicast(kNpdu + kAck), Seen::NotForUs, 0.0f, kIndexed},
    {"other_array_index", unicast(kNpdu + kAckHead + "29 04 " + kValue), Seen::NotForUs, 0.0f,
     kIndexed},
    {"bvlc_length_short", withBvlcLength(kUnicastAck, kUnicastAck.size() - 1), Seen::NotForUs},
    {"bvlc_length_long", withBvlcLength(kUnicastAck, kUnicastAck.size() + 1), Seen::NotForUs},
    {"trailing_byte", unicast(kNpdu + kAck + " 00"), Seen::NotForUs},
    {"bvlc_ipv6_type", withByte(kUnicastAck, 0, 0x82), Seen::NotForUs},
    {"bvlc_broadcast", withByte(kUnicastAck, 1, 0x0B), Seen::NotForUs},
    {"npdu_version_2", unicast("02 00 " + kAck), Seen::NotForUs},
    // Who-Is-Router-To-Network (message type 00).
    {"network_layer_message", unicast("01 80 00"), Seen::NotForUs},
    {"npdu_reserved_bit", unicast("01 40 " + kAck), Seen::NotForUs},
    {"npdu_source_length_zero", unicast("01 08 00 05 00 " + kAck), Seen::NotForUs},
    {"missing_closing_tag", unicast(kNpdu + kAckHead + "3E 44 41 AC 00 00"), Seen::NotForUs},
    {"real_of_three_octets", unicast(kNpdu + kAckHead + "3E 43 41 AC 00 3F"), Seen::NotForUs},
    {"unsigned_without_closing_tag", unicast(kNpdu + kAckHead + "3E 21 05"), Seen::NotForUs},
    // Unsigned of two octets, of which only one is there before the end.
    {"unsigned_cut_short", unicast(kNpdu + kAckHead + "3E 22 05 3F"), Seen::NotForUs},
    {"boolean_of_value_two", unicast(kNpdu + kAckHead + "3E 12 3F"), Seen::NotForUs},
    {"context_tagged_value", unicast(kNpdu + kAckHead + "3E 09 05 3F"), Seen::NotForUs},
    {"constructed_value", unicast(kNpdu + kAckHead + "3E 4E 44 41 AC 00 00 4F 3F"), Seen::NotForUs},
    {"no_value", unicast(kNpdu + kAckHead + "3E 3F"), Seen::NotForUs},
    {"two_values", unicast(kNpdu + kAckHead + "3E 44 41 AC 00 00 44 41 AC 00 00 3F"),
     Seen::NotForUs},
    {"simple_ack", unicast(kNpdu + "20 07 0C"), Seen::NotForUs},
    {"confirmed_request", unicast("01 04 00 05 07 0C 0C 00 00 56 CC 19 55"), Seen::NotForUs},
    {"error_other_service", unicast(kNpdu + "50 07 0F 91 01 91 1F"), Seen::NotForUs},
    {"error_other_invoke_id", unicast(kNpdu + "50 08 0C 91 01 91 1F"), Seen::NotForUs},
    {"reject_other_invoke_id", unicast(kNpdu + "60 08 09"), Seen::NotForUs},
    {"abort_other_invoke_id", unicast(kNpdu + "71 08 04"), Seen::NotForUs},
    {"empty", Bytes{}, Seen::NotForUs},
};
INSTANTIATE_TEST_SUITE_P(NotForUs, DecodeReply, testing::ValuesIn(kForeignCases), caseName);

// These PDUs name no object or property, so an Error is matched by invoke id and service, a Reject
// or Abort by invoke id alone. Bit 0 of the first Abort octet says whether the server sent it; 70
// and 71 both end the read.
const DecodeCase kFailedCases[] = {
    {"error", unicast(kNpdu + kError), Seen::Failed},
    {"reject", unicast(kNpdu + kReject), Seen::Failed},
    {"abort_from_server", unicast(kNpdu + kAbort), Seen::Failed},
    {"abort_from_client", unicast(kNpdu + "70 07 04"), Seen::Failed},
    {"error_routed", unicast("01 08 00 05 01 2A " + kError), Seen::Failed},
};
INSTANTIATE_TEST_SUITE_P(Failed, DecodeReply, testing::ValuesIn(kFailedCases), caseName);

// A segment of a Complex-ACK for the invoke id is a reply of its own kind:
// the request accepts none, so the client ends the read on it.
const DecodeCase kSegmentedCases[] = {
    // More follows: sequence number 0, proposed window 4.
    {"segmented_ack", unicast(kNpdu + "3C 07 00 04 0C 0C 00 00 56 CC 19 55 " + kValue),
     Seen::Segmented},
    {"last_segment", unicast(kNpdu + "38 07 01 04 0C 0C 00 00 56 CC 19 55 " + kValue),
     Seen::Segmented},
};
// In the first octet 0x08 marks a segment and 0x04 says more follow, hence 3C and 38. Sequence
// number and window sit between invoke id and service choice, so an unsegmented layout would
// misread 00 or 01 as the service.
INSTANTIATE_TEST_SUITE_P(Segmented, DecodeReply, testing::ValuesIn(kSegmentedCases), caseName);

// Why a datagram is no usable reply, in the words a failed read reports;
// empty for one that is well-formed but answers another request (or none).
struct FaultCase {
    const char* name;
    Bytes datagram;
    const char* fault;
};

class DecodeFault : public testing::TestWithParam<FaultCase> {};

// Checks that the classification stays NotForUs while the fault separates broken datagrams from
// ones that merely belong to another exchange.
TEST_P(DecodeFault, SaysWhyTheDatagramIsNoReply)
{
    const FaultCase& c = GetParam();
    const Reply reply = decode(c.datagram, kRequest);
    EXPECT_EQ(seen(reply), Seen::NotForUs);
    // describe is called only when a fault is set; a reply without one compares as the empty text.
    EXPECT_EQ(reply.fault ? describe(reply.fault) : "", c.fault) << toHex(c.datagram);
}

// The invoke id decides whether a mismatch is a fault: a foreign id gives an empty text, while the
// right id with another service or object is reported. In bvlc_length the header claims 10
// although 23 octets arrive. The no_apdu row is valid up to its sixth octet and then ends, and
// cut_after_bvlc stops before the length field.
const FaultCase kFaultCases[] = {
    {"bvlc_length", withBvlcLength(kUnicastAck, 10), "BVLC length 10 for a datagram of 23"},
    {"bvlc_type", withByte(kUnicastAck, 0, 0x82), "not BACnet/IP (first octet 0x82)"},
    {"bvlc_function", withByte(kUnicastAck, 1, 0x05), "BVLC function 0x05 carries no reply"},
    {"bvlc_broadcast", withByte(kUnicastAck, 1, 0x0B), "a broadcast, not a reply"},
    {"npdu_version_2", unicast("02 00 " + kAck), "NPDU version 2"},
    {"network_layer_message", unicast("01 80 00"),
     "NPDU control 0x80 (a network message or reserved bits)"},
    {"no_apdu", unicast("01 00"), "no APDU"},
    {"cut_after_bvlc", Bytes{0x81, 0x0A}, "cut short at 2 octets"},
    {"wrong_service", unicast(kNpdu + "30 07 0F 0C 00 00 56 CC 19 55 " + kValue),
     "service 15 instead of ReadProperty (12)"},
    {"wrong_instance", unicast(kNpdu + "30 07 0C 0C 00 00 56 CD 19 55 " + kValue),
     "the reply names another object, property or array index"},
    {"missing_closing_tag", unicast(kNpdu + kAckHead + "3E 44 41 AC 00 00"),
     "the APDU breaks the ReadProperty reply's grammar"},
    {"simple_ack", unicast(kNpdu + "20 07 0C"), "the APDU breaks the ReadProperty reply's grammar"},
    {"reserved_pdu_type", unicast(kNpdu + "80 07 0C"), "PDU type 0x80 does not answer a request"},
    {"wrong_invoke_id", unicast(kNpdu + "30 08 0C 0C 00 00 56 CC 19 55 " + kValue), ""},
    {"confirmed_request", unicast("01 04 00 05 07 0C 0C 00 00 56 CC 19 55"), ""},
    {"i_am", unicast("01 00 10 00 C4 02 00 03 E9 22 05 C4 91 03 21 63"), ""},
};
// caseName accepts only DecodeCase parameters, so the other case types name their tests with a
// lambda.
INSTANTIATE_TEST_SUITE_P(Faults, DecodeFault, testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What an Error, Reject or Abort carried.
struct FailureCase {
    const char* name;
    Bytes datagram;
    ReadOutcome::Kind kind;
    // Class and code are set for an Error and expected to be 0 for a Reject or Abort.
    std::uint32_t errorClass;
    std::uint32_t errorCode;
    // The reverse of the two above: set for a Reject or Abort, 0 for an Error.
    std::uint8_t reason;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecodeFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(DecodeFailure, ReturnsWhatThePduCarried)
{
    const FailureCase& c = GetParam();
    const Reply reply = decode(c.datagram, kRequest);
    // ASSERT stops here because the failure fields below mean nothing for a reply of another kind.
    ASSERT_EQ(seen(reply), Seen::Failed) << toHex(c.datagram);
    EXPECT_EQ(reply.failure.kind, c.kind);
    EXPECT_EQ(reply.failure.errorClass, c.errorClass);
    EXPECT_EQ(reply.failure.errorCode, c.errorCode);
    EXPECT_EQ(reply.failure.reason, c.reason);
}

// Class and code are enumerated values whose tag octet holds the length in its low three bits. 91
// 20 is one octet, 32; 92 01 2C is two, 0x012C = 300, so a decoder reading a fixed single octet
// would fail that row.
const FailureCase kFailureDetails[] = {
    {"error_object_unknown_object", unicast(kNpdu + kError), ReadOutcome::Kind::Error, 1, 31, 0},
    {"error_property_unknown_property", unicast(kNpdu + "50 07 0C 91 02 91 20"),
     ReadOutcome::Kind::Error, 2, 32, 0},
    // A proprietary code of two octets.
    {"error_proprietary_code", unicast(kNpdu + "50 07 0C 91 05 92 01 2C"), ReadOutcome::Kind::Error,
     5, 300, 0},
    {"reject_unrecognized_service", unicast(kNpdu + kReject), ReadOutcome::Kind::Reject, 0, 0, 9},
    {"abort_from_server", unicast(kNpdu + kAbort), ReadOutcome::Kind::Abort, 0, 0, 4},
    {"abort_from_client", unicast(kNpdu + "70 07 0A"), ReadOutcome::Kind::Abort, 0, 0, 10},
};
INSTANTIATE_TEST_SUITE_P(Details, DecodeFailure, testing::ValuesIn(kFailureDetails),
                         [](const auto& info) { return std::string(info.param.name); });

// A well-formed ACK to the request whose value is of another application
// type: the tag number is returned, not a value.
struct OtherTypeCase {
    const char* name;
    const char* value;  // between the opening and closing tags
    std::uint32_t tag;
};

void PrintTo(const OtherTypeCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecodeOtherType : public testing::TestWithParam<OtherTypeCase> {};

TEST_P(DecodeOtherType, ReturnsTheTagNumber)
{
    const OtherTypeCase& c = GetParam();
    // The row supplies only the inner octets; "21 05" becomes 3E 21 05 3F after the ACK head.
    const Bytes datagram = unicast(kNpdu + kAckHead + "3E " + c.value + " 3F");
    const Reply reply = decode(datagram, kRequest);
    EXPECT_EQ(seen(reply), Seen::OtherType) << toHex(datagram);
    // The reply kind is still Values here, so the type mismatch shows only in failure.kind.
    EXPECT_EQ(reply.failure.kind, ReadOutcome::Kind::Type);
    EXPECT_EQ(reply.failure.applicationTag, c.tag);
}

// The high four bits of the first octet are the tag number and the low three the length: C4 is tag
// 12 with 4 octets. A low part of 5 moves the length to the next octet, as in 75 04, and FE there
// moves it on to two more. A boolean has no content octets; its value sits in the length bits, so
// 11 is true.
const OtherTypeCase kOtherTypes[] = {
    {"null", "00", 0},
    {"boolean_true", "11", 1},
    {"unsigned", "21 05", 2},
    {"signed", "31 FF", 3},
    // Double (tag 5, extended length 8) 21.5.
    {"double", "55 08 40 35 80 00 00 00 00 00", 5},
    // Length 2 in the two-octet extended form.
    {"octet_string_long_form", "65 FE 00 02 AA BB", 6},
    {"character_string", "75 04 00 61 62 63", 7},
    {"enumerated", "91 00", 9},
    {"object_identifier", "C4 00 00 00 01", 12},
};
INSTANTIATE_TEST_SUITE_P(Values, DecodeOtherType, testing::ValuesIn(kOtherTypes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeReplyInput, NullDataIsNotForUs)
{
    // Calls decodeReply directly because decode never passes a null pointer.
    EXPECT_EQ(seen(decodeReply(nullptr, 0, kRequest)), Seen::NotForUs);
}

// Every strict prefix of a complete reply is NotForUs: once as cut off (BVLC
// length then exceeds the datagram) and once with the BVLC length adjusted
// to the prefix, which makes the truncated APDU reach the parser.
class DecodeTruncated : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTruncated, EveryStrictPrefixIsNotForUs)
{
    const DecodeCase& c = GetParam();
    // Without this check, a row that was wrong from the start would pass the loop below, since
    // NotForUs is what the loop expects.
    ASSERT_EQ(seen(decode(c.datagram, c.request)), c.status) << "the complete reply";
    // Stops one short of the full size. The 23-octet ACK gives 23 prefixes, and the 19 from length
    // 4 upwards are also tried with an adjusted length.
    for (std::size_t length = 0; length < c.datagram.size(); ++length) {
        const Bytes prefix(c.datagram.begin(), c.datagram.begin() + length);
        EXPECT_EQ(seen(decode(prefix, c.request)), Seen::NotForUs) << toHex(prefix);
        // A shorter prefix has no complete length field, and withBvlcLength would throw on it.
        if (length >= 4) {
            // At 22 octets the header then says 00 16, and only the closing tag 3F is absent.
            const Bytes adjusted = withBvlcLength(prefix, length);
            EXPECT_EQ(seen(decode(adjusted, c.request)), Seen::NotForUs) << toHex(adjusted);
        }
    }
}

// A row fits here only if no shorter part of it is itself a complete reply. Failed and OtherType
// replies are included because a cut one must not end the read either.
const DecodeCase kCompleteReplies[] = {
    {"ack", unicast(kNpdu + kAck), Seen::Value, 21.5f},
    {"ack_with_index", unicast(kNpdu + kIndexedAck), Seen::Value, 21.5f, kIndexed},
    {"ack_routed", unicast("01 28 FF FF 00 00 05 02 2A 2B FF " + kAck), Seen::Value, 21.5f},
    {"ack_forwarded", forwarded("C0 A8 01 0A BA C0 ", kNpdu + kAck), Seen::Value, 21.5f},
    {"error", unicast(kNpdu + kError), Seen::Failed},
    {"reject", unicast(kNpdu + kReject), Seen::Failed},
    {"abort", unicast(kNpdu + kAbort), Seen::Failed},
    {"unsigned", unicast(kNpdu + kAckHead + "3E 21 05 3F"), Seen::OtherType},
    {"character_string", unicast(kNpdu + kAckHead + "3E 75 04 00 61 62 63 3F"), Seen::OtherType},
};
INSTANTIATE_TEST_SUITE_P(Codec, DecodeTruncated, testing::ValuesIn(kCompleteReplies), caseName);

}  // namespace
}  // namespace test
}  // namespace bacnet

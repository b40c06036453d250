/*
 * Checks the ReadPropertyMultiple client codec in both directions, without a network. Requests are
 * encoded and compared with hand-written octets, or must throw when a value or the size is out of
 * range. Replies are built from hex fragments, decoded against the request they should answer, and
 * compared as text with the expected kind, objects and description. The decoding tables share one
 * parameterised test and differ in what they feed it: good replies, failures, broken lists, and
 * replies that belong to another request. The last tests take a captured device reply, cut replies
 * short at each length, and look up single results.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include "bacnet/read_property_multiple.h"
#include "datagram.h"
#include "value_text.h"

namespace bacnet::test {
namespace {

// In the hex below these appear as 4B, 4C, 4D, 51, 55, 75 and 79.
constexpr std::uint32_t kObjectIdentifier = 75;
constexpr std::uint32_t kObjectList = 76;
constexpr std::uint32_t kObjectName = 77;
constexpr std::uint32_t kOutOfService = 81;
constexpr std::uint32_t kPresentValue = 85;
constexpr std::uint32_t kUnits = 117;
constexpr std::uint32_t kVendorName = 121;

// On the wire an object is its type shifted left by 22 bits plus its instance: 8 and 1001 give 02
// 00 03 E9, and 0 and 22220 give 00 00 56 CC. Instance 4194303, all 22 bits set, is the wildcard
// that any device may answer.
const ObjectId kDevice{8, 1001};
const ObjectId kAnyDevice{8, 4194303};
const ObjectId kInput{0, 22220};

ReadAccess access(ObjectId object, std::vector<PropertyReference> properties)
{
    return {object, std::move(properties)};
}

// ---- Encoding ----

// Every expected datagram is
//   81 0A LL LL   BVLC Original-Unicast-NPDU, total length
//   01 04         NPDU expecting a reply
//   00 05 II 0E   confirmed request, no segments, APDUs up to 1476, invoke id II,
//                 service 14
// then per access 0C OBJECT(4) 1E, per reference 0L PROPERTY [1L INDEX], 1F.
struct EncodeCase {
    const char* name;
    ReadPropertyMultipleRequest request;
    std::string expected;
};

void PrintTo(const EncodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class EncodeReadPropertyMultiple : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeReadPropertyMultiple, MatchesHandEncodedBytes)
{
    const EncodeCase& c = GetParam();
    // The expected text goes through hexBytes and toHex as well, so its spacing and capital
    // letters do not count.
    EXPECT_EQ(toHex(encodeReadPropertyMultiple(c.request)), toHex(hexBytes(c.expected)));
}

// The low three bits of a tag give the length, and numbers take the fewest octets that hold them:
// 09 4D is property 77 in one octet, 0A 01 2C is 300 in two, and 1B 01 00 00 is index 65536 in
// three. The third and fourth BVLC octets count the whole datagram, so device_object_name has 4 +
// 2 + 4 + 5 + 4 = 19 = 0x13. A reference without an index sends no [1] tag, which differs from
// index 0.
const EncodeCase kEncodeCases[] = {
    // Device 1001 = 0x020003E9, object-name 77 = 0x4D; 19 octets.
    {"device_object_name",
     {7, {access(kDevice, {{kObjectName}})}},
     "81 0A 00 13  01 04  00 05 07 0E  0C 02 00 03 E9  1E 09 4D 1F"},
    // Index 0 (the array's length) is sent, in one octet.
    {"array_index_zero",
     {7, {access(kDevice, {{kObjectList, 0}})}},
     "81 0A 00 15  01 04  00 05 07 0E  0C 02 00 03 E9  1E 09 4C 19 00 1F"},
    {"array_index_ten",
     {7, {access(kDevice, {{kObjectList, 10}})}},
     "81 0A 00 15  01 04  00 05 07 0E  0C 02 00 03 E9  1E 09 4C 19 0A 1F"},
    {"array_index_three_octets",
     {7, {access(kDevice, {{kObjectList, 65536}})}},
     "81 0A 00 17  01 04  00 05 07 0E  0C 02 00 03 E9  1E 09 4C 1B 01 00 00 1F"},
    {"array_index_largest",
     {7, {access(kDevice, {{kObjectList, 0xFFFFFFFE}})}},
     "81 0A 00 18  01 04  00 05 07 0E  0C 02 00 03 E9  1E 09 4C 1C FF FF FF FE 1F"},
    // 300 = 0x012C in two octets, 4194303 in three.
    {"property_two_octets",
     {7, {access(kInput, {{300}})}},
     "81 0A 00 14  01 04  00 05 07 0E  0C 00 00 56 CC  1E 0A 01 2C 1F"},
    {"property_largest",
     {7, {access(kInput, {{4194303}})}},
     "81 0A 00 15  01 04  00 05 07 0E  0C 00 00 56 CC  1E 0B 3F FF FF 1F"},
    // all 8, required 105 = 0x69, optional 80 = 0x50.
    {"groups",
     {9, {access(kInput, {{kPropertyAll}, {kPropertyRequired}, {kPropertyOptional}})}},
     "81 0A 00 17  01 04  00 05 09 0E  0C 00 00 56 CC  1E 09 08 09 69 09 50 1F"},
    {"wildcard_device",
     {255, {access(kAnyDevice, {{kPropertyAll}})}},
     "81 0A 00 13  01 04  00 05 FF 0E  0C 02 3F FF FF  1E 09 08 1F"},
    {"two_objects",
     {1,
      {access(kDevice, {{kObjectName}, {kVendorName}}),
       access(kInput, {{kPresentValue}, {kUnits}})}},
     "81 0A 00 20  01 04  00 05 01 0E  0C 02 00 03 E9  1E 09 4D 09 79 1F"
     "  0C 00 00 56 CC  1E 09 55 09 75 1F"},
    // Type 1023 and instance 0x3FFFFF fill the identifier's 32 bits.
    {"largest_object",
     {0, {access({1023, 0x3FFFFF}, {{kPresentValue}})}},
     "81 0A 00 13  01 04  00 05 00 0E  0C FF FF FF FF  1E 09 55 1F"},
};
INSTANTIATE_TEST_SUITE_P(Rpm, EncodeReadPropertyMultiple, testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadRequestCase {
    const char* name;
    ReadPropertyMultipleRequest request;
};

void PrintTo(const BadRequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class EncodeReadPropertyMultipleLimits : public testing::TestWithParam<BadRequestCase> {};

TEST_P(EncodeReadPropertyMultipleLimits, Throws)
{
    EXPECT_THROW(encodeReadPropertyMultiple(GetParam().request), std::invalid_argument);
}

// Each access needs at least one reference, so a good first access does not excuse an empty
// second. The numeric rows lie just past their fields: 1024 needs an eleventh type bit, while
// 0x400000 and 4194304 are the same number and need a twenty-third bit.
const BadRequestCase kBadRequests[] = {
    {"no_access", {7, {}}},
    {"no_reference", {7, {access(kDevice, {})}}},
    {"no_reference_in_second", {7, {access(kDevice, {{kObjectName}}), access(kInput, {})}}},
    {"object_type_1024", {7, {access({1024, 1}, {{kObjectName}})}}},
    {"instance_beyond_22_bits", {7, {access({0, 0x400000}, {{kObjectName}})}}},
    {"property_beyond_22_bits", {7, {access(kInput, {{4194304}})}}},
};
INSTANTIATE_TEST_SUITE_P(Rpm, EncodeReadPropertyMultipleLimits, testing::ValuesIn(kBadRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// APDU: 4 header octets, 0C and 4 object octets, 1E, the references, 1F.
// One three-octet reference and 731 of two octets make exactly 1476.
TEST(EncodeReadPropertyMultipleSize, TakesAnApduOf1476OctetsAndNoMore)
{
    ReadPropertyMultipleRequest request{7, {access(kInput, {{300}})}};
    // resize keeps the first reference, 300, and adds 731 copies of object-name: 4 + 5 + 1 + 3 +
    // 731 * 2 + 1 = 1476. The longer first reference is needed for parity: with two-octet
    // references alone the size is 11 + 2n, which is odd and can never hit the limit exactly.
    request.accesses[0].properties.resize(732, {kObjectName});
    const std::vector<std::uint8_t> datagram = encodeReadPropertyMultiple(request);
    // The six octets on top are BVLC and NPDU, which do not count towards the APDU limit.
    EXPECT_EQ(datagram.size(), 6u + 1476u);
    request.accesses[0].properties.push_back({kObjectName});
    EXPECT_THROW(encodeReadPropertyMultiple(request), std::invalid_argument);
}

// ---- Decoding ----

const char* kindName(ReplyKind kind)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    switch (kind) {
    case ReplyKind::NotForUs:
        return "NotForUs";
    case ReplyKind::Values:
        return "Values";
    case ReplyKind::Undecodable:
        return "Undecodable";
    case ReplyKind::Error:
        return "Error";
    case ReplyKind::Reject:
        return "Reject";
    case ReplyKind::Abort:
        return "Abort";
    case ReplyKind::Segmented:
        return "Segmented";
    }
    return "?";
}

// "77: CharacterString \"x\"", "76[2]: ObjectIdentifier 0:22220",
// "85: Error property/other", "30: (no values)".
std::string resultText(const PropertyResult& result)
{
    std::string text = std::to_string(result.property);
    if (result.arrayIndex != kArrayAll) {
        text += "[" + std::to_string(result.arrayIndex) + "]";
    }
    // Errors and values that did not decode have no value list to print; describe gives their
    // reason.
    if (result.kind != PropertyResult::Kind::Values) {
        return text + ": " + describe(result);
    }
    // A present but empty list gets its own text, so that it cannot pass for a missing one.
    return text + ": " + (result.values.empty() ? "(no values)" : taggedValuesText(result.values));
}

// "TYPE:INSTANCE RESULT | RESULT / TYPE:INSTANCE ..."
std::string objectsText(const std::vector<ReadAccessResult>& objects)
{
    std::string text;
    for (const ReadAccessResult& object : objects) {
        text += text.empty() ? "" : " / ";
        text += std::to_string(object.object.type) + ":" + std::to_string(object.object.instance);
        // An object without results prints as its identifier alone, such as "0:22220".
        for (std::size_t i = 0; i < object.results.size(); ++i) {
            text += (i == 0 ? " " : " | ") + resultText(object.results[i]);
        }
    }
    return text;
}

// The requests the simulator was sent for the captured replies below, and
// two more.
const ReadPropertyMultipleRequest kExplicit{
    7,
    {access(kDevice, {{kObjectName}, {kObjectList, 0}, {kObjectList, 2}}),
     access(kInput, {{kUnits}, {kOutOfService}, {kPresentValue}})}};
// The first member is the invoke id, which the second octet of the matching reply repeats: 8 here
// and 08 in kUnknownObjectAck, 11 and 0B for the wildcard. kAll and kName share 12, so that
// inputAck can answer either.
const ReadPropertyMultipleRequest kUnknownObject{8, {access({0, 22221}, {{kPropertyAll}})}};
const ReadPropertyMultipleRequest kPropertyErrors{
    9, {access(kInput, {{kObjectIdentifier, 1}, {300}})}};
const ReadPropertyMultipleRequest kRequired{10, {access(kDevice, {{kPropertyRequired}})}};
const ReadPropertyMultipleRequest kWildcard{11, {access(kAnyDevice, {{kObjectName}})}};
const ReadPropertyMultipleRequest kAll{12, {access(kInput, {{kPropertyAll}})}};
const ReadPropertyMultipleRequest kName{12, {access(kInput, {{kObjectName}})}};

const std::string kNpdu = "01 00 ";
const std::string kInputTag = "0C 00 00 56 CC ";
const std::string kDeviceTag = "0C 02 00 03 E9 ";

// The simulator's answers, as captured.
const std::string kExplicitAck =
    "30 07 0E " + kDeviceTag +
    "1E 29 4D 4E 75 0C 00 64 75 7A 6F 72 69 7A 2D 73 69 6D 4F 29 4C 39 00 4E 21 0A 4F "
    "29 4C 39 02 4E C4 00 00 56 CC 4F 1F " +
    kInputTag + "1E 29 75 4E 91 3E 4F 29 51 4E 10 4F 29 55 4E 44 41 A2 20 00 4F 1F";
// Reads as complex ACK 30, invoke id 08, service 0E, object 0:22221, then in the list [2] property
// 8 and a [5] error holding Enumerated 1 and 31, object and unknown-object. The error names the
// group property "all" itself, as there is no object to expand it for.
const std::string kUnknownObjectAck = "30 08 0E 0C 00 00 56 CD 1E 29 08 5E 91 01 91 1F 5F 1F";
// The first error repeats the requested index as [3], 39 01. The second is for property 300, which
// takes two octets, 2A 01 2C, and has no index.
const std::string kPropertyErrorsAck =
    "30 09 0E " + kInputTag + "1E 29 4B 39 01 5E 91 02 91 32 5F 2A 01 2C 5E 91 02 91 20 5F 1F";
const std::string kWildcardAck =
    "30 0B 0E " + kDeviceTag + "1E 29 4D 4E 75 0C 00 64 75 7A 6F 72 69 7A 2D 73 69 6D 4F 1F";
// Each result is 29 PROPERTY 4E values 4F, and an octet's meaning depends on its place: in "29 4F
// 4E 91 08 4F" the first 4F is property 79 and the last one the closing tag. Likewise the 1E in
// "29 1E 4E 4F" is property 30, with an empty list, not an opening tag. The last property, 371,
// needs two octets: 2A 01 73.
const std::string kRequiredAck =
    "30 0A 0E " + kDeviceTag +
    "1E 29 4B 4E C4 02 00 03 E9 4F 29 4D 4E 75 0C 00 64 75 7A 6F 72 69 7A 2D 73 69 6D 4F "
    "29 4F 4E 91 08 4F 29 70 4E 91 00 4F 29 79 4E 75 10 00 64 75 7A 6F 72 69 7A 20 70 72 "
    "6F 6A 65 63 74 4F 29 78 4E 22 03 E7 4F 29 46 4E 75 1B 00 42 41 43 6E 65 74 2F 49 50 "
    "20 64 65 76 69 63 65 20 73 69 6D 75 6C 61 74 6F 72 4F 29 2C 4E 74 00 31 2E 30 4F 29 "
    "0C 4E 75 08 00 73 69 6D 20 31 2E 30 4F 29 62 4E 21 01 4F 29 8B 4E 21 0E 4F 29 61 4E "
    "85 07 07 00 0A 00 00 20 00 4F 29 60 4E 85 08 01 80 80 00 00 00 00 00 4F 29 4C 4E C4 "
    "02 00 03 E9 C4 00 00 56 CC C4 00 00 56 CF C4 00 00 56 D2 C4 00 00 56 D5 C4 00 00 56 "
    "D8 C4 00 00 56 DB C4 00 00 56 DE C4 00 00 56 E1 C4 00 00 56 E4 4F 29 3E 4E 22 05 C4 "
    "4F 29 6B 4E 91 03 4F 29 0B 4E 22 0B B8 4F 29 49 4E 21 03 4F 29 1E 4E 4F 29 9B 4E 21 "
    "01 4F 2A 01 73 4E 91 70 91 79 91 78 91 46 91 2C 91 0C 91 62 91 8B 91 61 91 60 91 4C "
    "91 3E 91 6B 91 0B 91 49 91 1E 91 9B 91 1C 91 3A 4F 1F";

// An ACK to kAll / kName (invoke id 12) with `results` for analog-input 22220.
std::string inputAck(const std::string& results)
{
    // Nine octets come before `results`: three of header, five of object, one opening tag. The
    // octet numbers in kMalformed count on that.
    return "30 0C 0E " + kInputTag + "1E " + results + " 1F";
}

// The tag 75 says that the length follows in the next octet: 05 covers the character set octet 00
// and the four letters.
const std::string kNameResult = "29 4D 4E 75 05 00 52 6F 6F 6D 4F";  // object-name "Room"

struct DecodeCase {
    const char* name;
    Bytes datagram;
    ReadPropertyMultipleRequest request;
    ReplyKind kind;
    std::string objects = "";  // objectsText for Values
    // Stays empty for Values and NotForUs, where describe(reply) must give no text.
    std::string describe = "";
};

void PrintTo(const DecodeCase& c, std::ostream* out)
{
    *out << c.name;
}

ReadPropertyMultipleReply decode(const Bytes& datagram, const ReadPropertyMultipleRequest& request)
{
    // The copy ends with this function, so the reply has to own its values; one that pointed into
    // the datagram would dangle in the tests.
    const auto copy = exactCopy(datagram);
    return decodeReadPropertyMultipleReply(copy.get(), datagram.size(), request);
}

class DecodeReadPropertyMultipleReply : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeReadPropertyMultipleReply, Classifies)
{
    const DecodeCase& c = GetParam();
    const ReadPropertyMultipleReply reply = decode(c.datagram, c.request);
    // One side is made a std::string so that the text is compared; two const char pointers would
    // be compared by address.
    ASSERT_EQ(kindName(reply.kind), std::string(kindName(c.kind)))
        << toHex(c.datagram) << " " << describe(reply);
    // For the other kinds the expected text is empty, so results read before a fault must not be
    // handed out. In cut_before_list_closing a complete object-name comes before the cut and still
    // must not appear.
    EXPECT_EQ(objectsText(reply.objects), c.objects);
    EXPECT_EQ(describe(reply), c.describe);
}

// A Boolean has its value in the tag itself, 10 for false and 11 for true, with no octet after it.
// REAL 41 A2 20 00 is 16 * 1.2666015625 = 20.265625. Numbers with leading zeros are accepted in
// replies: 2A 00 4D is still property 77. In the last rows a bad value is skipped up to its
// closing 4F, and the result after it must come out intact.
const DecodeCase kWellFormed[] = {
    {"sim_explicit", unicast(kNpdu + kExplicitAck), kExplicit, ReplyKind::Values,
     "8:1001 77: CharacterString \"duzoriz-sim\" | 76[0]: Unsigned 10 | 76[2]: ObjectIdentifier "
     "0:22220 / 0:22220 117: Enumerated 62 | 81: Boolean false | 85: REAL 20.265625"},
    {"sim_unknown_object", unicast(kNpdu + kUnknownObjectAck), kUnknownObject, ReplyKind::Values,
     "0:22221 8: Error object/unknown-object"},
    {"sim_property_errors", unicast(kNpdu + kPropertyErrorsAck), kPropertyErrors, ReplyKind::Values,
     "0:22220 75[1]: Error property/property-is-not-an-array | 300: Error "
     "property/unknown-property"},
    // The wildcard instance is answered by the device's own.
    {"sim_wildcard", unicast(kNpdu + kWildcardAck), kWildcard, ReplyKind::Values,
     "8:1001 77: CharacterString \"duzoriz-sim\""},
    {"group_expanded", unicast(kNpdu + inputAck(kNameResult + " 29 51 4E 10 4F")), kAll,
     ReplyKind::Values, "0:22220 77: CharacterString \"Room\" | 81: Boolean false"},
    {"group_with_no_results", unicast(kNpdu + inputAck("")), kAll, ReplyKind::Values, "0:22220"},
    {"empty_list", unicast(kNpdu + inputAck("29 1E 4E 4F")), kAll, ReplyKind::Values,
     "0:22220 30: (no values)"},
    {"several_values", unicast(kNpdu + inputAck("29 6F 4E 21 01 21 02 10 4F")), kAll,
     ReplyKind::Values, "0:22220 111: Unsigned 1; Unsigned 2; Boolean false"},
    {"property_two_octets", unicast(kNpdu + inputAck("2A 00 4D 4E 75 05 00 52 6F 6F 6D 4F")), kName,
     ReplyKind::Values, "0:22220 77: CharacterString \"Room\""},
    {"index_four_octets", unicast(kNpdu + inputAck("29 57 3C 00 01 00 00 4E 00 4F")), kAll,
     ReplyKind::Values, "0:22220 87[65536]: Null"},
    {"routed", unicast("01 08 00 05 01 2A " + inputAck(kNameResult)), kName, ReplyKind::Values,
     "0:22220 77: CharacterString \"Room\""},
    {"forwarded", forwarded("C0 A8 01 0A BA C0 ", kNpdu + inputAck(kNameResult)), kName,
     ReplyKind::Values, "0:22220 77: CharacterString \"Room\""},
    // A value that is not a plain application value spoils its own result only.
    {"constructed_value",
     unicast(kNpdu + inputAck("29 66 4E 0E 1E 21 01 1F 11 0F 4F " + kNameResult)), kAll,
     ReplyKind::Values,
     "0:22220 102: not decodable: context-tagged or constructed value (tag 0) where a primitive "
     "belongs | 77: CharacterString \"Room\""},
    {"context_value_after_a_good_one",
     unicast(kNpdu + inputAck("29 66 4E 21 01 09 05 4F " + kNameResult)), kAll, ReplyKind::Values,
     "0:22220 102: not decodable: context-tagged or constructed value (tag 0) where a primitive "
     "belongs | 77: CharacterString \"Room\""},
    {"invalid_utf8", unicast(kNpdu + inputAck("29 4D 4E 73 00 C3 28 4F 29 51 4E 11 4F")), kAll,
     ReplyKind::Values,
     "0:22220 77: not decodable: CharacterString that is not valid UTF-8 | 81: Boolean true"},
    {"unsigned_of_five_octets",
     unicast(kNpdu + inputAck("29 55 4E 25 05 01 02 03 04 05 4F " + kNameResult)), kAll,
     ReplyKind::Values,
     "0:22220 85: not decodable: Unsigned of 5 octets (1 to 4 supported) | 77: CharacterString "
     "\"Room\""},
};
// The test suite is instantiated once for each table, so each instantiation needs a prefix of its
// own.
INSTANTIATE_TEST_SUITE_P(WellFormed, DecodeReadPropertyMultipleReply,
                         testing::ValuesIn(kWellFormed),
                         [](const auto& info) { return std::string(info.param.name); });

// An Error names the service, 0E, before its class and code: 91 05 is services and 91 1D is code
// 29, service-request-denied. Reject and Abort have no service octet, just the invoke id and a
// reason, so the invoke id alone ties them to the request.
const DecodeCase kFailures[] = {
    {"error", unicast(kNpdu + "50 0C 0E 91 05 91 1D"), kAll, ReplyKind::Error, "",
     "Error services/service-request-denied"},
    {"reject", unicast(kNpdu + "60 0C 09"), kAll, ReplyKind::Reject, "",
     "Reject unrecognized-service"},
    {"abort_from_server", unicast(kNpdu + "71 0C 04"), kAll, ReplyKind::Abort, "",
     "Abort segmentation-not-supported"},
};
INSTANTIATE_TEST_SUITE_P(Failures, DecodeReadPropertyMultipleReply, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Ours, broken. Offsets count APDU octets from the 30; the access result
// starts at 3, its [1] opening is at 8 and the first result at 9.
const DecodeCase kMalformed[] = {
    {"cut_in_values", unicast(kNpdu + "30 0C 0E " + kInputTag + "1E 29 55 4E 44 41 A2 20 00"), kAll,
     ReplyKind::Undecodable, "",
     "reply not decodable: an opening tag without its closing tag at octet 17"},
    {"cut_before_list_closing", unicast(kNpdu + "30 0C 0E " + kInputTag + "1E " + kNameResult),
     kAll, ReplyKind::Undecodable, "",
     "reply not decodable: an opening tag without its closing tag at octet 20"},
    {"no_result_list", unicast(kNpdu + "30 0C 0E " + kInputTag + "29 55 4E 21 01 4F 1F"), kAll,
     ReplyKind::Undecodable, "",
     "reply not decodable: no [1] opening tag of the results at octet 8"},
    {"object_tag_three_octets", unicast(kNpdu + "30 0C 0E 0B 00 56 CC 1E 1F"), kAll,
     ReplyKind::Undecodable, "", "reply not decodable: no [0] object identifier at octet 3"},
    {"no_property", unicast(kNpdu + inputAck("4E 21 01 4F")), kAll, ReplyKind::Undecodable, "",
     "reply not decodable: no [2] property identifier at octet 9"},
    {"property_of_five_octets", unicast(kNpdu + inputAck("2D 05 00 00 00 00 55 4E 21 01 4F")), kAll,
     ReplyKind::Undecodable, "", "reply not decodable: no [2] property identifier at octet 9"},
    {"index_of_five_octets", unicast(kNpdu + inputAck("29 55 3D 05 00 00 00 00 01 4E 21 01 4F")),
     kAll, ReplyKind::Undecodable, "",
     "reply not decodable: a [3] array index that is not 1 to 4 octets at octet 11"},
    {"index_of_no_octets", unicast(kNpdu + inputAck("29 55 38 4E 21 01 4F")), kAll,
     ReplyKind::Undecodable, "",
     "reply not decodable: a [3] array index that is not 1 to 4 octets at octet 11"},
    {"value_without_opening_tag", unicast(kNpdu + inputAck("29 55 44 41 A2 20 00")), kAll,
     ReplyKind::Undecodable, "",
     "reply not decodable: neither [4] values nor [5] error at octet 11"},
    {"error_of_one_enumerated", unicast(kNpdu + inputAck("29 55 5E 91 02 5F")), kAll,
     ReplyKind::Undecodable, "",
     "reply not decodable: a [5] error that is not two Enumerated values at octet 12"},
    {"error_class_unsigned", unicast(kNpdu + inputAck("29 55 5E 21 02 91 20 5F")), kAll,
     ReplyKind::Undecodable, "",
     "reply not decodable: a [5] error that is not two Enumerated values at octet 12"},
    {"error_closed_by_4", unicast(kNpdu + inputAck("29 55 5E 91 02 91 20 4F")), kAll,
     ReplyKind::Undecodable, "",
     "reply not decodable: a [5] error that is not two Enumerated values at octet 12"},
    // The skip after a bad value keeps its tags paired.
    {"values_closed_by_5", unicast(kNpdu + inputAck("29 55 4E 21 01 5F")), kAll,
     ReplyKind::Undecodable, "",
     "reply not decodable: an opening tag without its closing tag at octet 14"},
    {"nested_tags_unpaired", unicast(kNpdu + inputAck("29 55 4E 0E 21 01 1F 4F")), kAll,
     ReplyKind::Undecodable, "",
     "reply not decodable: an opening tag without its closing tag at octet 15"},
    {"application_opening_tag", unicast(kNpdu + inputAck("29 55 4E 06 21 01 07 4F")), kAll,
     ReplyKind::Undecodable, "", "reply not decodable: a tag that does not decode at octet 12"},
    {"reserved_tag_number", unicast(kNpdu + inputAck("29 55 4E F1 FF 4F")), kAll,
     ReplyKind::Undecodable, "", "reply not decodable: a tag that does not decode at octet 12"},
    {"value_longer_than_the_apdu", unicast(kNpdu + inputAck("29 55 4E 65 40 00 4F")), kAll,
     ReplyKind::Undecodable, "", "reply not decodable: a tag that does not decode at octet 12"},
    {"trailing_octet", unicast(kNpdu + inputAck(kNameResult) + " 00"), kName,
     ReplyKind::Undecodable, "", "reply not decodable: no [0] object identifier at octet 21"},
};
// The octet in a message is where decoding stopped, which need not be the octet at fault. In
// cut_in_values the data fills octets 9 to 16, so the missing closing tag is reported at 17, the
// end. In values_closed_by_5 it is the wrong closing tag itself, at 14. A bad [5] error is
// reported at 12, its first content octet, even when the second value or the closing tag is what
// fails.
INSTANTIATE_TEST_SUITE_P(Malformed, DecodeReadPropertyMultipleReply, testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// The index counts from the start of the datagram. Behind unicast and kNpdu that puts the BVLC
// function at 1, the APDU type at 6, the invoke id at 7 and the service at 8.
Bytes withByte(Bytes datagram, std::size_t index, std::uint8_t value)
{
    datagram.at(index) = value;
    return datagram;
}

const std::string kTwoObjectsAck = "30 07 0E " + kDeviceTag + "1E 29 4D 4E 75 02 00 53 4F 1F " +
                                   kInputTag + "1E 29 55 4E 44 41 A2 20 00 4F 1F";
// The first row of kNotForUs decodes this pair as Values, so in the rows that alter the reply or
// the request, the alteration is what changes the outcome.
const ReadPropertyMultipleRequest kTwoObjects{
    7, {access(kDevice, {{kObjectName}}), access(kInput, {{kPresentValue}})}};

// A reply is ours when service and invoke id match, the objects come in the order and number
// requested, and for properties named one by one the results agree in property and index. The
// index must agree both ways: one that was requested must come back, and one that was not must not
// appear. The device wildcard matches another device instance but no other object type. An Error
// with a wrong type or an extra octet is NotForUs, whereas a broken result list of a matching
// object is Undecodable.
const DecodeCase kNotForUs[] = {
    {"two_objects_for_reference", unicast(kNpdu + kTwoObjectsAck), kTwoObjects, ReplyKind::Values,
     "8:1001 77: CharacterString \"S\" / 0:22220 85: REAL 20.265625"},
    {"other_invoke_id",
     unicast(kNpdu + kTwoObjectsAck),
     {8, kTwoObjects.accesses},
     ReplyKind::NotForUs},
    {"read_property_service", withByte(unicast(kNpdu + kTwoObjectsAck), 8, 0x0C), kTwoObjects,
     ReplyKind::NotForUs},
    // A segment is a reply of its own kind: the request accepts none.
    {"segmented", withByte(unicast(kNpdu + kTwoObjectsAck), 6, 0x38), kTwoObjects,
     ReplyKind::Segmented, "", "segmented reply, not accepted"},
    {"broadcast", withByte(unicast(kNpdu + kTwoObjectsAck), 1, 0x0B), kTwoObjects,
     ReplyKind::NotForUs},
    {"objects_swapped",
     unicast(kNpdu + kTwoObjectsAck),
     {7, {kTwoObjects.accesses[1], kTwoObjects.accesses[0]}},
     ReplyKind::NotForUs},
    {"one_object_short",
     unicast(kNpdu + kTwoObjectsAck),
     {7, {kTwoObjects.accesses[0], kTwoObjects.accesses[1], kTwoObjects.accesses[1]}},
     ReplyKind::NotForUs},
    {"one_object_more",
     unicast(kNpdu + kTwoObjectsAck),
     {7, {kTwoObjects.accesses[0]}},
     ReplyKind::NotForUs},
    {"other_instance",
     unicast(kNpdu + kTwoObjectsAck),
     {7, {access({8, 1002}, {{kObjectName}}), kTwoObjects.accesses[1]}},
     ReplyKind::NotForUs},
    {"other_type",
     unicast(kNpdu + kTwoObjectsAck),
     {7, {kTwoObjects.accesses[0], access({1, 22220}, {{kPresentValue}})}},
     ReplyKind::NotForUs},
    {"wildcard_answered_by_an_input",
     unicast(kNpdu + inputAck(kNameResult)),
     {12, {access(kAnyDevice, {{kObjectName}})}},
     ReplyKind::NotForUs},
    {"other_property",
     unicast(kNpdu + kTwoObjectsAck),
     {7, {access(kDevice, {{kVendorName}}), kTwoObjects.accesses[1]}},
     ReplyKind::NotForUs},
    {"index_not_echoed",
     unicast(kNpdu + kTwoObjectsAck),
     {7, {access(kDevice, {{kObjectName, 1}}), kTwoObjects.accesses[1]}},
     ReplyKind::NotForUs},
    {"index_not_requested",
     unicast(kNpdu + kExplicitAck),
     {7,
      {access(kDevice, {{kObjectName}, {kObjectList}, {kObjectList, 2}}), kExplicit.accesses[1]}},
     ReplyKind::NotForUs},
    {"other_index",
     unicast(kNpdu + kExplicitAck),
     {7,
      {access(kDevice, {{kObjectName}, {kObjectList, 0}, {kObjectList, 3}}),
       kExplicit.accesses[1]}},
     ReplyKind::NotForUs},
    {"result_missing",
     unicast(kNpdu + kTwoObjectsAck),
     {7, {access(kDevice, {{kObjectName}, {kVendorName}}), kTwoObjects.accesses[1]}},
     ReplyKind::NotForUs},
    {"result_extra",
     unicast(kNpdu + kExplicitAck),
     {7, {access(kDevice, {{kObjectName}, {kObjectList, 0}}), kExplicit.accesses[1]}},
     ReplyKind::NotForUs},
    {"no_access_result", unicast(kNpdu + "30 07 0E"), kTwoObjects, ReplyKind::NotForUs},
    // Another object comes first: not ours, however the rest is broken.
    {"other_object_then_cut", unicast(kNpdu + "30 07 0E " + kInputTag + "1E 29 55 4E 44"),
     kTwoObjects, ReplyKind::NotForUs},
    {"read_property_ack", unicast(kNpdu + "30 07 0C " + kDeviceTag + "19 4D 3E 75 02 00 53 3F"),
     kTwoObjects, ReplyKind::NotForUs},
    {"error_of_read_property", unicast(kNpdu + "50 07 0C 91 01 91 1F"), kTwoObjects,
     ReplyKind::NotForUs},
    {"error_trailing_octet", unicast(kNpdu + "50 07 0E 91 01 91 1F 00"), kTwoObjects,
     ReplyKind::NotForUs},
    {"error_class_unsigned", unicast(kNpdu + "50 07 0E 21 01 91 1F"), kTwoObjects,
     ReplyKind::NotForUs},
    {"reject_without_reason", unicast(kNpdu + "60 07"), kTwoObjects, ReplyKind::NotForUs},
    {"abort_other_invoke_id", unicast(kNpdu + "71 08 04"), kTwoObjects, ReplyKind::NotForUs},
    {"confirmed_request", encodeReadPropertyMultiple(kTwoObjects), kTwoObjects,
     ReplyKind::NotForUs},
    {"network_layer_message", unicast("01 80 00"), kTwoObjects, ReplyKind::NotForUs},
    {"empty", Bytes{}, kTwoObjects, ReplyKind::NotForUs},
};
// Case names need to be unique within one table only: error_class_unsigned is also in kMalformed,
// and the prefix tells the two apart.
INSTANTIATE_TEST_SUITE_P(NotForUs, DecodeReadPropertyMultipleReply, testing::ValuesIn(kNotForUs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeReadPropertyMultipleReplyInput, NullDataIsNotForUs)
{
    EXPECT_EQ(kindName(decodeReadPropertyMultipleReply(nullptr, 0, kAll).kind),
              std::string("NotForUs"));
}

// The simulator's answer to `required` of its Device object: 21 results in
// its order, the object-list with the device and its nine inputs.
TEST(DecodeReadPropertyMultipleReplyRequired, TakesTheSimulatorsDeviceObject)
{
    // The request names a group, so the properties cannot be known from it; their list is checked
    // here against the captured reply.
    const ReadPropertyMultipleReply reply = decode(unicast(kNpdu + kRequiredAck), kRequired);
    ASSERT_EQ(kindName(reply.kind), std::string("Values")) << describe(reply);
    ASSERT_EQ(reply.objects.size(), 1u);
    const ReadAccessResult& device = reply.objects[0];
    std::vector<std::uint32_t> properties;
    for (const PropertyResult& result : device.results) {
        EXPECT_EQ(result.kind, PropertyResult::Kind::Values) << resultText(result);
        properties.push_back(result.property);
    }
    // The same numbers as in the hex of kRequiredAck, in its order: 4B, 4D, 4F, 70 and so on, up
    // to 01 73.
    const std::vector<std::uint32_t> expected = {75, 77, 79, 112, 121, 120, 70, 44, 12,  98, 139,
                                                 97, 96, 76, 62,  107, 11,  73, 30, 155, 371};
    EXPECT_EQ(properties, expected);
    // Without an index argument the lookup is for the property read as a whole.
    const PropertyResult* list = findResult(device, kObjectList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(taggedValuesText(list->values),
              "ObjectIdentifier 8:1001; ObjectIdentifier 0:22220; ObjectIdentifier 0:22223; "
              "ObjectIdentifier 0:22226; ObjectIdentifier 0:22229; ObjectIdentifier 0:22232; "
              "ObjectIdentifier 0:22235; ObjectIdentifier 0:22238; ObjectIdentifier 0:22241; "
              "ObjectIdentifier 0:22244");
    const PropertyResult* vendor = findResult(device, 120);
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(taggedValuesText(vendor->values), "Unsigned 999");
    // The whole list is there, but its length was not read as element 0, and the lookup does not
    // derive one from the other.
    EXPECT_EQ(findResult(device, kObjectList, 0), nullptr);
    EXPECT_EQ(findResult(device, 28), nullptr);  // description: optional
}

// Each strict prefix, with its BVLC length set to match, is never a value:
// a cut header is not ours, a cut list is ours and undecodable.
TEST(DecodeReadPropertyMultipleReplyPrefixes, NoCutIsAValue)
{
    // The last entry holds a value that does not decode, so some cuts fall inside the part that is
    // skipped over.
    const std::pair<std::string, const ReadPropertyMultipleRequest*> complete[] = {
        {kExplicitAck, &kExplicit},
        {kPropertyErrorsAck, &kPropertyErrors},
        {kRequiredAck, &kRequired},
        {inputAck("29 66 4E 0E 1E 21 01 1F 11 0F 4F " + kNameResult), &kAll},
    };
    for (const auto& [apdu, request] : complete) {
        const Bytes datagram = unicast(kNpdu + apdu);
        // The uncut datagram must decode first; otherwise the prefixes could fail for a reason
        // that has nothing to do with the cut.
        ASSERT_EQ(kindName(decode(datagram, *request).kind), std::string("Values")) << apdu;
        // Starts at four octets, the least that holds a complete BVLC length field, and stops one
        // short of the whole.
        for (std::size_t length = 4; length < datagram.size(); ++length) {
            const Bytes prefix = withBvlcLength(
                Bytes(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(length)),
                length);
            const ReplyKind kind = decode(prefix, *request).kind;
            // Either kind will do, since it depends on the place of the cut: after 30 07 0E no
            // object has been seen and the reply is not ours, while inside the list of a matching
            // object it is undecodable.
            EXPECT_TRUE(kind == ReplyKind::NotForUs || kind == ReplyKind::Undecodable)
                << toHex(prefix) << ": " << kindName(kind);
        }
    }
}

struct FindCase {
    const char* name;
    std::uint32_t property;
    // kArrayAll asks for the property as a whole, not for one of its elements.
    std::uint32_t arrayIndex;
    std::string found;  // resultText, or empty for none
};

void PrintTo(const FindCase& c, std::ostream* out)
{
    *out << c.name;
}

class FindResult : public testing::TestWithParam<FindCase> {};

TEST_P(FindResult, MatchesPropertyAndIndex)
{
    const FindCase& c = GetParam();
    // Kept in a variable because findResult returns a pointer into its results, or null when
    // nothing matches.
    const ReadPropertyMultipleReply reply = decode(unicast(kNpdu + kExplicitAck), kExplicit);
    ASSERT_EQ(reply.objects.size(), 2u) << describe(reply);
    // Searches the first object, the device, so units, which was read from the input, must not be
    // found.
    const PropertyResult* result = findResult(reply.objects[0], c.property, c.arrayIndex);
    EXPECT_EQ(result ? resultText(*result) : "", c.found);
}

// The reply holds elements 0 and 2 of the object-list. Element 1 and the whole list were not read,
// and neither lookup may fall back on an element that was.
const FindCase kFindCases[] = {
    {"whole", kObjectName, kArrayAll, "77: CharacterString \"duzoriz-sim\""},
    {"index_0", kObjectList, 0, "76[0]: Unsigned 10"},
    {"index_2", kObjectList, 2, "76[2]: ObjectIdentifier 0:22220"},
    {"index_not_read", kObjectList, 1, ""},
    {"whole_not_read", kObjectList, kArrayAll, ""},
    {"property_of_the_other_object", kUnits, kArrayAll, ""},
};
INSTANTIATE_TEST_SUITE_P(Rpm, FindResult, testing::ValuesIn(kFindCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bacnet::test

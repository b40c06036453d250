/*
 * Checks the decoding of BACnet application values at three levels: a tag header, a single value
 * and a sequence of values, plus the wording of decoding errors. The cases are tables of hex text
 * that parameterized tests turn into octets, decode and compare with a textual form or with the
 * expected fault and its detail. Well-formed rows run twice, once whole and once cut at each
 * possible length, so adding a row covers truncation as well. Most inputs are handed over as
 * exact-size copies, which puts the end of the data at the end of its allocation.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "bacnet/app_value.h"
#include "datagram.h"
#include "value_text.h"

namespace bacnet::test {
namespace {

// GoogleTest accepts just letters, digits and underscores in the name of a parameterized test and
// wants it unique within its suite, so the names in the tables have to keep to that.
std::string caseName(const char* name)
{
    return name;
}

// Decodes exactly one value from an exact-size copy of `bytes`; `consumed`
// tells how many octets it took.
ValueError decodeOne(const Bytes& bytes, AppValue& value, std::size_t& consumed)
{
    // The copy has no spare octets behind it, so a memory checker can notice a read past the end
    // that a vector's extra capacity might hide.
    const auto copy = exactCopy(bytes);
    ByteReader reader(copy.get(), bytes.size());
    const ValueError error = decodeAppValue(reader, value);
    // Derived from what the reader has left, and set after a failed decoding too.
    consumed = bytes.size() - reader.remaining();
    return error;
}

// Returns the octet `count` times, each followed by a space, as hex text that can be joined to a
// header in a table row.
std::string repeated(const std::string& hexOctet, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += hexOctet + " ";
    }
    return text;
}

struct ValueCase {
    const char* name;
    std::string hex;
    std::string expected;  // taggedValueText of the decoded value
};

// GoogleTest finds this overload through the argument's namespace and prints the case name and its
// octets in place of a raw dump of the object.
void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.name << " [" << c.hex << "]";
}

// Both tests below run over the same table. A row therefore has to be exactly one value, with no
// shorter prefix that is complete in itself.
class DecodeAppValue : public testing::TestWithParam<ValueCase> {};

TEST_P(DecodeAppValue, DecodesTheWholeValue)
{
    const ValueCase& c = GetParam();
    const Bytes bytes = hexBytes(c.hex);
    AppValue value;
    std::size_t consumed = 0;
    const ValueError error = decodeOne(bytes, value, consumed);
    // Stops here on a fault, since the value has no defined expectation then.
    ASSERT_FALSE(error) << describe(error);
    EXPECT_EQ(taggedValueText(value), c.expected);
    // The text alone would not show a decoder that leaves octets unread, which would make the next
    // value of a sequence start in the wrong place.
    EXPECT_EQ(consumed, bytes.size());
}

// Every strict prefix of a well-formed value is cut short.
TEST_P(DecodeAppValue, EveryStrictPrefixIsTruncated)
{
    const Bytes bytes = hexBytes(GetParam().hex);
    // Starts at length 0, so empty input is covered too. A one-octet value such as Null has no
    // other strict prefix.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        AppValue value;
        std::size_t consumed = 0;
        EXPECT_EQ(decodeOne(prefix, value, consumed).fault, ValueFault::Truncated) << toHex(prefix);
    }
}

// The high four bits of the first octet are the tag number and the low three the length, so 21 is
// an Unsigned of one octet. A Boolean keeps its value in those low bits and has no content. String
// lengths include the character set octet: 75 06 00 is followed by five letters, and the row of
// 300 letters has length 01 2D, which is 301. A bit string's first content octet counts the unused
// bits: 07 AA 80 holds 16 - 7 = 9 bits.
const ValueCase kWellFormed[] = {
    {"null", "00", "Null"},
    {"boolean_false", "10", "Boolean false"},
    {"boolean_true", "11", "Boolean true"},
    {"unsigned_one_octet", "21 05", "Unsigned 5"},
    {"unsigned_two_octets", "22 01 00", "Unsigned 256"},
    {"unsigned_three_octets", "23 01 00 00", "Unsigned 65536"},
    {"unsigned_four_octets_max", "24 FF FF FF FF", "Unsigned 4294967295"},
    // LLL 5: the length 2 in the next octet.
    {"unsigned_extended_length", "25 02 01 00", "Unsigned 256"},
    {"signed_minus_one", "31 FF", "Signed -1"},
    {"signed_127", "31 7F", "Signed 127"},
    {"signed_minus_129", "32 FF 7F", "Signed -129"},
    {"signed_three_octets", "33 80 00 00", "Signed -8388608"},
    {"signed_min", "34 80 00 00 00", "Signed -2147483648"},
    {"signed_max", "34 7F FF FF FF", "Signed 2147483647"},
    // 21.5 = 1.34375 * 2^4; -0.75 = -1.5 * 2^-1.
    {"real", "44 41 AC 00 00", "REAL 21.5"},
    {"real_negative", "44 BF 40 00 00", "REAL -0.75"},
    {"double", "55 08 40 35 80 00 00 00 00 00", "Double 21.5"},
    {"octet_string", "62 01 AB", "OctetString 01ab"},
    {"octet_string_empty", "60", "OctetString "},
    {"character_string_utf8", "74 00 41 42 43", "CharacterString \"ABC\""},
    {"character_string_extended", "75 06 00 52 6F 6F 6D 31", "CharacterString \"Room1\""},
    // "°C": U+00B0 is C2 B0 in UTF-8 and B0 in ISO 8859-1.
    {"character_string_utf8_two_octet_sequence", "74 00 C2 B0 43", "CharacterString \"°C\""},
    {"character_string_iso_8859_1", "73 05 B0 43", "CharacterString \"°C\""},
    {"character_string_iso_8859_1_high", "72 05 FF", "CharacterString \"ÿ\""},
    {"character_string_empty", "71 00", "CharacterString \"\""},
    // U+20AC (E2 82 AC) and U+1F321 (F0 9F 8C A1).
    {"character_string_utf8_three_and_four", "75 08 00 E2 82 AC F0 9F 8C A1",
     "CharacterString \"€\xF0\x9F\x8C\xA1\""},
    // Extended length 254: two octets of length follow (5).
    {"character_string_length_16", "75 FE 00 05 00 61 62 63 64", "CharacterString \"abcd\""},
    // Extended length 255: four octets of length follow (5).
    {"character_string_length_32", "75 FF 00 00 00 05 00 61 62 63 64", "CharacterString \"abcd\""},
    {"character_string_300", "75 FE 01 2D 00 " + repeated("61", 300),
     "CharacterString \"" + std::string(300, 'a') + "\""},
    // Status flags: four bits, four unused.
    {"bit_string_flags_clear", "82 04 00", "BitString 0000"},
    {"bit_string_fault", "82 04 40", "BitString 0100"},
    {"bit_string_out_of_service", "82 04 10", "BitString 0001"},
    {"bit_string_nine_bits", "83 07 AA 80", "BitString 101010101"},
    {"bit_string_whole_octet", "82 00 F0", "BitString 11110000"},
    {"bit_string_empty", "81 00", "BitString "},
    {"enumerated", "91 3E", "Enumerated 62"},
    {"enumerated_two_octets", "92 01 00", "Enumerated 256"},
    {"date", "A4 7B 0C 1F 05", "Date 7b0c1f05"},
    {"time", "B4 0A 1E 00 00", "Time 0a1e0000"},
    // Device (8) 1001: 8 << 22 | 1001 = 0x020003E9.
    {"object_identifier", "C4 02 00 03 E9", "ObjectIdentifier 8:1001"},
    {"object_identifier_max", "C4 FF FF FF FF", "ObjectIdentifier 1023:4194303"},
};
// The generator puts the row's name into the test name where GoogleTest would otherwise use the
// index, so a failure can be found and filtered by name.
INSTANTIATE_TEST_SUITE_P(WellFormed, DecodeAppValue, testing::ValuesIn(kWellFormed),
                         [](const auto& info) { return caseName(info.param.name); });

struct FaultCase {
    const char* name;
    std::string hex;
    ValueFault fault;
    // Its meaning depends on the fault: the length for BadLength, the low bits for BadBoolean, the
    // character set, the count of unused bits, or the tag number for ReservedTag and
    // ConstructedValue. Rows for Truncated and InvalidUtf8 leave it at 0.
    std::uint32_t detail = 0;
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name << " [" << c.hex << "]";
}

class DecodeAppValueFault : public testing::TestWithParam<FaultCase> {};

TEST_P(DecodeAppValueFault, Rejects)
{
    const FaultCase& c = GetParam();
    AppValue value;
    std::size_t consumed = 0;
    const ValueError error = decodeOne(hexBytes(c.hex), value, consumed);
    // Both checks are non-fatal, so one run shows a wrong fault and a wrong detail together.
    EXPECT_EQ(error.fault, c.fault) << describe(error);
    EXPECT_EQ(error.detail, c.detail) << describe(error);
}

// The length is judged and not the number it carries: eight octets that spell 1 are still refused.
// An empty string needs its character set octet, so 70 is a fault while 71 00 in the table above
// is not. A UTF-8 sequence cut inside a complete string is InvalidUtf8, as the two announced
// octets are there; Truncated is for content that ends before its announced length. With FE 00 06,
// six octets are announced and five follow.
const FaultCase kMalformed[] = {
    {"empty", "", ValueFault::Truncated},
    {"null_with_content", "01 00", ValueFault::BadLength, 1},
    {"boolean_two", "12", ValueFault::BadBoolean, 2},
    {"boolean_extended_length", "15", ValueFault::BadBoolean, 5},
    {"unsigned_no_octets", "20", ValueFault::BadLength, 0},
    {"unsigned_five_octets", "25 05 01 02 03 04 05", ValueFault::BadLength, 5},
    {"unsigned_eight_octets", "25 08 00 00 00 00 00 00 00 01", ValueFault::BadLength, 8},
    {"signed_no_octets", "30", ValueFault::BadLength, 0},
    {"signed_five_octets", "35 05 FF FF FF FF FF", ValueFault::BadLength, 5},
    {"enumerated_five_octets", "95 05 00 00 00 00 01", ValueFault::BadLength, 5},
    {"real_three_octets", "43 41 AC 00", ValueFault::BadLength, 3},
    {"real_eight_octets", "45 08 40 35 80 00 00 00 00 00", ValueFault::BadLength, 8},
    {"double_four_octets", "54 40 35 80 00", ValueFault::BadLength, 4},
    {"date_three_octets", "A3 7B 0C 1F", ValueFault::BadLength, 3},
    {"object_identifier_three_octets", "C3 02 00 03", ValueFault::BadLength, 3},
    {"character_string_no_charset", "70", ValueFault::BadLength, 0},
    // 1 IBM/Microsoft DBCS, 2 JIS X 0208, 3 UCS-4, 4 UCS-2.
    {"charset_dbcs", "72 01 41", ValueFault::UnsupportedCharacterSet, 1},
    {"charset_jis", "72 02 41", ValueFault::UnsupportedCharacterSet, 2},
    {"charset_ucs4", "75 05 03 00 00 00 41", ValueFault::UnsupportedCharacterSet, 3},
    {"charset_ucs2", "75 05 04 00 41 00 42", ValueFault::UnsupportedCharacterSet, 4},
    {"charset_unknown", "72 06 41", ValueFault::UnsupportedCharacterSet, 6},
    {"utf8_bad_continuation", "73 00 C3 28", ValueFault::InvalidUtf8},
    {"utf8_overlong_slash", "73 00 C0 AF", ValueFault::InvalidUtf8},
    {"utf8_overlong_three", "74 00 E0 80 AF", ValueFault::InvalidUtf8},
    {"utf8_surrogate", "74 00 ED A0 80", ValueFault::InvalidUtf8},
    {"utf8_above_max", "75 05 00 F4 90 80 80", ValueFault::InvalidUtf8},
    {"utf8_cut_sequence", "72 00 E2", ValueFault::InvalidUtf8},
    {"utf8_lone_continuation", "72 00 80", ValueFault::InvalidUtf8},
    {"utf8_five_octet_lead", "72 00 F8", ValueFault::InvalidUtf8},
    {"bit_string_no_unused_octet", "80", ValueFault::BadLength, 0},
    {"bit_string_eight_unused", "82 08 00", ValueFault::BadBitString, 8},
    {"bit_string_unused_without_bits", "81 03", ValueFault::BadBitString, 3},
    {"reserved_application_13", "D1 00", ValueFault::ReservedTag, 13},
    {"reserved_application_14", "E0", ValueFault::ReservedTag, 14},
    {"extended_application_number", "F1 20 00", ValueFault::ReservedTag, 32},
    {"extended_number_255", "F0 FF", ValueFault::ReservedTag, 255},
    {"context_tag", "09 05", ValueFault::ConstructedValue, 0},
    {"context_opening", "3E", ValueFault::ConstructedValue, 3},
    {"application_opening", "26", ValueFault::ConstructedValue, 2},
    {"real_cut_short", "44 41 AC 00", ValueFault::Truncated},
    {"extended_length_missing", "75", ValueFault::Truncated},
    {"extended_length_16_cut", "75 FE 00", ValueFault::Truncated},
    {"extended_length_32_cut", "75 FF 00 00 00", ValueFault::Truncated},
    // A four-octet length of 4294967295 with one octet after it.
    {"extended_length_huge", "75 FF FF FF FF FF 00", ValueFault::Truncated},
    {"extended_length_one_over", "75 FE 00 06 00 61 62 63 64", ValueFault::Truncated},
    {"extended_number_missing", "F1", ValueFault::Truncated},
};
INSTANTIATE_TEST_SUITE_P(Malformed, DecodeAppValueFault, testing::ValuesIn(kMalformed),
                         [](const auto& info) { return caseName(info.param.name); });

TEST(DecodeAppValues, DecodesASequenceToTheEnd)
{
    // Four values in 2 + 5 + 1 + 8 = 16 octets. The Boolean 10 has no content octet, so the
    // string's tag follows it directly; a decoder that took one for it would lose its place.
    const Bytes bytes = hexBytes("21 05 44 41 AC 00 00 10 75 06 00 52 6F 6F 6D 31");
    const auto copy = exactCopy(bytes);
    std::vector<AppValue> values;
    ASSERT_FALSE(decodeAppValues(copy.get(), bytes.size(), values));
    EXPECT_EQ(taggedValuesText(values),
              "Unsigned 5; REAL 21.5; Boolean false; CharacterString \"Room1\"");
}

TEST(DecodeAppValues, FailsOnAFaultAfterGoodValuesAndKeepsTheOutputAlone)
{
    const Bytes bytes = hexBytes("21 05 44 41 AC 00");
    const auto copy = exactCopy(bytes);
    // One element is put in beforehand so that the check below can tell an untouched output from
    // one that was cleared or extended.
    std::vector<AppValue> values(1);
    // The Unsigned is complete, but the REAL announces four octets and has three. The good value
    // must not reach the output either.
    EXPECT_EQ(decodeAppValues(copy.get(), bytes.size(), values).fault, ValueFault::Truncated);
    EXPECT_EQ(values.size(), 1u);
    // A null pointer with a non-zero size is reported as a fault. With size 0 it is a valid empty
    // sequence, and success replaces the old contents, which is why the vector ends up empty.
    EXPECT_EQ(decodeAppValues(nullptr, 3, values).fault, ValueFault::Truncated);
    EXPECT_FALSE(decodeAppValues(nullptr, 0, values));
    EXPECT_TRUE(values.empty());
}

struct TagCase {
    const char* name;
    std::string hex;
    std::uint8_t number;
    bool context;
    Tag::Kind kind;
    std::uint32_t length;
    // Counts the octets of the tag itself, including an extended number or length, without the
    // content behind it.
    std::size_t headerLength;
};

void PrintTo(const TagCase& c, std::ostream* out)
{
    *out << c.name << " [" << c.hex << "]";
}

class DecodeTag : public testing::TestWithParam<TagCase> {};

TEST_P(DecodeTag, ReadsTheHeader)
{
    const TagCase& c = GetParam();
    const Bytes bytes = hexBytes(c.hex);
    const auto copy = exactCopy(bytes);
    ByteReader reader(copy.get(), bytes.size());
    Tag tag;
    const ValueError error = decodeTag(reader, tag);
    ASSERT_FALSE(error) << describe(error);
    EXPECT_EQ(tag.number, c.number);
    EXPECT_EQ(tag.context, c.context);
    EXPECT_EQ(tag.kind, c.kind);
    EXPECT_EQ(tag.length, c.length);
    // The reader must stop right behind the header, leaving the content for the caller to read.
    EXPECT_EQ(bytes.size() - reader.remaining(), c.headerLength);
}

// In 0C the number is 0, the context bit is set and the length is 4. A number field of F moves the
// number to the next octet, so F9 20 is tag 32 with a header of two octets; FD 20 02 adds an
// extended length and makes it three. The application Boolean 11 reports length 1 although nothing
// follows it, so that field is its value and must not be checked against the remaining octets.
const TagCase kTags[] = {
    {"context_0_length_4", "0C 02 00 03 E9", 0, true, Tag::Kind::Primitive, 4, 1},
    {"context_1_length_1", "19 55", 1, true, Tag::Kind::Primitive, 1, 1},
    {"opening_3", "3E", 3, true, Tag::Kind::Opening, 0, 1},
    {"closing_3", "3F", 3, true, Tag::Kind::Closing, 0, 1},
    {"extended_number_context", "F9 20 05", 32, true, Tag::Kind::Primitive, 1, 2},
    {"extended_number_opening", "FE 20", 32, true, Tag::Kind::Opening, 0, 2},
    {"extended_number_and_length", "FD 20 02 01 02", 32, true, Tag::Kind::Primitive, 2, 3},
    // A context tag 1 with LLL 1 is a one-octet content, not a Boolean.
    {"context_1_is_not_boolean", "19 00", 1, true, Tag::Kind::Primitive, 1, 1},
    {"application_boolean_true", "11", 1, false, Tag::Kind::Primitive, 1, 1},
    {"application_null", "00", 0, false, Tag::Kind::Primitive, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Tags, DecodeTag, testing::ValuesIn(kTags),
                         [](const auto& info) { return caseName(info.param.name); });

TEST(DecodeTagLength, AContentLongerThanWhatRemainsIsTruncated)
{
    // The header is complete and announces four octets, but three remain. The fault comes from
    // reading the tag, before any content is touched.
    const Bytes bytes = hexBytes("0C 02 00 03");
    ByteReader reader(bytes.data(), bytes.size());
    Tag tag;
    EXPECT_EQ(decodeTag(reader, tag).fault, ValueFault::Truncated);
}

struct DescribeCase {
    // The braces in the table fill it in the order fault, tag, detail.
    ValueError error;
    const char* text;
};

TEST(DescribeValueError, NamesTheFaultAndItsDetail)
{
    // Character set 4 has a known name that is added to its number; 9 has none and stands alone. A
    // wrong length names the supported range for Unsigned but not for REAL, and a truncated value
    // mentions neither its tag nor its detail.
    const DescribeCase cases[] = {
        {{ValueFault::UnsupportedCharacterSet, AppTag::CharacterString, 4},
         "CharacterString in unsupported character set 4 (UCS-2)"},
        {{ValueFault::UnsupportedCharacterSet, AppTag::CharacterString, 9},
         "CharacterString in unsupported character set 9"},
        {{ValueFault::BadLength, AppTag::Unsigned, 5}, "Unsigned of 5 octets (1 to 4 supported)"},
        {{ValueFault::BadLength, AppTag::Real, 3}, "REAL of 3 octets"},
        {{ValueFault::Truncated, AppTag::Null, 0}, "value cut short"},
        {{ValueFault::ReservedTag, AppTag::Null, 13}, "reserved tag number 13"},
    };
    for (const DescribeCase& c : cases) {
        EXPECT_EQ(describe(c.error), c.text);
    }
}

}  // namespace
}  // namespace bacnet::test

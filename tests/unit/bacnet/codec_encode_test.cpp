#include <gtest/gtest.h>

#include <stdexcept>

#include "bacnet/codec.h"
#include "datagram.h"

namespace bacnet::test {
namespace {

// Every expected datagram is laid out as
//   81 0A LL LL   BVLC: BACnet/IP, Original-Unicast-NPDU, total length (big-endian)
//   01 04         NPDU: version 1, control = expecting reply, no addresses
//   00 05 II 0C   APDU: Confirmed-Request without segmentation, max segments
//                 unspecified / max APDU 1476 (0x05), invoke id II,
//                 service choice 12 = ReadProperty
//   0C OO OO OO OO  context tag 0, length 4: object type << 22 | instance
//   1L PP..       context tag 1 (0x18 | L): property id in L = 1..4 octets
//   2L AA..       context tag 2 (0x28 | L): array index, only when given
struct EncodeCase {
    const char* name;
    ReadPropertyRequest request;
    const char* expected;
};

void PrintTo(const EncodeCase& c, std::ostream* out)
{
    *out << c.name;
}

const EncodeCase kEncodeCases[] = {
    // analog-input (type 0) 22220 = 0x56CC; present-value = 85 = 0x55; 17 octets.
    {"analog_input_present_value",
     {7, 0, 22220, 85, kArrayAll},
     "81 0A 00 11  01 04  00 05 07 0C  0C 00 00 56 CC  19 55"},
    // Array index 0 still takes one octet: 29 00; 19 octets.
    {"array_index_one_octet",
     {7, 0, 22220, 85, 0},
     "81 0A 00 13  01 04  00 05 07 0C  0C 00 00 56 CC  19 55  29 00"},
    // 300 = 0x012C needs two octets: 2A 01 2C; 20 octets.
    {"array_index_two_octets",
     {7, 0, 22220, 85, 300},
     "81 0A 00 14  01 04  00 05 07 0C  0C 00 00 56 CC  19 55  2A 01 2C"},
    // 512 = 0x0200: 1A 02 00; 18 octets.
    {"property_two_octets",
     {1, 0, 22220, 512, kArrayAll},
     "81 0A 00 12  01 04  00 05 01 0C  0C 00 00 56 CC  1A 02 00"},
    // 65536 = 0x010000: 1B 01 00 00; 19 octets.
    {"property_three_octets",
     {1, 0, 22220, 65536, kArrayAll},
     "81 0A 00 13  01 04  00 05 01 0C  0C 00 00 56 CC  1B 01 00 00"},
    // 16777216 = 0x01000000: 1C 01 00 00 00; 20 octets.
    {"property_four_octets",
     {1, 0, 22220, 16777216, kArrayAll},
     "81 0A 00 14  01 04  00 05 01 0C  0C 00 00 56 CC  1C 01 00 00 00"},
    // analog-value (type 2) 1: 2 << 22 | 1 = 0x00800001.
    {"object_type_in_top_ten_bits",
     {0, 2, 1, 85, kArrayAll},
     "81 0A 00 11  01 04  00 05 00 0C  0C 00 80 00 01  19 55"},
    // Type 1023, instance 0x3FFFFF fill all 32 bits; index 0xFFFFFFFE takes
    // four octets (2C); 22 octets.
    {"largest_fields",
     {255, 1023, 0x3FFFFF, 85, 0xFFFFFFFE},
     "81 0A 00 16  01 04  00 05 FF 0C  0C FF FF FF FF  19 55  2C FF FF FF FE"},
};

class EncodeReadProperty : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeReadProperty, MatchesHandEncodedBytes)
{
    const EncodeCase& c = GetParam();
    EXPECT_EQ(toHex(encodeReadProperty(c.request)), toHex(hexBytes(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(Codec, EncodeReadProperty, testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeReadPropertyLimits, RejectsFieldsOutsideTheObjectIdentifier)
{
    const ReadPropertyRequest tooLarge[] = {
        {0, 1024, 0, 85, kArrayAll},
        {0, 0, 0x400000, 85, kArrayAll},
        {0, 0xFFFF, 0xFFFFFFFF, 85, kArrayAll},
    };
    for (const ReadPropertyRequest& request : tooLarge) {
        EXPECT_THROW(encodeReadProperty(request), std::invalid_argument)
            << "type " << request.objectType << " instance " << request.instance;
    }
}

}  // namespace
}  // namespace bacnet::test

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bacnet/byte_reader.h"
#include "bacnet/constants.h"

// Tags and application-tagged primitive values. Pure decoding on a
// ByteReader; every length is checked against what remains before a byte of
// it is read. Also the context-tagged unsigned that the requests encode.
namespace bacnet {

// Tag grammar:
//   octet 1    NNNN C LLL
//              NNNN  tag number 0..14; 15: the number follows in one octet (0..254)
//              C     class: 0 application, 1 context
//              LLL   0..4 the content length; 5 extended length; 6 opening, 7 closing
//                    (context class only); application Boolean: LLL is the value
//   [number]   when NNNN is 15
//   [length]   when LLL is 5: one octet 0..253, or 254 then 2 octets, or 255 then 4
//   content    `length` octets (none for opening, closing and Boolean)
struct Tag {
    enum class Kind { Primitive, Opening, Closing };
    std::uint8_t number = 0;
    bool context = false;
    Kind kind = Kind::Primitive;
    std::uint32_t length = 0;  // content octets; the value of an application Boolean
};

// Application tag numbers.
enum class AppTag : std::uint8_t {
    Null = 0,
    Boolean = 1,
    Unsigned = 2,
    Signed = 3,
    Real = 4,
    Double = 5,
    OctetString = 6,
    CharacterString = 7,
    BitString = 8,
    Enumerated = 9,
    Date = 10,
    Time = 11,
    ObjectIdentifier = 12,
};

// "Null", "Boolean", "Unsigned", "REAL", ...; "application tag N" beyond 12.
std::string appTagName(AppTag tag);

struct ObjectId {
    std::uint16_t type = 0;
    std::uint32_t instance = 0;
};

// One decoded application value; the member of its tag holds it.
struct AppValue {
    AppTag tag = AppTag::Null;
    bool boolean = false;
    std::uint32_t unsignedValue = 0;  // Unsigned and Enumerated
    std::int32_t signedValue = 0;
    float real = 0.0f;
    double doubleValue = 0.0;
    std::string text;                  // CharacterString, as UTF-8
    std::vector<bool> bits;            // BitString, bit 0 first
    std::vector<std::uint8_t> octets;  // OctetString, Date, Time: the content
    ObjectId object;
};

// Why a tag or value did not decode.
enum class ValueFault : std::uint8_t {
    None,
    Truncated,                // a tag or its content runs past the end
    ReservedTag,              // application tag above 12, or extended tag number 255
    ConstructedValue,         // a context, opening or closing tag where a value belongs
    BadLength,                // a length the type does not allow (detail: the length)
    BadBoolean,               // an application Boolean other than 0 or 1 (detail: LLL)
    BadBitString,             // unused-bit count above 7, or bits unused of no octet
    UnsupportedCharacterSet,  // detail: the character set number
    InvalidUtf8,              // a UTF-8 CharacterString that is not valid UTF-8
    TrailingData,             // octets after the value where none belong
    NoPropertyValue,          // a reply without the opening tag 3 of its value
};

struct ValueError {
    ValueFault fault = ValueFault::None;
    AppTag tag = AppTag::Null;  // the value's tag, where one was read
    std::uint32_t detail = 0;

    explicit operator bool() const { return fault != ValueFault::None; }
};

// A readable line, e.g. "CharacterString in unsupported character set 4
// (UCS-2)" or "Unsigned of 5 octets (at most 4)".
std::string describe(const ValueError& error);

// Reads one tag header; the reader then stands at the content. Fails with
// Truncated or ReservedTag; a primitive content longer than what remains is
// Truncated. The one tag decoder: every reader of tags in this library, the
// reply decoder and the driver's REAL path included, goes through it.
ValueFault readTag(ByteReader& reader, Tag& tag);

// The same as a ValueError.
inline ValueError decodeTag(ByteReader& reader, Tag& tag)
{
    const ValueFault fault = readTag(reader, tag);
    return {fault, AppTag::Null, fault == ValueFault::ReservedTag ? kReservedTagNumber : 0u};
}

// The one reader of a context-tagged unsigned: a primitive context tag
// `number` (in any form readTag takes) with unsigned content of 1..4
// octets; false, and the reader's position unspecified, for anything else.
bool readContextUnsigned(ByteReader& reader, std::uint8_t number, std::uint32_t& value);

// Whether the next tag is context tag `number`; the reader does not move.
bool nextIsContextTag(const ByteReader& reader, std::uint8_t number);

// Reads one application-tagged value. On failure the reader's position is
// unspecified.
//   Null             length 0
//   Boolean          LLL 0 or 1, no content
//   Unsigned         1..4 octets, big-endian
//   Signed           1..4 octets, two's complement
//   REAL             4 octets, IEEE-754 single
//   Double           8 octets, IEEE-754 double
//   OctetString      any length
//   CharacterString  character set octet, then the characters (UTF-8 and
//                    ISO 8859-1 supported, given as UTF-8)
//   BitString        unused-bits octet (0..7, 0 when no more octets), then the
//                    bits, most significant bit of each octet first
//   Enumerated       1..4 octets, big-endian
//   Date, Time       4 octets, kept as they are
//   ObjectIdentifier 4 octets: type (10 bits), instance (22 bits)
ValueError decodeAppValue(ByteReader& reader, AppValue& value);

// Decodes one application value that must carry `tag`; false when it does
// not decode or carries another tag.
bool decodeAppValueOf(ByteReader& reader, AppTag tag, AppValue& value);

// Decodes the whole buffer as a sequence of application values.
ValueError decodeAppValues(const std::uint8_t* data, std::size_t length,
                           std::vector<AppValue>& values);

// The one writer of a context-tagged unsigned: context tag `number` (0..14)
// with `value` in the fewest octets,
//   NNNN 1 LLL, then LLL (1..4) big-endian octets,
// written to `out` (room for kMaxContextUnsigned octets). Returns the count.
constexpr std::size_t kMaxContextUnsigned = 5;
std::size_t writeContextUnsigned(std::uint8_t* out, std::uint8_t number, std::uint32_t value);

// The same appended to `out`.
void appendContextUnsigned(std::vector<std::uint8_t>& out, std::uint8_t number,
                           std::uint32_t value);

}  // namespace bacnet

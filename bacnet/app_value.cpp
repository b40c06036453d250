#include "bacnet/app_value.h"

#include <cstring>
#include <limits>

#include "bacnet/constants.h"
#include "bacnet/names.h"

namespace bacnet {
namespace {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "REAL values are IEEE-754 single precision");
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8,
              "Double values are IEEE-754 double precision");

// What `detail` holds depends on the kind: a content length, a tag number, a character set, a
// Boolean's value or a count of unused bits. describe() prints it accordingly.
ValueError fault(ValueFault kind, AppTag tag = AppTag::Null, std::uint32_t detail = 0)
{
    return {kind, tag, detail};
}

// Big-endian unsigned content of 1..4 octets.
ValueError readUnsigned(ByteReader& reader, AppTag tag, std::uint32_t length, std::uint32_t& out)
{
    // The lower bound matters to readSigned too: it shifts by 8 * length - 1, which would wrap for
    // empty content.
    if (length < 1 || length > 4) {
        return fault(ValueFault::BadLength, tag, length);
    }
    return reader.readBigEndian(length, out) ? ValueError{} : fault(ValueFault::Truncated, tag);
}

// Reads the content as unsigned, then restores the sign by subtracting 2^bits when the top bit of
// the encoded width is set. The single octet 0xFE gives raw 254 and 254 - 256 = -2, while 0x7F
// stays 127.
ValueError readSigned(ByteReader& reader, std::uint32_t length, std::int32_t& out)
{
    std::uint32_t raw = 0;
    if (const ValueError error = readUnsigned(reader, AppTag::Signed, length, raw)) {
        return error;
    }
    const unsigned bits = 8 * length;
    // Needs 64 bits because four-octet content subtracts 2^32, which no 32-bit type can hold:
    // 0xFFFFFFFF becomes 4294967295 - 4294967296 = -1.
    const std::int64_t value = static_cast<std::int64_t>(raw);
    const bool negative = (raw >> (bits - 1)) & 1u;
    out = static_cast<std::int32_t>(negative ? value - (std::int64_t{1} << bits) : value);
    return {};
}

// `out` must have room for `expected` octets. If the reader runs out, the octets read so far stay
// in it.
ValueError readFixed(ByteReader& reader, AppTag tag, std::uint32_t length, std::size_t expected,
                     std::uint8_t* out)
{
    if (length != expected) {
        return fault(ValueFault::BadLength, tag, length);
    }
    for (std::size_t i = 0; i < expected; ++i) {
        if (!reader.readByte(out[i])) {
            return fault(ValueFault::Truncated, tag);
        }
    }
    return {};
}

ValueError readReal(ByteReader& reader, std::uint32_t length, float& out)
{
    std::uint32_t bits = 0;
    if (length != 4) {
        return fault(ValueFault::BadLength, AppTag::Real, length);
    }
    if (!reader.readBigEndian(4, bits)) {
        return fault(ValueFault::Truncated, AppTag::Real);
    }
    // Copies the bit pattern instead of converting the number; a pointer cast would break the
    // aliasing rules. 0x41C80000 becomes 25.0.
    std::memcpy(&out, &bits, sizeof out);
    return {};
}

ValueError readDouble(ByteReader& reader, std::uint32_t length, double& out)
{
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    if (length != 8) {
        return fault(ValueFault::BadLength, AppTag::Double, length);
    }
    if (!reader.readBigEndian(4, high) || !reader.readBigEndian(4, low)) {
        return fault(ValueFault::Truncated, AppTag::Double);
    }
    // The first four octets are the high half. They are widened before the shift, since shifting a
    // 32-bit value by 32 is undefined.
    const std::uint64_t bits = std::uint64_t{high} << 32 | low;
    std::memcpy(&out, &bits, sizeof out);
    return {};
}

ValueError readOctets(ByteReader& reader, AppTag tag, std::uint32_t length,
                      std::vector<std::uint8_t>& out)
{
    // Comes before the resize, so a huge length field cannot cause an allocation larger than the
    // input. It also means the reads below cannot run out, which is why their result is ignored.
    if (length > reader.remaining()) {
        return fault(ValueFault::Truncated, tag);
    }
    out.resize(length);
    for (std::uint8_t& octet : out) {
        reader.readByte(octet);
    }
    return {};
}

// Encodes one code point in the fewest octets, with six payload bits in each continuation octet.
// 0xE9 becomes 0xC3 0xA9: 0xC0 | 0xE9 >> 6 is 0xC3, and 0x80 | 0x29 is 0xA9. Surrogates and values
// above 0x10FFFF are not checked for; the one caller passes single octets, which stay within the
// first two branches.
void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | codePoint >> 6);
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | codePoint >> 12);
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | codePoint >> 18);
        out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Length of the sequence a UTF-8 lead octet starts and the smallest code
// point it may carry; 0 for an octet that cannot start one.
std::size_t sequenceLength(std::uint8_t lead, std::uint32_t& codePoint, std::uint32_t& minimum)
{
    if (lead < 0x80) {
        codePoint = lead;
        minimum = 0;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        codePoint = lead & 0x07u;
        minimum = 0x10000;
        return 4;
    }
    // Reached by continuation octets (0x80 to 0xBF) and by 0xF8 to 0xFF. The leads 0xC0 and 0xC1
    // do pass this function and fall to the minimum check in isValidUtf8.
    return 0;
}

// Well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
bool isValidUtf8(const std::vector<std::uint8_t>& text)
{
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t codePoint = 0;
        std::uint32_t minimum = 0;
        const std::size_t length = sequenceLength(text[i], codePoint, minimum);
        // Compares with the octets left, which cannot wrap because i is below the size. A sequence
        // cut off by the end of the text is invalid; an empty text does not enter the loop and is
        // valid.
        if (length == 0 || length > text.size() - i) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) {
                return false;
            }
            codePoint = codePoint << 6 | (text[i + k] & 0x3Fu);
        }
        // 0xC0 0x80 decodes to 0, below the two-octet minimum of 0x80, so this overlong form is
        // refused. The upper bound is needed because four octets can carry values up to 0x1FFFFF.
        if (codePoint < minimum || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The first content octet names the character set and the rest is text, so a length of 1 is an
// empty string and a length of 0 is a fault. On success `out` holds UTF-8, whichever set was on
// the wire.
ValueError readCharacterString(ByteReader& reader, std::uint32_t length, std::string& out)
{
    std::uint8_t charset = 0;
    if (length < 1) {
        return fault(ValueFault::BadLength, AppTag::CharacterString, length);
    }
    std::vector<std::uint8_t> octets;
    if (!reader.readByte(charset) ||
        readOctets(reader, AppTag::CharacterString, length - 1, octets)) {
        return fault(ValueFault::Truncated, AppTag::CharacterString);
    }
    out.clear();
    if (charset == kCharsetUtf8) {
        if (!isValidUtf8(octets)) {
            return fault(ValueFault::InvalidUtf8, AppTag::CharacterString);
        }
        out.assign(octets.begin(), octets.end());
        return {};
    }
    if (charset == kCharsetIso8859_1) {
        // ISO 8859-1 octets equal their Unicode code points, so each can be encoded directly
        // without a table.
        for (std::uint8_t octet : octets) {
            appendUtf8(out, octet);
        }
        return {};
    }
    return fault(ValueFault::UnsupportedCharacterSet, AppTag::CharacterString, charset);
}

// The first content octet counts the unused low bits of the last octet; the bits come out most
// significant first. Content 0x05 0xA0 unpacks to 1,0,1,0,0,0,0,0, and dropping five bits leaves
// 1,0,1.
ValueError readBitString(ByteReader& reader, std::uint32_t length, std::vector<bool>& out)
{
    std::uint8_t unused = 0;
    if (length < 1) {
        return fault(ValueFault::BadLength, AppTag::BitString, length);
    }
    std::vector<std::uint8_t> octets;
    if (!reader.readByte(unused) || readOctets(reader, AppTag::BitString, length - 1, octets)) {
        return fault(ValueFault::Truncated, AppTag::BitString);
    }
    // At most seven bits of an octet can be unused, and an empty string has none to drop. Both
    // limits keep the final resize from subtracting more bits than were pushed.
    if (unused > 7 || (octets.empty() && unused != 0)) {
        return fault(ValueFault::BadBitString, AppTag::BitString, unused);
    }
    out.clear();
    for (std::uint8_t octet : octets) {
        for (int bit = 7; bit >= 0; --bit) {
            out.push_back(((octet >> bit) & 1) != 0);
        }
    }
    out.resize(out.size() - unused);
    return {};
}

// Each name starts with a space so that describe() can append it straight to the number; an
// unlisted set adds nothing.
const char* charsetName(std::uint32_t charset)
{
    switch (charset) {
    case 1:
        return " (IBM/Microsoft DBCS)";
    case 2:
        return " (JIS X 0208)";
    case 3:
        return " (UCS-4)";
    case 4:
        return " (UCS-2)";
    default:
        return "";
    }
}

}  // namespace

ValueFault readTag(ByteReader& reader, Tag& tag)
{
    std::uint8_t first = 0;
    if (!reader.readByte(first)) {
        return ValueFault::Truncated;
    }
    Tag read;
    read.number = static_cast<std::uint8_t>(first >> 4);
    read.context = (first & kContextClass) != 0;
    const std::uint8_t lengthField = first & 0x07;
    if (read.number == kExtendedTagNumber) {
        if (!reader.readByte(read.number)) {
            return ValueFault::Truncated;
        }
        if (read.number == kReservedTagNumber) {
            return ValueFault::ReservedTag;
        }
    }
    const bool boolean = !read.context && read.number == static_cast<std::uint8_t>(AppTag::Boolean);
    if (boolean) {
        read.length = lengthField;  // the value; no content follows
    } else if (lengthField == kOpeningTag || lengthField == kClosingTag) {
        read.kind = lengthField == kOpeningTag ? Tag::Kind::Opening : Tag::Kind::Closing;
    } else if (lengthField == kExtendedLength) {
        std::uint8_t extended = 0;
        if (!reader.readByte(extended)) {
            return ValueFault::Truncated;
        }
        const std::size_t octets = extended == kExtendedLength16   ? 2
                                   : extended == kExtendedLength32 ? 4
                                                                   : 0;
        read.length = extended;
        if (octets != 0 && !reader.readBigEndian(octets, read.length)) {
            return ValueFault::Truncated;
        }
    } else {
        read.length = lengthField;
    }
    if (read.kind == Tag::Kind::Primitive && !boolean && read.length > reader.remaining()) {
        return ValueFault::Truncated;
    }
    tag = read;
    return ValueFault::None;
}

std::string appTagName(AppTag tag)
{
    return applicationTagName(static_cast<std::uint32_t>(tag));
}

std::string describe(const ValueError& error)
{
    const std::string type = appTagName(error.tag);
    const std::string detail = std::to_string(error.detail);
    switch (error.fault) {
    case ValueFault::None:
        return "no fault";
    case ValueFault::Truncated:
        return "value cut short";
    case ValueFault::ReservedTag:
        return "reserved tag number " + detail;
    case ValueFault::ConstructedValue:
        return "context-tagged or constructed value (tag " + detail + ") where a primitive belongs";
    case ValueFault::BadLength:
        // These three types share readUnsigned's limit of four octets, which belongs to this
        // decoder rather than to the encoding, so the message states it.
        if (error.tag == AppTag::Unsigned || error.tag == AppTag::Signed ||
            error.tag == AppTag::Enumerated) {
            return type + " of " + detail + " octets (1 to 4 supported)";
        }
        return type + " of " + detail + " octets";
    case ValueFault::BadBoolean:
        return "Boolean with value " + detail;
    case ValueFault::BadBitString:
        return "BitString with " + detail + " unused bits";
    case ValueFault::UnsupportedCharacterSet:
        return "CharacterString in unsupported character set " + detail + charsetName(error.detail);
    case ValueFault::InvalidUtf8:
        return "CharacterString that is not valid UTF-8";
    case ValueFault::TrailingData:
        return "octets after the value";
    case ValueFault::NoPropertyValue:
        return "no property value (opening tag 3)";
    }
    return "unknown fault";
}

ValueError decodeAppValue(ByteReader& reader, AppValue& value)
{
    Tag tag;
    if (const ValueError error = decodeTag(reader, tag)) {
        return error;
    }
    if (tag.context || tag.kind != Tag::Kind::Primitive) {
        return fault(ValueFault::ConstructedValue, AppTag::Null, tag.number);
    }
    if (tag.number > kLastApplicationTag) {
        return fault(ValueFault::ReservedTag, AppTag::Null, tag.number);
    }
    AppValue out;
    out.tag = static_cast<AppTag>(tag.number);
    ValueError error;
    switch (out.tag) {
    case AppTag::Null:
        if (tag.length != 0) {
            error = fault(ValueFault::BadLength, out.tag, tag.length);
        }
        break;
    case AppTag::Boolean:
        if (tag.length > 1) {
            error = fault(ValueFault::BadBoolean, out.tag, tag.length);
        }
        out.boolean = tag.length == 1;
        break;
    case AppTag::Unsigned:
    case AppTag::Enumerated:
        error = readUnsigned(reader, out.tag, tag.length, out.unsignedValue);
        break;
    case AppTag::Signed:
        error = readSigned(reader, tag.length, out.signedValue);
        break;
    case AppTag::Real:
        error = readReal(reader, tag.length, out.real);
        break;
    case AppTag::Double:
        error = readDouble(reader, tag.length, out.doubleValue);
        break;
    case AppTag::OctetString:
        error = readOctets(reader, out.tag, tag.length, out.octets);
        break;
    case AppTag::CharacterString:
        error = readCharacterString(reader, tag.length, out.text);
        break;
    case AppTag::BitString:
        error = readBitString(reader, tag.length, out.bits);
        break;
    case AppTag::Date:
    case AppTag::Time:
        out.octets.resize(4);
        error = readFixed(reader, out.tag, tag.length, 4, out.octets.data());
        break;
    case AppTag::ObjectIdentifier: {
        std::uint32_t raw = 0;
        if (tag.length != 4) {
            error = fault(ValueFault::BadLength, out.tag, tag.length);
        } else if (!reader.readBigEndian(4, raw)) {
            error = fault(ValueFault::Truncated, out.tag);
        }
        out.object.type = static_cast<std::uint16_t>(raw >> 22);
        out.object.instance = raw & kMaxInstance;
        break;
    }
    }
    if (error) {
        return error;
    }
    value = std::move(out);
    return {};
}

// A value of another type still replaces `value` and is consumed from the reader, so callers must
// look at the result before they use `value`.
bool decodeAppValueOf(ByteReader& reader, AppTag tag, AppValue& value)
{
    return !decodeAppValue(reader, value) && value.tag == tag;
}

// All or nothing: a fault in one element also drops those decoded before it and leaves `values`
// untouched. Empty input succeeds with an empty list.
ValueError decodeAppValues(const std::uint8_t* data, std::size_t length,
                           std::vector<AppValue>& values)
{
    if (data == nullptr && length != 0) {
        return fault(ValueFault::Truncated);
    }
    ByteReader reader(data, length);
    std::vector<AppValue> decoded;
    while (!reader.atEnd()) {
        AppValue value;
        if (const ValueError error = decodeAppValue(reader, value)) {
            return error;
        }
        decoded.push_back(std::move(value));
    }
    values = std::move(decoded);
    return {};
}

std::size_t writeContextUnsigned(std::uint8_t* out, std::uint8_t number, std::uint32_t value)
{
    const unsigned length = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFF ? 3 : 4;
    out[0] = static_cast<std::uint8_t>(unsigned{number} << 4 | kContextClass | length);
    for (unsigned i = 0; i < length; ++i) {
        out[1 + i] = static_cast<std::uint8_t>(value >> (8 * (length - 1 - i)));
    }
    return 1 + length;
}

void appendContextUnsigned(std::vector<std::uint8_t>& out, std::uint8_t number, std::uint32_t value)
{
    std::uint8_t octets[kMaxContextUnsigned];
    out.insert(out.end(), octets, octets + writeContextUnsigned(octets, number, value));
}

// Octets are consumed even when the result is false, so an optional element has to be probed with
// nextIsContextTag first.
bool readContextUnsigned(ByteReader& reader, std::uint8_t number, std::uint32_t& value)
{
    Tag tag;
    return !decodeTag(reader, tag) && tag.context && tag.kind == Tag::Kind::Primitive &&
           tag.number == number && tag.length >= 1 && tag.length <= 4 &&
           reader.readBigEndian(tag.length, value);
}

// Decodes on a copy, so the caller's reader stays where it is. Opening and closing tags with this
// number count too; the end of the input or a malformed tag gives false.
bool nextIsContextTag(const ByteReader& reader, std::uint8_t number)
{
    ByteReader ahead = reader;
    Tag tag;
    return !decodeTag(ahead, tag) && tag.context && tag.number == number;
}

}  // namespace bacnet

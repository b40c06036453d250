// libFuzzer target: the application-value, ReadProperty-reply and I-Am
// decoders must stay inside their input, give the same answer for a copy,
// keep their own rules, and agree with the ReadProperty codec wherever that
// one accepts a reply.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bacnet/app_value.h"
#include "bacnet/codec.h"
#include "bacnet/read_property_reply.h"
#include "bacnet/who_is.h"

namespace {

using namespace bacnet;

// Invoke id 7, analog-input 22220: present-value whole and at index 3, and
// object-name; their Error, Reject and Abort look alike.
const ReadPropertyRequest kWhole{7, 0, 22220, 85, kArrayAll};
// Differs from kWhole in the index alone, as kName does in the property alone, so a different
// outcome for the same bytes can only come from that one field.
const ReadPropertyRequest kIndexed{7, 0, 22220, 85, 3};
const ReadPropertyRequest kName{7, 0, 22220, 77, kArrayAll};

// Aborts rather than using assert, so the check also holds in a build with NDEBUG. libFuzzer
// reports the abort as a crash and keeps the input that caused it.
void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Walks the text one sequence at a time and refuses stray continuation octets, cut-off sequences,
// overlong forms, surrogates and code points above 0x10FFFF. Empty text is valid.
bool isValidUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead octet give the length: 0xC3 >> 5 is 6, hence 2. A continuation
        // octet (0x80 to 0xBF) or 0xF8 and above matches no pattern and gives 0.
        const std::size_t length = lead < 0x80         ? 1
                                   : (lead >> 5) == 6  ? 2
                                   : (lead >> 4) == 14 ? 3
                                   : (lead >> 3) == 30 ? 4
                                                       : 0;
        // Since i is below text.size(), the subtraction cannot wrap, and passing this test keeps
        // text[i + k] below inside the text.
        if (length == 0 || length > text.size() - i) {
            return false;
        }
        // The shifted mask drops the length bits: 0x1F for two octets, 0x0F for three, 0x07 for
        // four. For C3 A9 this leaves 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = codePoint << 6 | (next & 0x3Fu);
        }
        // Indexed by length, the smallest code point that needs that many octets. C0 AF decodes to
        // 0x2F, below 0x80, so it is overlong and refused.
        const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < minimum[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

void checkValue(const AppValue& value, std::size_t inputSize)
{
    switch (value.tag) {
    case AppTag::CharacterString:
        require(isValidUtf8(value.text));
        // The factor 2 leaves room for conversion to UTF-8: a Latin-1 octet such as 0xE9 becomes
        // the two octets C3 A9.
        require(value.text.size() <= 2 * inputSize);
        break;
    case AppTag::BitString:
        require(value.bits.size() <= 8 * inputSize);
        break;
    case AppTag::Date:
    case AppTag::Time:
        require(value.octets.size() == 4);
        break;
    case AppTag::ObjectIdentifier:
        // An object identifier packs a 10-bit type and a 22-bit instance into 32 bits, which gives
        // these two limits.
        require(value.object.type <= 1023 && value.object.instance <= 0x3FFFFF);
        break;
    default:
        break;
    }
}

bool sameValues(const std::vector<AppValue>& a, const std::vector<AppValue>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // REALs are compared by their bits, because a decoded NaN is unequal to itself under ==
        // and would look like a difference.
        if (a[i].tag != b[i].tag || a[i].unsignedValue != b[i].unsignedValue ||
            a[i].signedValue != b[i].signedValue || a[i].text != b[i].text ||
            a[i].bits != b[i].bits || a[i].octets != b[i].octets ||
            std::memcmp(&a[i].real, &b[i].real, sizeof a[i].real) != 0) {
            return false;
        }
    }
    return true;
}

void checkValues(const std::uint8_t* data, std::size_t size)
{
    std::vector<AppValue> values;
    const ValueError error = decodeAppValues(data, size, values);
    // The copy is a heap block of exactly this size, so a sanitizer can catch a read past its end,
    // and its other address exposes an answer that depends on where the input lies.
    const std::vector<std::uint8_t> copy(data, data + size);
    std::vector<AppValue> again;
    // Compares only whether both runs failed. The values are examined on success alone, so nothing
    // is required of what a failed decoding leaves in them.
    require(static_cast<bool>(decodeAppValues(copy.data(), copy.size(), again)) ==
            static_cast<bool>(error));
    if (!error) {
        require(sameValues(values, again));
        // Each application value takes at least its tag octet, so there can't be more values than
        // octets.
        require(values.size() <= size);
        for (const AppValue& value : values) {
            checkValue(value, size);
        }
    }
}

bool isAckKind(ReplyKind kind)
{
    return kind == ReplyKind::Values || kind == ReplyKind::Undecodable;
}

ReadPropertyReply checkReply(const std::uint8_t* data, std::size_t size,
                             const ReadPropertyRequest& request)
{
    const ReadPropertyReply reply = decodeReadPropertyReply(data, size, request);
    const std::vector<std::uint8_t> copy(data, data + size);
    const ReadPropertyReply again = decodeReadPropertyReply(copy.data(), copy.size(), request);
    require(reply.kind == again.kind && sameValues(reply.values, again.values));
    require(reply.kind == ReplyKind::Values || reply.values.empty());
    require((reply.kind == ReplyKind::Undecodable) == static_cast<bool>(reply.fault));
    for (const AppValue& value : reply.values) {
        checkValue(value, size);
    }
    // The driver's REAL path and these values read one decoder's reply:
    // the REAL it takes is the one value here; what is no reply, or an
    // Error, Reject, Abort or segment, is the same to both.
    const Reply driver = decodeReply(data, size, request);
    if (driver.kind == ReplyKind::Values && driver.failure.kind == ReadOutcome::Kind::None) {
        require(reply.kind == ReplyKind::Values && reply.values.size() == 1 &&
                reply.values[0].tag == AppTag::Real &&
                std::memcmp(&reply.values[0].real, &driver.value, sizeof driver.value) == 0);
    }
    require((reply.kind == ReplyKind::NotForUs) == (driver.kind == ReplyKind::NotForUs) ||
            (isAckKind(reply.kind) && driver.kind == ReplyKind::NotForUs));
    if (!isAckKind(reply.kind) && reply.kind != ReplyKind::NotForUs) {
        require(driver.kind == reply.kind);
    }
    return reply;
}

// Undecodable counts as well, so the exclusion checks below also cover an acknowledgement whose
// contents could not be decoded.
bool isAck(const ReadPropertyReply& reply)
{
    return reply.kind == ReplyKind::Values || reply.kind == ReplyKind::Undecodable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkValues(data, size);

    const ReadPropertyReply whole = checkReply(data, size, kWhole);
    const ReadPropertyReply indexed = checkReply(data, size, kIndexed);
    const ReadPropertyReply name = checkReply(data, size, kName);
    // An ACK echoes one property and one index: it answers one request only.
    require(!(isAck(whole) && isAck(indexed)) && !(isAck(whole) && isAck(name)));
    // Error, Reject and Abort carry no property or index.
    if (!isAck(whole) && !isAck(indexed) && !isAck(name)) {
        // Compared only when no request saw an ACK: an ACK that fits one request is not for the
        // others, so the kinds would rightly differ.
        require(whole.kind == indexed.kind && whole.kind == name.kind);
        require(whole.errorClass == name.errorClass && whole.errorCode == name.errorCode &&
                whole.reason == name.reason);
    }

    IAm iAm;
    if (decodeIAm(data, size, iAm)) {
        // The wildcard instance addresses any device and can't be a device's own, hence the strict
        // bound. Segmentation support has the four values 0 to 3.
        require(iAm.deviceInstance < kWildcardDevice && iAm.segmentation <= 3);
        // An I-Am is an unconfirmed request, never a reply to a ReadProperty.
        require(whole.kind == ReplyKind::NotForUs);
    }
    return 0;
}

/*
 * Turns a Reading into typed values and into text. The typed accessors share one gate,
 * singleValue, which opens only for a successful read holding exactly one value of the wanted tag.
 * problemOf makes the same three tests one by one and words the first that fails, so its text is
 * empty exactly when the gate opens. Nothing here keeps state, but standInsForIAm and lastWatched
 * return pointers into their argument, which must outlive the result.
 */
#include "probe_report.h"

#include <charconv>
#include <cstring>

#include "bacnet/hex.h"
#include "bacnet/names.h"

namespace probe {
namespace {

using bacnet::AppTag;
using bacnet::AppValue;

const AppValue* singleValue(const Reading& reading, AppTag tag)
{
    // The size is tested before values[0] is touched, so an empty list ends in null and not in an
    // access out of range.
    if (reading.status != Reading::Status::Values || reading.values.size() != 1 ||
        reading.values[0].tag != tag) {
        return nullptr;
    }
    return &reading.values[0];
}

template <typename Number>
std::string shortest(Number value)
{
    // Without a precision, std::to_chars gives the fewest digits that read back as the same number
    // in the type's own precision: the float 21.6 gives "21.6", while widening it to double first
    // would show its rounding error. It adds no terminating zero, so the end comes from
    // result.ptr.
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::optional<std::string> textOf(const Reading& reading)
{
    const AppValue* value = singleValue(reading, AppTag::CharacterString);
    return value ? std::optional<std::string>(value->text) : std::nullopt;
}

std::optional<std::uint32_t> unsignedOf(const Reading& reading)
{
    const AppValue* value = singleValue(reading, AppTag::Unsigned);
    return value ? std::optional<std::uint32_t>(value->unsignedValue) : std::nullopt;
}

std::optional<std::uint32_t> enumeratedOf(const Reading& reading)
{
    // Unsigned and Enumerated share the field unsignedValue, and only the tag keeps them apart: an
    // Unsigned 5 gives empty here.
    const AppValue* value = singleValue(reading, AppTag::Enumerated);
    return value ? std::optional<std::uint32_t>(value->unsignedValue) : std::nullopt;
}

std::optional<StatusFlags> flagsOf(const Reading& reading)
{
    const AppValue* value = singleValue(reading, AppTag::BitString);
    // A shorter string gives empty, not false for the bits it lacks; bits past the fourth are
    // ignored.
    if (value == nullptr || value->bits.size() < 4) {
        return std::nullopt;
    }
    return StatusFlags{value->bits[0], value->bits[1], value->bits[2], value->bits[3]};
}

std::optional<bool> booleanOf(const Reading& reading)
{
    const AppValue* value = singleValue(reading, AppTag::Boolean);
    return value ? std::optional<bool>(value->boolean) : std::nullopt;
}

std::optional<float> realOf(const Reading& reading)
{
    const AppValue* value = singleValue(reading, AppTag::Real);
    return value ? std::optional<float>(value->real) : std::nullopt;
}

std::string problemOf(const Reading& reading, AppTag expected)
{
    if (reading.status != Reading::Status::Values) {
        return "unreadable: " + (reading.reason.empty() ? std::string("not read") : reading.reason);
    }
    const std::string type = bacnet::appTagName(expected);
    if (reading.values.empty()) {
        return "is an empty list, expected " + type;
    }
    // The count is tested before the type, so two Unsigned values where a REAL is expected give
    // "is 2 values, expected one REAL".
    if (reading.values.size() > 1) {
        return "is " + std::to_string(reading.values.size()) + " values, expected one " + type;
    }
    if (reading.values[0].tag != expected) {
        return "is " + bacnet::appTagName(reading.values[0].tag) + ", expected " + type;
    }
    return "";
}

std::string readableValue(const AppValue& value)
{
    switch (value.tag) {
    case AppTag::Null:
        return "NULL";
    case AppTag::Boolean:
        return value.boolean ? "TRUE" : "FALSE";
    case AppTag::Unsigned:
    case AppTag::Enumerated:
        return std::to_string(value.unsignedValue);
    case AppTag::Signed:
        return std::to_string(value.signedValue);
    case AppTag::Real:
        return shortest(value.real);
    case AppTag::Double:
        return shortest(value.doubleValue);
    case AppTag::CharacterString:
        return value.text;
    case AppTag::BitString: {
        std::string bits;
        for (bool bit : value.bits) {
            bits += bit ? '1' : '0';
        }
        return bits;
    }
    case AppTag::ObjectIdentifier:
        return bacnet::objectTypeName(value.object.type) + " " +
               std::to_string(value.object.instance);
    case AppTag::OctetString:
    case AppTag::Date:
    case AppTag::Time:
        return bacnet::toHex(value.octets.data(), value.octets.size());
    }
    return "?";
}

std::string unitsText(std::uint32_t units)
{
    const std::string name = bacnet::unitsName(units);
    return name.empty() ? std::to_string(units) : name;
}

std::vector<DeviceProperty> standInsForIAm(const Report& report)
{
    return {{"max APDU", "maxApduLength", &report.maxApdu, AppTag::Unsigned},
            {"segmentation", "segmentation", &report.segmentation, AppTag::Enumerated},
            {"vendor id", "vendorId", &report.vendorId, AppTag::Unsigned}};
}

std::optional<std::string> propertyText(const DeviceProperty& property)
{
    // Every Enumerated property is named through the segmentation table, since segmentation is the
    // only one that standInsForIAm lists. Another enumerated property there would need a branch of
    // its own.
    if (property.tag == AppTag::Enumerated) {
        const std::optional<std::uint32_t> value = enumeratedOf(*property.reading);
        return value ? std::optional<std::string>(bacnet::segmentationName(*value)) : std::nullopt;
    }
    const std::optional<std::uint32_t> value = unsignedOf(*property.reading);
    return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
}

const Reading* lastWatched(const InputReport& input)
{
    return input.watched.empty() ? nullptr : &input.watched.back().presentValue;
}

bool sameReal(float a, float b)
{
    // Comparing bytes also tells 0.0 from -0.0, which == calls equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace probe

/*
 * Renders decoded values as text that tests can compare. The tag selects which field of the value
 * is read, and a list is built from the single-value form.
 */
#include "value_text.h"
#include "zozhost/hex.h"

#include <charconv>

namespace bacnet::test {
namespace {

template <typename Number>
std::string shortest(Number value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating null, so result.ptr marks the end. Without a precision it
    // gives the shortest text that reads back as the same Number: a float 0.1 stays "0.1".
    return std::string(buffer, result.ptr);
}

// Supplies its own leading space, so Null yields the bare type name.
std::string content(const AppValue& value)
{
    switch (value.tag) {
    case AppTag::Null:
        return "";
    case AppTag::Boolean:
        return value.boolean ? " true" : " false";
    case AppTag::Unsigned:
    case AppTag::Enumerated:
        return " " + std::to_string(value.unsignedValue);
    case AppTag::Signed:
        return " " + std::to_string(value.signedValue);
    case AppTag::Real:
        return " " + shortest(value.real);
    case AppTag::Double:
        return " " + shortest(value.doubleValue);
    case AppTag::CharacterString:
        return " \"" + value.text + "\"";
    case AppTag::BitString: {
        std::string bits = " ";
        for (bool bit : value.bits) {
            bits += bit ? '1' : '0';
        }
        return bits;
    }
    case AppTag::ObjectIdentifier:
        return " " + std::to_string(value.object.type) + ":" +
               std::to_string(value.object.instance);
    case AppTag::OctetString:
    case AppTag::Date:
    case AppTag::Time:
        return " " + zozhost::toHex(value.octets);
    }
    // Reached only by a tag that no case names.
    return " ?";
}

}  // namespace

std::string taggedValueText(const AppValue& value)
{
    return appTagName(value.tag) + content(value);
}

std::string taggedValuesText(const std::vector<AppValue>& values)
{
    std::string text;
    for (const AppValue& value : values) {
        // Text is still empty at the first value, which therefore gets no separator.
        text += (text.empty() ? "" : "; ") + taggedValueText(value);
    }
    return text;
}

}  // namespace bacnet::test

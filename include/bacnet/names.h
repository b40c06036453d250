#pragma once

#include <cstdint>
#include <string>

// BACnet's own names of the enumeration values a read's failure or a probe's
// report can carry, spelt as in the standard's ASN.1 ("unknown-object"). Each function returns
// the decimal number for a value it has no name for (a proprietary one, say).
namespace bacnet {

std::string objectTypeName(std::uint32_t objectType);
std::string propertyName(std::uint32_t property);
std::string errorClassName(std::uint32_t errorClass);
std::string errorCodeName(std::uint32_t errorCode);
std::string rejectReasonName(std::uint32_t reason);
std::string abortReasonName(std::uint32_t reason);
std::string segmentationName(std::uint32_t segmentation);
// "normal", "high-limit", ...
std::string eventStateName(std::uint32_t eventState);
// "no-fault-detected", "open-loop", "over-range", ...
std::string reliabilityName(std::uint32_t reliability);
// A small table of common engineering units ("degrees-celsius"); empty when
// the number is not in it.
std::string unitsName(std::uint32_t units);
// The application data type of a tag number, as BACnet names its application
// tags ("REAL", "Unsigned", "CharacterString"); "application tag N" beyond 12.
std::string applicationTagName(std::uint32_t tagNumber);

}  // namespace bacnet

#pragma once

#include <cstdint>
#include <string>

// BACnet names of the enumerations a person reads in the probe's output and
// in failure reasons. Numbers without a name here come back as the number.
namespace bacnet {

// "device", "object", "property", ...
std::string errorClassName(std::uint32_t errorClass);
// "unknown-object", "unknown-property", ...
std::string errorCodeName(std::uint32_t errorCode);
// "unrecognized-service", ...
std::string rejectReasonName(std::uint32_t reason);
// "segmentation-not-supported", ...
std::string abortReasonName(std::uint32_t reason);
// "segmented-both", "segmented-transmit", "segmented-receive", "no-segmentation"
std::string segmentationName(std::uint32_t segmentation);
// A small table of common engineering units: "degrees-celsius",
// "percent-relative-humidity", ...; empty when the number is not in it.
std::string unitsName(std::uint32_t units);
// "analog-input", "device", ...
std::string objectTypeName(std::uint16_t objectType);

}  // namespace bacnet

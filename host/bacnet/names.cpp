#include "zozhost/bacnet/names.h"

#include <iterator>

namespace bacnet {
namespace {

struct Name {
    std::uint32_t number;
    const char* name;
};

template <std::size_t N>
std::string lookUp(const Name (&table)[N], std::uint32_t number, bool numberWhenUnknown = true)
{
    for (const Name& entry : table) {
        if (entry.number == number) {
            return entry.name;
        }
    }
    return numberWhenUnknown ? std::to_string(number) : std::string();
}

const Name kErrorClasses[] = {
    {0, "device"},   {1, "object"},   {2, "property"}, {3, "resources"},
    {4, "security"}, {5, "services"}, {6, "vt"},       {7, "communication"},
};

const Name kErrorCodes[] = {
    {0, "other"},
    {2, "configuration-in-progress"},
    {3, "device-busy"},
    {7, "inconsistent-parameters"},
    {9, "invalid-data-type"},
    {16, "missing-required-parameter"},
    {25, "operational-problem"},
    {27, "read-access-denied"},
    {29, "service-request-denied"},
    {30, "timeout"},
    {31, "unknown-object"},
    {32, "unknown-property"},
    {36, "unsupported-object-type"},
    {37, "value-out-of-range"},
    {41, "character-set-not-supported"},
    {42, "invalid-array-index"},
    {45, "optional-functionality-not-supported"},
    {47, "datatype-not-supported"},
    {50, "property-is-not-an-array"},
    {70, "unknown-device"},
    {71, "unknown-route"},
    {72, "value-not-initialized"},
    {82, "busy"},
    {83, "communication-disabled"},
    {85, "access-denied"},
    {131, "internal-error"},
    {132, "not-configured"},
    {133, "out-of-memory"},
};

const Name kRejectReasons[] = {
    {0, "other"},
    {1, "buffer-overflow"},
    {2, "inconsistent-parameters"},
    {3, "invalid-parameter-data-type"},
    {4, "invalid-tag"},
    {5, "missing-required-parameter"},
    {6, "parameter-out-of-range"},
    {7, "too-many-arguments"},
    {8, "undefined-enumeration"},
    {9, "unrecognized-service"},
};

const Name kAbortReasons[] = {
    {0, "other"},
    {1, "buffer-overflow"},
    {2, "invalid-apdu-in-this-state"},
    {3, "preempted-by-higher-priority-task"},
    {4, "segmentation-not-supported"},
    {5, "security-error"},
    {6, "insufficient-security"},
    {7, "window-size-out-of-range"},
    {8, "application-exceeded-reply-time"},
    {9, "out-of-resources"},
    {10, "tsm-timeout"},
    {11, "apdu-too-long"},
};

const Name kSegmentations[] = {
    {0, "segmented-both"},
    {1, "segmented-transmit"},
    {2, "segmented-receive"},
    {3, "no-segmentation"},
};

const Name kUnits[] = {
    {2, "milliamperes"},
    {3, "amperes"},
    {4, "ohms"},
    {5, "volts"},
    {15, "power-factor"},
    {18, "watt-hours"},
    {19, "kilowatt-hours"},
    {27, "hertz"},
    {29, "percent-relative-humidity"},
    {30, "millimeters"},
    {31, "meters"},
    {37, "luxes"},
    {39, "kilograms"},
    {47, "watts"},
    {48, "kilowatts"},
    {53, "pascals"},
    {54, "kilopascals"},
    {55, "bars"},
    {56, "pounds-force-per-square-inch"},
    {57, "centimeters-of-water"},
    {58, "inches-of-water"},
    {62, "degrees-celsius"},
    {63, "degrees-kelvin"},
    {64, "degrees-fahrenheit"},
    {71, "hours"},
    {72, "minutes"},
    {73, "seconds"},
    {74, "meters-per-second"},
    {80, "cubic-meters"},
    {82, "liters"},
    {84, "cubic-feet-per-minute"},
    {85, "cubic-meters-per-second"},
    {87, "liters-per-second"},
    {88, "liters-per-minute"},
    {95, "no-units"},
    {96, "parts-per-million"},
    {97, "parts-per-billion"},
    {98, "percent"},
    {104, "revolutions-per-minute"},
    {124, "millivolts"},
    {133, "hectopascals"},
    {134, "millibars"},
    {135, "cubic-meters-per-hour"},
    {136, "liters-per-hour"},
};

const Name kObjectTypes[] = {
    {0, "analog-input"},
    {1, "analog-output"},
    {2, "analog-value"},
    {3, "binary-input"},
    {4, "binary-output"},
    {5, "binary-value"},
    {8, "device"},
    {13, "multi-state-input"},
    {14, "multi-state-output"},
    {19, "multi-state-value"},
};

}  // namespace

std::string errorClassName(std::uint32_t errorClass)
{
    return lookUp(kErrorClasses, errorClass);
}

std::string errorCodeName(std::uint32_t errorCode)
{
    return lookUp(kErrorCodes, errorCode);
}

std::string rejectReasonName(std::uint32_t reason)
{
    return lookUp(kRejectReasons, reason);
}

std::string abortReasonName(std::uint32_t reason)
{
    return lookUp(kAbortReasons, reason);
}

std::string segmentationName(std::uint32_t segmentation)
{
    return lookUp(kSegmentations, segmentation);
}

std::string unitsName(std::uint32_t units)
{
    return lookUp(kUnits, units, false);
}

std::string objectTypeName(std::uint16_t objectType)
{
    return lookUp(kObjectTypes, objectType);
}

}  // namespace bacnet

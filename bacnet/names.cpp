/*
 * Turns BACnet enumeration numbers into the text that people read. For most kinds a table holds
 * the names at the position of their value, and the public function passes table and number to the
 * shared lookup, which falls back to the decimal number when it finds no name. Property
 * identifiers and units are too sparse for that, so they go through a switch and a list of pairs.
 * An unknown unit gives an empty string and an unknown application tag a short phrase. The tables
 * are constant, so calls share no changing state and may come in any order.
 */
#include "bacnet/names.h"

#include <cstddef>
#include <iterator>

namespace bacnet {
namespace {

// Names indexed by value; a null entry is a value without a name here.
template <std::size_t N>
std::string lookup(const char* const (&names)[N], std::uint32_t value)
{
    // The bound is tested first, since the entry may be read only for a value below N. The null
    // test then catches the gaps: reliability 11 lies inside its table but holds null, so it comes
    // out as "11".
    if (value < N && names[value] != nullptr) {
        return names[value];
    }
    // The number keeps an unknown or proprietary value recognisable, where an empty text would
    // lose it.
    return std::to_string(value);
}

// The position in the list is the object type, from 0 for "analog-input" through 8 for "device" to
// 19 for "multi-state-value". A line inserted or removed in the middle renames every type after
// it, so a skipped value needs a null entry.
const char* const kObjectTypes[] = {
    "analog-input",
    "analog-output",
    "analog-value",
    "binary-input",
    "binary-output",
    "binary-value",
    "calendar",
    "command",
    "device",
    "event-enrollment",
    "file",
    "group",
    "loop",
    "multi-state-input",
    "multi-state-output",
    "notification-class",
    "program",
    "schedule",
    "averaging",
    "multi-state-value",
};

// Indexed by value from 0 to 5, so a high limit is 3 and a low limit 4.
const char* const kEventStates[] = {
    "normal", "fault", "offnormal", "high-limit", "low-limit", "life-safety-alarm",
};

// 11 is reserved.
const char* const kReliabilities[] = {
    "no-fault-detected",
    "no-sensor",
    "over-range",
    "under-range",
    "open-loop",
    "shorted-loop",
    "no-output",
    "unreliable-other",
    "process-error",
    "multi-state-fault",
    "configuration-error",
    nullptr,
    "communication-failure",
    "member-fault",
    "monitored-object-fault",
    "tripped",
    "lamp-failure",
    "activation-failure",
    "renew-dhcp-failure",
    "renew-fd-registration-failure",
    "restart-auto-negotiation-failure",
    "restart-failure",
    "proprietary-command-failure",
    "faults-listed",
    "referenced-object-fault",
};

// Values 0 to 7; an error in class 2 is about a property.
const char* const kErrorClasses[] = {
    "device", "object", "property", "resources", "security", "services", "vt", "communication",
};

// Values 0 to 50. The null at 33 holds the place open: without it "unknown-vt-class" would slide
// from 34 to 33 and each later code would be reported one too low.
const char* const kErrorCodes[] = {
    "other",
    "authentication-failed",
    "configuration-in-progress",
    "device-busy",
    "dynamic-creation-not-supported",
    "file-access-denied",
    "incompatible-security-levels",
    "inconsistent-parameters",
    "inconsistent-selection-criterion",
    "invalid-data-type",
    "invalid-file-access-method",
    "invalid-file-start-position",
    "invalid-operator-name",
    "invalid-parameter-data-type",
    "invalid-time-stamp",
    "key-generation-error",
    "missing-required-parameter",
    "no-objects-of-specified-type",
    "no-space-for-object",
    "no-space-to-add-list-element",
    "no-space-to-write-property",
    "no-vt-sessions-available",
    "property-is-not-a-list",
    "object-deletion-not-permitted",
    "object-identifier-already-exists",
    "operational-problem",
    "password-failure",
    "read-access-denied",
    "security-not-supported",
    "service-request-denied",
    "timeout",
    "unknown-object",
    "unknown-property",
    nullptr,  // 33 is no longer assigned
    "unknown-vt-class",
    "unknown-vt-session",
    "unsupported-object-type",
    "value-out-of-range",
    "vt-session-already-closed",
    "vt-session-termination-failure",
    "write-access-denied",
    "character-set-not-supported",
    "invalid-array-index",
    "cov-subscription-failed",
    "not-cov-property",
    "optional-functionality-not-supported",
    "invalid-configuration-data",
    "datatype-not-supported",
    "duplicate-name",
    "duplicate-object-id",
    "property-is-not-an-array",
};

// Values 0 to 9. Reject and abort reasons number separately, so the same value can have two
// meanings: 4 is "invalid-tag" here and "segmentation-not-supported" among the abort reasons.
const char* const kRejectReasons[] = {
    "other",
    "buffer-overflow",
    "inconsistent-parameters",
    "invalid-parameter-data-type",
    "invalid-tag",
    "missing-required-parameter",
    "parameter-out-of-range",
    "too-many-arguments",
    "undefined-enumeration",
    "unrecognized-service",
};

// Values 0 to 11, from "other" to "apdu-too-long".
const char* const kAbortReasons[] = {
    "other",
    "buffer-overflow",
    "invalid-apdu-in-this-state",
    "preempted-by-higher-priority-task",
    "segmentation-not-supported",
    "security-error",
    "insufficient-security",
    "window-size-out-of-range",
    "application-exceeded-reply-time",
    "out-of-resources",
    "tsm-timeout",
    "apdu-too-long",
};

// The application data types as BACnet names its application tags; the
// runner's failure texts and the probe's report both read them here.
const char* const kApplicationTags[] = {
    "Null",   "Boolean",     "Unsigned",         "Signed",    "REAL",
    "Double", "OctetString", "CharacterString",  "BitString", "Enumerated",
    "Date",   "Time",        "ObjectIdentifier",
};

// Values 0 to 3; the last one means neither direction can be segmented.
const char* const kSegmentations[] = {
    "segmented-both",
    "segmented-transmit",
    "segmented-receive",
    "no-segmentation",
};

// Engineering units, a small table of the common ones; sparse, so by pairs.
struct Name {
    // The enumeration value, stored because the position in the table says nothing about it.
    std::uint32_t number;
    const char* name;
};

// The search runs from the top and stops at the first match, so the order matters only if a number
// appears twice. Ascending order just keeps the table readable.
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

}  // namespace

// Type 19 gives "multi-state-value", while 20 is past the end and gives "20".
std::string objectTypeName(std::uint32_t objectType)
{
    return lookup(kObjectTypes, objectType);
}

// A switch covers the few known identifiers without a table full of gaps. Property 85 gives
// "present-value"; 86 has no case and gives "86".
std::string propertyName(std::uint32_t property)
{
    switch (property) {
    case 28:
        return "description";
    case 75:
        return "object-identifier";
    case 77:
        return "object-name";
    case 79:
        return "object-type";
    case 85:
        return "present-value";
    case 87:
        return "priority-array";
    case 103:
        return "reliability";
    case 111:
        return "status-flags";
    case 117:
        return "units";
    default:
        return std::to_string(property);
    }
}

std::string errorClassName(std::uint32_t errorClass)
{
    return lookup(kErrorClasses, errorClass);
}

std::string errorCodeName(std::uint32_t errorCode)
{
    return lookup(kErrorCodes, errorCode);
}

std::string rejectReasonName(std::uint32_t reason)
{
    return lookup(kRejectReasons, reason);
}

std::string abortReasonName(std::uint32_t reason)
{
    return lookup(kAbortReasons, reason);
}

std::string segmentationName(std::uint32_t segmentation)
{
    return lookup(kSegmentations, segmentation);
}

std::string eventStateName(std::uint32_t eventState)
{
    return lookup(kEventStates, eventState);
}

std::string reliabilityName(std::uint32_t reliability)
{
    return lookup(kReliabilities, reliability);
}

// Unlike its neighbours this returns an empty string for an unknown number, so a caller can tell a
// missing name by testing for empty. Unit 95 is a real entry and gives "no-units"; 94 gives the
// empty string.
std::string unitsName(std::uint32_t units)
{
    for (const Name& entry : kUnits) {
        if (entry.number == units) {
            return entry.name;
        }
    }
    return "";
}

std::string applicationTagName(std::uint32_t tagNumber)
{
    // There is no null test here as there is in lookup, so the tag table must stay free of null
    // entries: building a std::string from a null pointer is undefined.
    if (tagNumber < std::size(kApplicationTags)) {
        return kApplicationTags[tagNumber];
    }
    // Tag 4 gives "REAL" and 13, the first past the table, "application tag 13". The added words
    // keep the bare number readable inside a longer message.
    return "application tag " + std::to_string(tagNumber);
}

}  // namespace bacnet

/*
 * Maps BACnet protocol numbers to readable names. Most names sit in arrays indexed by the protocol
 * value and read through one bounds-checked lookup; property identifiers are too scattered for
 * that and go through a switch. A number without a name comes back as its decimal digits, so
 * callers get non-empty text for any input. The position of an array entry is its value, so
 * entries can't be sorted, removed or inserted in the middle.
 */
#include "zozhost/bacnet/names.h"

#include <cstddef>

namespace bacnet {
namespace {

// Names indexed by value; a null entry is a value without a name here.
template <std::size_t N>
std::string lookup(const char* const (&names)[N], std::uint32_t value)
{
    // The range test must come before the array is read. N is deduced from the table, so appending
    // a name extends the range by itself. In kRejectReasons, 9 gives "unrecognized-service" and
    // 10, one past the end, gives "10".
    if (value < N && names[value] != nullptr) {
        return names[value];
    }
    return std::to_string(value);
}

// Values 0 to 19, with "device" at 8. Higher object types, including vendor-defined ones, are
// shown as numbers.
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

const char* const kErrorClasses[] = {
    "device", "object", "property", "resources", "security", "services", "vt", "communication",
};

// The null entry holds place 33, so that "unknown-vt-class" stays at 34 and "write-access-denied"
// at 40. Without it every later name would move down by one.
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

// Reject reasons have a numbering of their own even where the words match an error code:
// "missing-required-parameter" is 5 here and 16 in kErrorCodes, so the tables can't be merged.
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

// Numbered apart from the reject reasons: 4 is "segmentation-not-supported" here and "invalid-tag"
// there.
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

// Indexed by application tag number, 0 to 12; REAL, the type that describe() names as expected, is
// 4.
const char* const kApplicationTags[] = {
    "NULL",
    "BOOLEAN",
    "Unsigned",
    "INTEGER",
    "REAL",
    "Double",
    "OCTET STRING",
    "CharacterString",
    "BIT STRING",
    "ENUMERATED",
    "Date",
    "Time",
    "BACnetObjectIdentifier",
};

}  // namespace

std::string objectTypeName(std::uint32_t objectType)
{
    return lookup(kObjectTypes, objectType);
}

// An array up to 117 would be mostly null entries for these nine names. 85 gives "present-value",
// while 86 falls to the default and gives "86".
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

std::string applicationTagName(std::uint32_t tagNumber)
{
    return lookup(kApplicationTags, tagNumber);
}

}  // namespace bacnet

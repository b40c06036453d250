/*
 * Checks the functions that turn BACnet numbers into names, with one table of cases run through a
 * single loop. A number without a name comes back as its decimal text, except from unitsName,
 * which returns an empty string. To cover another number or function, a row in the table is
 * enough.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bacnet/names.h"

namespace bacnet::test {
namespace {

// One row of the table. The std::function member gives the name functions a common shape, a 32-bit
// number in and a string out, so that one loop can call them all. The table member is only a label
// for failure messages.
struct NameCase {
    const char* table;
    std::function<std::string(std::uint32_t)> name;
    std::uint32_t number;
    const char* expected;
};

TEST(Names, NameKnownNumbersAndGiveOthersAsNumbers)
{
    // Rows without a name probe gaps as well as the ends of the tables: reliability 11 comes back
    // as a number although 12 and 24 have names. objectTypeName is wrapped in a lambda that
    // narrows the number to 16 bits, so its rows must stay within 65535 to test the number they
    // state.
    const NameCase cases[] = {
        {"error class", errorClassName, 1, "object"},
        {"error class", errorClassName, 2, "property"},
        {"error class", errorClassName, 8, "8"},
        {"error code", errorCodeName, 31, "unknown-object"},
        {"error code", errorCodeName, 32, "unknown-property"},
        {"error code", errorCodeName, 27, "read-access-denied"},
        {"error code", errorCodeName, 1, "authentication-failed"},
        {"error code", errorCodeName, 9999, "9999"},
        {"reject reason", rejectReasonName, 9, "unrecognized-service"},
        {"reject reason", rejectReasonName, 10, "10"},
        {"abort reason", abortReasonName, 4, "segmentation-not-supported"},
        {"abort reason", abortReasonName, 64, "64"},
        {"segmentation", segmentationName, 0, "segmented-both"},
        {"segmentation", segmentationName, 3, "no-segmentation"},
        {"segmentation", segmentationName, 4, "4"},
        {"event state", eventStateName, 0, "normal"},
        {"event state", eventStateName, 3, "high-limit"},
        {"event state", eventStateName, 5, "life-safety-alarm"},
        {"event state", eventStateName, 6, "6"},
        {"reliability", reliabilityName, 0, "no-fault-detected"},
        {"reliability", reliabilityName, 4, "open-loop"},
        {"reliability", reliabilityName, 11, "11"},
        {"reliability", reliabilityName, 12, "communication-failure"},
        {"reliability", reliabilityName, 24, "referenced-object-fault"},
        {"reliability", reliabilityName, 25, "25"},
        {"units", unitsName, 62, "degrees-celsius"},
        {"units", unitsName, 64, "degrees-fahrenheit"},
        {"units", unitsName, 29, "percent-relative-humidity"},
        {"units", unitsName, 98, "percent"},
        {"units", unitsName, 95, "no-units"},
        {"units", unitsName, 96, "parts-per-million"},
        {"units", unitsName, 53, "pascals"},
        {"units", unitsName, 133, "hectopascals"},
        // Not in the small table: empty, so the caller shows the number.
        {"units", unitsName, 1, ""},
        {"units", unitsName, 65535, ""},
        {"object type",
         [](std::uint32_t n) { return objectTypeName(static_cast<std::uint16_t>(n)); }, 0,
         "analog-input"},
        {"object type",
         [](std::uint32_t n) { return objectTypeName(static_cast<std::uint16_t>(n)); }, 8,
         "device"},
        {"object type",
         [](std::uint32_t n) { return objectTypeName(static_cast<std::uint16_t>(n)); }, 1023,
         "1023"},
    };
    for (const NameCase& c : cases) {
        // The label and number identify the failing row, and EXPECT_EQ lets the loop go on, so one
        // run reports all wrong names.
        EXPECT_EQ(c.name(c.number), c.expected) << c.table << " " << c.number;
    }
}

}  // namespace
}  // namespace bacnet::test

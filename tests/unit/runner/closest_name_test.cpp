// The "did you mean" of --check: the known name a slip came from, none for a
// name that is not near any.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "closest_name.h"

namespace {

const std::vector<std::string> kConfig = {"appSetting", "thresholdSetting"};
const std::vector<std::string> kAppSetting = {"b_mode"};
const std::vector<std::string> kAo = {"absEnable",      "absDelta",       "percentEnable",
                                      "percentDelta",   "periodEnable",   "periodMinutes",
                                      "lastReportTime", "lastReportValue"};

struct ClosestCase {
    const char* name;
    const std::vector<std::string>* known;
    const char* closest;  // "" for none
};

TEST(ClosestName, FindsTheSlipAndNothingForAStranger)
{
    const ClosestCase cases[] = {
        {"appSettings", &kConfig, "appSetting"},  // one letter added
        {"AppSetting", &kConfig, "appSetting"},   // case only
        {"thresholdSettings", &kConfig, "thresholdSetting"},
        {"bmode", &kAppSetting, "b_mode"},
        {"absEnabel", &kAo, "absEnable"},  // two letters swapped
        {"percentDetla", &kAo, "percentDelta"},
        {"periodMinute", &kAo, "periodMinutes"},
        {"lastReportValu", &kAo, "lastReportValue"},
        {"peer", &kConfig, ""},
        {"x", &kAo, ""},
        {"", &kConfig, ""},
    };
    for (const ClosestCase& c : cases) {
        EXPECT_EQ(closestName(c.name, *c.known), c.closest) << c.name;
    }
}

// The nearest name; of two equally near, the one listed first.
TEST(ClosestName, TakesTheNearestAndTheFirstOfATie)
{
    EXPECT_EQ(closestName("absEnable2", {"absEnable1", "absEnable3"}), "absEnable1");
    EXPECT_EQ(closestName("periodEnable", {"percentEnable", "periodEnabled"}), "periodEnabled");
}

}  // namespace

// Where a site stands, from its devices' verdicts, and the survey's table
// and JSON.
#include <gtest/gtest.h>

#include <string>

#include "probe_json.h"
#include "probe_survey.h"
#include "probe_table.h"

namespace probe::test {
namespace {

SurveyedDevice deviceWith(unsigned dataId, int exitCode, std::size_t warnings,
                          const std::string& stopped = "")
{
    SurveyedDevice device;
    device.dataId = dataId;
    device.report.peer = "192.0.2." + std::to_string(dataId) + ":47808";
    device.report.stopped = stopped;
    device.verdict.exitCode = exitCode;
    // Repeats one text as many times as asked; only the count matters to these tests, and 0 leaves
    // the list empty.
    device.verdict.warnings.assign(warnings, "analog-input 22220: event-state high-limit");
    if (exitCode != 0) {
        device.verdict.problems.push_back(stopped.empty() ? "analog-input 22220: out of service"
                                                          : stopped);
    }
    return device;
}

TEST(Survey, EachDeviceStandsByItsVerdict)
{
    EXPECT_EQ(standingOf(deviceWith(1, 0, 0)), Standing::Serves);
    EXPECT_EQ(standingOf(deviceWith(2, 0, 2)), Standing::ServesWithWarnings);
    EXPECT_EQ(standingOf(deviceWith(3, 1, 0)), Standing::Cannot);
    // Same exit code as device 3; the stopped text alone turns Cannot into Unreachable.
    EXPECT_EQ(standingOf(deviceWith(4, 1, 0, "no answer from 192.0.2.4:47808: time-out")),
              Standing::Unreachable);
}

TEST(Survey, ExitsZeroOnlyWhenEveryDeviceServes)
{
    Survey survey;
    survey.site = "site.json";
    EXPECT_EQ(surveyExitCode(survey), 1);  // nothing surveyed serves nothing
    survey.devices = {deviceWith(1, 0, 0), deviceWith(2, 0, 1)};
    // Device 2 carries a warning, yet warnings do not spoil the zero exit.
    EXPECT_EQ(surveyExitCode(survey), 0);
    EXPECT_EQ(summaryText(survey),
              "2 of 2 devices can serve the driver (1 with warnings), 0 cannot, 0 unreachable");
    survey.devices.push_back(deviceWith(3, 1, 0));
    // Another stopped text than the time-out above, which must count as unreachable too.
    survey.devices.push_back(deviceWith(4, 1, 0, "the site file gives no peer"));
    EXPECT_EQ(surveyExitCode(survey), 1);
    // Devices with warnings are counted among those that serve: devices 1 and 2 make the 2, and
    // the 1 in parentheses is device 2 again.
    EXPECT_EQ(summaryText(survey),
              "2 of 4 devices can serve the driver (1 with warnings), 1 cannot, 1 unreachable");

    const std::string table = renderSurveyTable(survey);
    // The heading holds both the data id and the one-based position in the survey; here both
    // happen to be 3.
    EXPECT_NE(table.find("== data id 3 (3 of 4) ==\n"), std::string::npos) << table;
    // The spaces and the line end are part of the match, so a change in column layout fails here.
    EXPECT_NE(table.find("  4        192.0.2.4:47808  unreachable\n"), std::string::npos) << table;
    EXPECT_NE(table.find("\nverdict: 2 of 4 devices can serve the driver (1 with warnings), 1 "
                         "cannot, 1 unreachable (exit 1)\n"),
              std::string::npos)
        << table;

    const Json::Value json = renderSurveyJson(survey);
    EXPECT_EQ(json["site"].asString(), "site.json");
    // JSON devices keep the survey's order, so index 1 is data id 2.
    EXPECT_EQ(json["devices"][1]["dataId"].asUInt(), 2u);
    EXPECT_EQ(json["devices"][1]["standing"].asString(), "servesWithWarnings");
    EXPECT_EQ(json["devices"][3]["standing"].asString(), "unreachable");
    EXPECT_EQ(json["summary"]["cannot"].asInt(), 1);
    EXPECT_EQ(json["summary"]["devices"].asInt(), 4);
    EXPECT_EQ(json["verdict"]["exitCode"].asInt(), 1);
}

// A device the site file gives no peer is named so, not "at" nothing.
TEST(Survey, ADeviceWithoutPeerSaysSo)
{
    Survey survey;
    survey.site = "site.json";
    survey.devices = {deviceWith(9, 1, 0, "the site file gives no peer")};
    // deviceWith always fills in a peer, so it is cleared here to get the case under test.
    survey.devices[0].report.peer.clear();
    // This reason must show up in parentheses after "none" on the I-Am line.
    survey.devices[0].report.iAmMissing = "not asked";
    const std::string table = renderSurveyTable(survey);
    EXPECT_NE(table.find("device ?, no peer\n  I-Am         none (not asked)\n"), std::string::npos)
        << table;
    // The dash stands in for the empty peer, and the column is narrower than in the test above,
    // where full addresses widen it.
    EXPECT_NE(table.find("  9        -     unreachable\n"), std::string::npos) << table;
}

}  // namespace
}  // namespace probe::test

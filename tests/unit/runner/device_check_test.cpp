// Judging a device for --check from its site entry and what the plug-in
// logged: every mistake named once, nothing said of a sound device.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>

#include "device_check.h"
#include "site_file.h"

namespace {

// Device 42 with `device`'s members, and a peer unless they give one.
SiteEntry entryOf(const std::string& device)
{
    // The default peer is left out as soon as the text holds "peer" in quotes, at whatever depth.
    // That lets the NoPeer case give an empty peer without the member standing twice in the
    // object.
    const std::string peer =
        device.find("\"peer\"") == std::string::npos ? R"("peer": "127.0.0.1:47808", )" : "";
    // The text must pass parseSite, which throws on a bad site file. The mistakes tested here are
    // therefore ones that parseSite lets through and checkDevice has to find.
    return parseSite(R"({"devices": [{"dataId": 42, )" + peer + device + "}]}", "site.json")
        .front();
}

ConfigurationLog modeLog(int mode)
{
    // Profile and signals keep their defaults, as for a mode that loads no INI profile.
    ConfigurationLog log;
    log.mode = mode;
    return log;
}

ConfigurationLog profileLog(const std::string& profile,
                            std::vector<ConfigurationLog::Signal> signals)
{
    // Mode 1 is the one that reads an INI profile, so a log with a profile starts from it.
    ConfigurationLog log = modeLog(1);
    log.profile = profile;
    log.signals = std::move(signals);
    return log;
}

// No b_mode was read: the log has no mode line.
ConfigurationLog withoutMode(ConfigurationLog log)
{
    // The profile and its signals stay in the log: with b_mode unread the plug-in remains in mode
    // 1 and still loads them.
    log.mode.reset();
    return log;
}

struct JudgeCase {
    // Becomes part of the test's name, so it must be unique in the suite and made of letters,
    // digits and underscores.
    const char* name;
    std::string device;  // members beside dataId and peer
    ConfigurationLog log;
    // The complete list in the order reported; empty for a sound device.
    std::vector<std::string> problems;
};

// GoogleTest finds this through the type's namespace and shows the name for a failed case. Without
// it the struct would be printed as raw bytes.
void PrintTo(const JudgeCase& c, std::ostream* out)
{
    *out << c.name;
}

class Judge : public testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, NamesEachMistakeOnce)
{
    const JudgeCase& c = GetParam();
    // The default Configured stands for configuration calls that reported nothing, so each problem
    // found here comes from the site entry or the log.
    const DeviceReport report = checkDevice(entryOf(c.device), c.log, Configured{});
    // Comparing whole lists fails on a missing mistake, on one named twice and on a changed order
    // alike.
    EXPECT_EQ(report.problems, c.problems);
}

// The signal's key, its id and its display name. The template cases below show that this signal,
// with id AI0222200, reads its settings under the key AI0622201, which is a different text from
// the id.
const ConfigurationLog::Signal kTemperature{"temperature", "AI0222200", "Room temperature"};

// Each case pairs a site entry with the log that the plug-in would leave for it, and the two must
// agree. For b_mode, "abc" goes with mode 0, "1x" with mode 1 and 5.5 with mode 5, because leading
// digits alone count; a b_mode that is no text at all leaves the mode at 1. The number 5 is as
// good as a text. Unknown members get one near name as a suggestion, or the known list if none is
// near: "b mode" leads to "b_mode", "colour" to the list. Keys that are empty or hold a space are
// quoted in the path.
INSTANTIATE_TEST_SUITE_P(
    Devices, Judge,
    testing::Values(
        JudgeCase{"SoundModeOne",
                  R"("config": {"appSetting": {"b_mode": "1"}})",
                  profileLog("./ini/42.ini", {kTemperature}),
                  {}},
        JudgeCase{
            "ModeZeroOnPurpose", R"("config": {"appSetting": {"b_mode": "0"}})", modeLog(0), {}},
        JudgeCase{"ModeAsNumber",
                  R"("config": {"appSetting": {"b_mode": 5}, "thresholdSetting": )"
                  R"({"t": {"ID": "T", "SignalName": "t", "UpValue": 30, "UpReconverValue": 28, )"
                  R"("UpAlarmLevel": 2}}})",
                  modeLog(5),
                  {}},
        JudgeCase{"ModeNotANumber",
                  R"("config": {"appSetting": {"b_mode": "abc"}})",
                  modeLog(0),
                  {"config.appSetting.b_mode \"abc\" is not a number: it is read as mode 0, which "
                   "loads nothing"}},
        JudgeCase{"AppSettingNotAnObject",
                  R"("config": {"appSetting": "1"})",
                  withoutMode(profileLog("./ini/42.ini", {kTemperature})),
                  {"config.appSetting is not an object, so b_mode is not read: the mode stays 1; "
                   "give \"1\", \"3\" or \"5\""}},
        JudgeCase{"ModeAnArray",
                  R"("config": {"appSetting": {"b_mode": ["1"]}})",
                  withoutMode(profileLog("./ini/42.ini", {kTemperature})),
                  {"config.appSetting.b_mode is not a text, so it is not read: the mode stays 1; "
                   "give \"1\", \"3\" or \"5\""}},
        JudgeCase{
            "SignalWithoutName",
            R"("config": {"appSetting": {"b_mode": "1"}})",
            profileLog("./ini/42.ini", {kTemperature, {"humidity", "AI0222230", "AI0222230"}}),
            {"signal humidity: \"AI0222230\" is both its id and its name (no \",NAME\" in "
             "the value)"}},
        JudgeCase{"EmptyAiSection",
                  R"("config": {"appSetting": {"b_mode": "1"}})",
                  profileLog("./ini/42.ini", {}),
                  {"./ini/42.ini loads no signal: its [AI] section is empty"}},
        JudgeCase{"StrangerInConfig",
                  R"("config": {"appSetting": {"b_mode": "1"}, "colour": "red"})",
                  profileLog("./ini/42.ini", {kTemperature}),
                  {"config.colour: unknown member (known: appSetting, thresholdSetting)"}},
        JudgeCase{"StrangeNames",
                  R"("config": {"appSetting": {"b_mode": "1", "b mode": "1"}}, )"
                  R"("aoSettings": {"AI 06": {"": true}})",
                  profileLog("./ini/42.ini", {kTemperature}),
                  {"config.appSetting.\"b mode\": unknown member (did you mean \"b_mode\"?)",
                   "aoSettings.\"AI 06\".\"\": unknown member (known: absEnable, absDelta, "
                   "percentEnable, percentDelta, periodEnable, periodMinutes, lastReportTime, "
                   "lastReportValue)"}},
        JudgeCase{
            "StrangersInTwoTemplates",
            R"("config": {"appSetting": {"b_mode": "1"}}, "aoSettings": {)"
            R"("A": {"absDelta": 1, "periodMinute": 5}, "B": {"percentEnabled": true}})",
            profileLog("./ini/42.ini", {kTemperature}),
            {"aoSettings.A.periodMinute: unknown member (did you mean \"periodMinutes\"?)",
             "aoSettings.B.percentEnabled: unknown member (did you mean \"percentEnable\"?)"}},
        JudgeCase{"MobileIdsFromAnArray",
                  R"("config": {"appSetting": {"b_mode": "3"}, "thresholdSetting": [{}]})",
                  modeLog(3),
                  {"config.thresholdSetting is not an object: no mobile alarm ids are loaded; "
                   "give {\"NAME\": {...}, ...}"}},
        JudgeCase{"EmptyThresholds",
                  R"("config": {"appSetting": {"b_mode": "5"}, "thresholdSetting": {}})",
                  modeLog(5),
                  {"config.thresholdSetting is empty: no thresholds are loaded; give {\"NAME\": "
                   "{...}, ...}"}},
        JudgeCase{"ModeWithTextAfterItsDigits",
                  R"("config": {"appSetting": {"b_mode": "1x"}})",
                  profileLog("./ini/42.ini", {kTemperature}),
                  {"config.appSetting.b_mode \"1x\" is read as mode 1: only its leading digits "
                   "count; give \"1\""}},
        JudgeCase{"ModeAsAFraction",
                  R"("config": {"appSetting": {"b_mode": 5.5}, "thresholdSetting": )"
                  R"({"t": {"ID": "T", "SignalName": "t", "UpValue": 30, "UpReconverValue": 28, )"
                  R"("UpAlarmLevel": 2}}})",
                  modeLog(5),
                  {"config.appSetting.b_mode \"5.5\" is read as mode 5: only its leading digits "
                   "count; give \"5\""}},
        JudgeCase{"NegativePeriod",
                  R"("config": {"appSetting": {"b_mode": "1"}}, )"
                  R"("aoSettings": {"AI0622201": {"periodEnable": true, "periodMinutes": -5}})",
                  profileLog("./ini/42.ini", {kTemperature}),
                  {"aoSettings.AI0622201.periodMinutes is -5: a report period is a number of "
                   "minutes, not negative"}},
        JudgeCase{"NoPeer",
                  R"("peer": "", "config": {"appSetting": {"b_mode": "0"}})",
                  modeLog(0),
                  {"no peer: the device polls nothing"}}),
    [](const testing::TestParamInfo<JudgeCase>& info) { return info.param.name; });

// Like JudgeCase, but the expected list is of warnings, and the test demands that there are no
// problems beside them.
struct TemplateCase {
    // Also the test's name, under the same rule as in JudgeCase.
    const char* name;
    std::string device;
    ConfigurationLog log;
    // Empty when each template is read by some signal.
    std::vector<std::string> warnings;
};

// Needed again for this type: the overload for JudgeCase does not fit it.
void PrintTo(const TemplateCase& c, std::ostream* out)
{
    *out << c.name;
}

// A suite of its own, since the parameter type of a GoogleTest fixture is fixed and the judging
// differs.
class UnusedTemplates : public testing::TestWithParam<TemplateCase> {};

// A template no signal reads changes nothing: a warning, not a problem.
TEST_P(UnusedTemplates, AreWarnedOfAndAreNoProblem)
{
    const TemplateCase& c = GetParam();
    const DeviceReport report = checkDevice(entryOf(c.device), c.log, Configured{});
    // Warnings are compared in full, so a template that is in use must not be named.
    EXPECT_EQ(report.warnings, c.warnings);
    // front() is safe on this line because GoogleTest evaluates the streamed message only after
    // the check has failed, when the list holds at least one problem.
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
}

// A template is matched by setting id, so the warning lists the ids the signals do read. With
// templates AI0622201 and AI0622231 and the one temperature signal, the second is named and the
// first is not. The id "AI02" is too short to yield a setting id, which leaves nothing to list and
// changes the wording. In mode 5 even the key that would fit in mode 1 goes unread.
INSTANTIATE_TEST_SUITE_P(
    Devices, UnusedTemplates,
    testing::Values(
        TemplateCase{"TheSignalsOwn",
                     R"("config": {"appSetting": {"b_mode": "1"}}, )"
                     R"("aoSettings": {"AI0622201": {"absEnable": true}})",
                     profileLog("./ini/42.ini", {kTemperature}),
                     {}},
        TemplateCase{"UnderAnotherKey",
                     R"("config": {"appSetting": {"b_mode": "1"}}, )"
                     R"("aoSettings": {"AI0622201": {}, "AI0622231": {"absEnable": true}})",
                     profileLog("./ini/42.ini", {kTemperature}),
                     {"aoSettings.AI0622231 is read by no signal: the signals read AI0622201"}},
        TemplateCase{"SignalWithoutSettingId",
                     R"("config": {"appSetting": {"b_mode": "1"}}, "aoSettings": {"X": {}})",
                     profileLog("./ini/42.ini", {{"short", "AI02", "Short id"}}),
                     {"aoSettings.X is read by no signal: no signal of the profile has a "
                      "setting id"}},
        TemplateCase{
            "ModeFive",
            R"("config": {"appSetting": {"b_mode": "5"}, "thresholdSetting": )"
            R"({"t": {"ID": "T", "SignalName": "t", "UpValue": 30, )"
            R"("UpReconverValue": 28, "UpAlarmLevel": 2}}}, "aoSettings": {"AI0622201": {}})",
            modeLog(5),
            {"aoSettings.AI0622201 is read by no signal: only mode 1 reads templates"}}),
    [](const testing::TestParamInfo<TemplateCase>& info) { return info.param.name; });

// The JSON report: every device with its facts, every problem and warning
// with its device's data id, the site file's own problems without one.
TEST(CheckReport, AsJsonForScripts)
{
    // Chosen to give exactly one problem, the "x" after the digit in b_mode, and one warning, the
    // template Y that no signal reads.
    const DeviceReport report = checkDevice(
        entryOf(R"("config": {"appSetting": {"b_mode": "1x"}}, "aoSettings": {"Y": {}})"),
        profileLog("./ini/42.ini", {kTemperature}), Configured{});
    Json::Value root;
    // The second argument carries the site file's own problems, which belong to no device report.
    std::istringstream text(reportJson({report}, {"site.json: devices[1].peers: unknown member"}));
    // Parsing the text back tests the content and leaves spacing and member order free. The check
    // must stop the test on failure, as the lines below index into the result.
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &root, nullptr));
    ASSERT_EQ(root["devices"].size(), 1u);
    EXPECT_EQ(root["devices"][0]["dataId"], 42);
    EXPECT_EQ(root["devices"][0]["peer"], "127.0.0.1:47808");
    EXPECT_EQ(root["devices"][0]["facts"][0], "mode 1: INI profile");
    // Inside a device "problems" is a count; the texts stand in the list of the same name at the
    // top level.
    EXPECT_EQ(root["devices"][0]["problems"], 1);
    // One from the site file, listed first, and one from the device.
    ASSERT_EQ(root["problems"].size(), 2u);
    // The missing member is how a script tells a problem of the file from one of a device.
    EXPECT_FALSE(root["problems"][0].isMember("dataId"));
    EXPECT_EQ(root["problems"][0]["text"], "site.json: devices[1].peers: unknown member");
    EXPECT_EQ(root["problems"][1]["dataId"], 42);
    EXPECT_EQ(root["problems"][1]["text"], report.problems.front());
    ASSERT_EQ(root["warnings"].size(), 1u);
    EXPECT_EQ(root["warnings"][0]["text"],
              "aoSettings.Y is read by no signal: the signals read AI0622201");
    // The summary is the last line, so the text from the last "checked" to the end is that line
    // alone. It also shows the singular forms, and the warnings counted apart from the problems.
    EXPECT_EQ(reportText({report}).substr(reportText({report}).rfind("checked")),
              "checked 1 device: 1 problem in 1 device; 1 warning\n");
}

// What the configuration calls said comes after what was found beside them;
// a profile is "not loaded" only when InitSetting threw; the report counts
// every problem of every device.
TEST(CheckReport, ListsFactsThenProblemsAndCountsThem)
{
    // One sound entry serves all three reports, so they differ just by the log and by what the
    // configuration calls said.
    const SiteEntry entry = entryOf(R"("config": {"appSetting": {"b_mode": "1"}})");
    const DeviceReport sound =
        checkDevice(entry, profileLog("./ini/42.ini", {kTemperature}), Configured{});
    // The flag is false because InitSetting did not throw: the profile is still listed as loaded,
    // and the message becomes a problem after the facts.
    const DeviceReport restoreFailed =
        checkDevice(entry, profileLog("./ini/42.ini", {kTemperature}),
                    Configured{false, {"cache of 2 bytes not taken (a record is 47 bytes)"}});
    // The flag is true and the log has no signals. Without the flag the same log would be judged
    // an empty [AI] section, as in the EmptyAiSection case; with it the profile is "not loaded"
    // and the thrown error is the one problem.
    const DeviceReport settingsThrew =
        checkDevice(entry, profileLog("./ini/42.ini", {}),
                    Configured{true, {"InitSetting failed: No such node (ALARM)"}});
    // Reports follow the order given, each with its heading, facts and problems. The line "no
    // problem found" takes the place of the problems for the first device, which the last line
    // leaves out of its count of devices.
    EXPECT_EQ(reportText({sound, restoreFailed, settingsThrew}),
              "device 42 (peer 127.0.0.1:47808)\n"
              "  mode 1: INI profile\n"
              "  profile ./ini/42.ini: 1 signal, 0 alarms\n"
              "  signal temperature = AI0222200,Room temperature\n"
              "  no problem found\n"
              "device 42 (peer 127.0.0.1:47808)\n"
              "  mode 1: INI profile\n"
              "  profile ./ini/42.ini: 1 signal, 0 alarms\n"
              "  signal temperature = AI0222200,Room temperature\n"
              "  PROBLEM: cache of 2 bytes not taken (a record is 47 bytes)\n"
              "device 42 (peer 127.0.0.1:47808)\n"
              "  mode 1: INI profile\n"
              "  profile ./ini/42.ini: not loaded (InitSetting failed)\n"
              "  PROBLEM: InitSetting failed: No such node (ALARM)\n"
              "checked 3 devices: 2 problems in 2 devices\n");
    // 0 + 1 + 1: problems are added up over the devices, and the facts do not count.
    EXPECT_EQ(problemCount({sound, restoreFailed, settingsThrew}), 2u);
    // With nothing wrong, the summary says so in words and gives no zero counts.
    EXPECT_EQ(reportText({sound}).substr(reportText({sound}).rfind("checked")),
              "checked 1 device: no problem found\n");
}

}  // namespace

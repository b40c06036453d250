// Reading back what the plug-in logged while a device was configured.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_log.h"

namespace {

TEST(ConfigurationLog, ReadsTheModeProfileSignalsAndAlarms)
{
    // The wanted lines stand among others that must be passed over, such as "AI 42" and "rvSize is
    // 0". They are recognised by their wording, not by their position.
    const ConfigurationLog log = readConfigurationLog(
        {"duzoriz::RefreshStatus", "InitSetting 42 b_mode_:1",
         "parse ini/yaml filename:./ini/42.ini", "alarmSignalIdMap_ over temp : AL0222201", "AI 42",
         "first:humidity second:AI0222230 name:Room humidity: relative",
         "first:temperature second:AI0222200 name:AI0222200", "rvSize is 0"},
        42);
    ASSERT_TRUE(log.mode.has_value());
    EXPECT_EQ(*log.mode, 1);
    ASSERT_TRUE(log.profile.has_value());
    EXPECT_EQ(*log.profile, "./ini/42.ini");
    ASSERT_EQ(log.signals.size(), 2u);
    EXPECT_EQ(log.signals[0].key, "humidity");
    EXPECT_EQ(log.signals[0].id, "AI0222230");
    // The name runs to the end of the line, so the colon inside it belongs to it.
    EXPECT_EQ(log.signals[0].name, "Room humidity: relative");
    EXPECT_EQ(log.signals[1].name, "AI0222200");
    ASSERT_EQ(log.alarms.size(), 1u);
    // An alarm's key may hold spaces: it ends at the " : " before the id.
    EXPECT_EQ(log.alarms[0].key, "over temp");
    EXPECT_EQ(log.alarms[0].id, "AL0222201");
    EXPECT_TRUE(log.mobileIds.empty() && log.missing.empty());
}

// The mode line names the device: another device's line, or a mode that is
// not a whole number, gives no mode. No profile line: none was searched.
TEST(ConfigurationLog, TakesOnlyThisDevicesWholeMode)
{
    struct Case {
        std::vector<std::string> lines;
        std::optional<int> mode;
    };
    // Devices 420 and 4 share leading digits with 42, so comparing only the start of the number
    // would take their mode. A negative mode is a whole number and is kept; "5x" is refused
    // entirely, not read as 5.
    const Case cases[] = {
        {{"InitSetting 42 b_mode_:-3"}, -3},           {{"InitSetting 42 b_mode_:0"}, 0},
        {{"InitSetting 420 b_mode_:5"}, std::nullopt}, {{"InitSetting 4 b_mode_:5"}, std::nullopt},
        {{"InitSetting 42 b_mode_:5x"}, std::nullopt}, {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const ConfigurationLog log = readConfigurationLog(c.lines, 42);
        EXPECT_EQ(log.mode, c.mode) << (c.lines.empty() ? "" : c.lines[0]);
        EXPECT_FALSE(log.profile.has_value());
    }
    // A profile line with nothing after the colon gives a profile that is present but empty: one
    // was searched for and not found. The cases above have no such line and so no profile.
    const ConfigurationLog none = readConfigurationLog(
        {"data_id:42 model:duzoriz b ini not found", "parse ini/yaml filename:"}, 42);
    ASSERT_TRUE(none.profile.has_value());
    EXPECT_EQ(*none.profile, "");
}

TEST(ConfigurationLog, ReadsMobileIdsAndTheirMissingFieldsByEntry)
{
    // A "here" line opens an entry, and the "is missing" lines after it belong to that entry.
    // Those for 1, 2 and text have nothing after them that counts, so they leave no trace.
    const ConfigurationLog log = readConfigurationLog(
        {"InitSetting 7 b_mode_:3", "here 1", "here 2", "here door:open", "7 ID is missing",
         "mobile:door:open:N1;;S1; level:0 value:0", "here smoke", "7 NMAlarmID is missing",
         "7 SignalNumber is missing", "mobile:smoke:;9;; level:2 value:1.5", "here text"},
        7);
    ASSERT_EQ(log.mobileIds.size(), 2u);
    // The key has a colon of its own; splitting at the first colon would give "door" and a wrong
    // id.
    EXPECT_EQ(log.mobileIds[0].key, "door:open");
    // The id ends before " level:" and keeps its empty parts and its last semicolon.
    EXPECT_EQ(log.mobileIds[0].id, "N1;;S1;");
    EXPECT_EQ(log.mobileIds[1].key, "smoke");
    EXPECT_EQ(log.mobileIds[1].id, ";9;;");
    ASSERT_EQ(log.missing.size(), 3u);
    // The line itself gives only the device and the field; the key comes from the "here" line
    // before it.
    EXPECT_EQ(log.missing[0].key, "door:open");
    EXPECT_EQ(log.missing[0].field, "ID");
    EXPECT_EQ(log.missing[1].key, "smoke");
    EXPECT_EQ(log.missing[1].field, "NMAlarmID");
    EXPECT_EQ(log.missing[2].field, "SignalNumber");
}

}  // namespace

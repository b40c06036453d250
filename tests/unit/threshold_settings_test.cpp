// The JSON threshold settings: the mode 3 mobile alarm ids and the mode 5
// four-level tables, loaded through the template's InitSetting.

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "profile/threshold_settings.h"
#include "support/host_fixture.h"
#include "support/test_device.h"

namespace {

using Lines = std::vector<std::string>;

class ThresholdSettingsTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        hostInit(device, 42, "");
    }

    // InitSetting in `mode` with `settings` as "thresholdSetting" (left out
    // when empty); the log then holds only what this call wrote.
    void apply(int mode, const std::string& settings)
    {
        // b_mode is written as a JSON text, so mode 5 starts as {"appSetting":{"b_mode":"5"} and
        // gets its closing brace last.
        std::string text = R"({"appSetting":{"b_mode":")" + std::to_string(mode) + "\"}";
        if (!settings.empty()) {
            text += R"(,"thresholdSetting":)" + settings;
        }
        text += "}";
        log.clear();
        sink->clear();
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(device.InitSetting(jsonOf(text)));
        ASSERT_EQ(sink->count("InitSetting"), 1u);
    }

    bool tablesEmpty() const
    {
        return device.upThresholdMap_.empty() && device.up2ThresholdMap_.empty() &&
               device.lowThresholdMap_.empty() && device.low2ThresholdMap_.empty();
    }

    // One complete entry per level for the signal T1, each level distinct.
    static std::string fourLevels()
    {
        // All the limits and alarm levels differ, so a level that read another level's member or
        // landed in the wrong table would show.
        return R"({"e":{"ID":"100","SignalName":"T1",
            "UpValue":40,"UpReconverValue":38,"UpAlarmLevel":1,
            "Up2Value":50,"Up2ReconverValue":48,"Up2AlarmLevel":2,
            "LowValue":10,"LowReconverValue":12,"LowAlarmLevel":3,
            "Low2Value":5,"Low2ReconverValue":7,"Low2AlarmLevel":4}})";
    }

    TestDevice device;
};

// A mode 5 load writes this one line and nothing about skipped entries, so comparing with it also
// proves that skips are silent.
const Lines kMode5Log{"InitSetting 42 b_mode_:5"};

// ---------------------------------------------------------------- mode 5

TEST_F(ThresholdSettingsTest, EntryWithOnlyTheUpLevelFillsOnlyTheUpTable)
{
    // The ID 100 gets the suffix 001 of the Up level. The entry holds the alarm id, the threshold,
    // the recover value, the raised flag and the alarm level in that order; a load leaves it not
    // raised.
    apply(
        5,
        R"({"x":{"ID":"100","SignalName":"T1","UpValue":40,"UpReconverValue":38,"UpAlarmLevel":2}})");
    EXPECT_EQ(device.upThresholdMap_,
              (ThresholdTable{{"T1", ThresholdEntry("100001", 40.0f, 38.0f, false, 2)}}));
    EXPECT_TRUE(device.up2ThresholdMap_.empty());
    EXPECT_TRUE(device.lowThresholdMap_.empty());
    EXPECT_TRUE(device.low2ThresholdMap_.empty());
    EXPECT_EQ(log.lines(), kMode5Log);
}

TEST_F(ThresholdSettingsTest, EachLevelReadsItsOwnMembersAndSuffix)
{
    apply(5, fourLevels());
    EXPECT_EQ(device.upThresholdMap_,
              (ThresholdTable{{"T1", ThresholdEntry("100001", 40, 38, false, 1)}}));
    EXPECT_EQ(device.up2ThresholdMap_,
              (ThresholdTable{{"T1", ThresholdEntry("100002", 50, 48, false, 2)}}));
    EXPECT_EQ(device.lowThresholdMap_,
              (ThresholdTable{{"T1", ThresholdEntry("100003", 10, 12, false, 3)}}));
    EXPECT_EQ(device.low2ThresholdMap_,
              (ThresholdTable{{"T1", ThresholdEntry("100004", 5, 7, false, 4)}}));
    EXPECT_EQ(log.lines(), kMode5Log);
}

// How one member of the Up level is given, and what the level becomes.
struct LevelMemberCase {
    const char* member;
    const char* json;
    // False when the level must be left out; the three numbers below then go unused.
    bool loaded;
    float threshold;
    float recover;
    int level;
};

TEST_F(ThresholdSettingsTest, LevelMemberForms)
{
    // A text is read as far as it forms a number: "12.5abc" gives 12.5, "3.7" gives alarm level 3
    // and "abc" gives 0. Alarm levels outside the range of int are clamped to INT_MAX or INT_MIN.
    // An empty text, null, an array or an object counts as no value and drops the level, whereas
    // "abc" still loads it.
    const LevelMemberCase cases[] = {
        {"UpValue", "\"40\"", true, 40.0f, 38.0f, 2},
        {"UpValue", "40.0", true, 40.0f, 38.0f, 2},
        {"UpValue", "0.1", true, 0.1f, 38.0f, 2},
        {"UpValue", "\"12.5abc\"", true, 12.5f, 38.0f, 2},
        {"UpValue", "\"abc\"", true, 0.0f, 38.0f, 2},
        {"UpValue", "\" -7.25\"", true, -7.25f, 38.0f, 2},
        {"UpReconverValue", "\"38\"", true, 40.0f, 38.0f, 2},
        {"UpAlarmLevel", "\"3.7\"", true, 40.0f, 38.0f, 3},
        {"UpAlarmLevel", "2.0", true, 40.0f, 38.0f, 2},
        {"UpAlarmLevel", "-3", true, 40.0f, 38.0f, -3},
        {"UpAlarmLevel", "\"x\"", true, 40.0f, 38.0f, 0},
        {"UpAlarmLevel", "\"99999999999\"", true, 40.0f, 38.0f, INT_MAX},
        {"UpAlarmLevel", "-99999999999", true, 40.0f, 38.0f, INT_MIN},
        {"UpValue", "\"\"", false, 0, 0, 0},
        {"UpReconverValue", "\"\"", false, 0, 0, 0},
        {"UpAlarmLevel", "\"\"", false, 0, 0, 0},
        {"UpReconverValue", "null", false, 0, 0, 0},
        {"UpValue", "[40]", false, 0, 0, 0},
        {"UpReconverValue", "{\"v\":38}", false, 0, 0, 0},
        {"UpAlarmLevel", "[]", false, 0, 0, 0},
    };
    for (const LevelMemberCase& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " = " + c.json);
        Json::Value entry = jsonOf(
            R"({"ID":"100","SignalName":"T1","UpValue":40,"UpReconverValue":38,"UpAlarmLevel":2})");
        // The array wrapper lets a bare value such as 40 or null be parsed without standing as the
        // document root.
        entry[c.member] = jsonOf(std::string("[") + c.json + "]")[0];
        Json::Value config = jsonOf(R"({"appSetting":{"b_mode":"5"}})");
        config["thresholdSetting"]["x"] = entry;
        ASSERT_TRUE(device.InitSetting(config));
        if (c.loaded) {
            EXPECT_EQ(device.upThresholdMap_,
                      (ThresholdTable{{"T1", ThresholdEntry("100001", c.threshold, c.recover, false,
                                                            c.level)}}));
        } else {
            // The device is reused, so an empty table here also shows that the level loaded by an
            // earlier case was dropped.
            EXPECT_TRUE(device.upThresholdMap_.empty());
        }
        EXPECT_TRUE(device.up2ThresholdMap_.empty());
        EXPECT_TRUE(device.lowThresholdMap_.empty());
        EXPECT_TRUE(device.low2ThresholdMap_.empty());
    }
}

TEST_F(ThresholdSettingsTest, MissingMemberLeavesOutOnlyItsLevel)
{
    // A level needs all three of its members; the other levels of the same entry do not depend on
    // it.
    for (const char* missing : {"UpValue", "UpReconverValue", "UpAlarmLevel"}) {
        SCOPED_TRACE(missing);
        Json::Value config =
            jsonOf(R"({"appSetting":{"b_mode":"5"},"thresholdSetting":)" + fourLevels() + "}");
        config["thresholdSetting"]["e"].removeMember(missing);
        ASSERT_TRUE(device.InitSetting(config));
        EXPECT_TRUE(device.upThresholdMap_.empty());
        EXPECT_EQ(device.up2ThresholdMap_.size(), 1u);
        EXPECT_EQ(device.lowThresholdMap_.size(), 1u);
        EXPECT_EQ(device.low2ThresholdMap_.size(), 1u);
    }
}

TEST_F(ThresholdSettingsTest, EntriesWithoutAUsableIdOrSignalNameAreSkippedSilently)
{
    const char* const skipped[] = {
        R"({"SignalName":"T1"})",
        R"({"ID":"","SignalName":"T1"})",
        R"({"ID":null,"SignalName":"T1"})",
        R"({"ID":["100"],"SignalName":"T1"})",
        R"({"ID":"100"})",
        R"({"ID":"100","SignalName":""})",
        R"({"ID":"100","SignalName":{"n":"T1"}})",
    };
    const std::string levels = R"("UpValue":40,"UpReconverValue":38,"UpAlarmLevel":2)";
    for (const char* entry : skipped) {
        SCOPED_TRACE(entry);
        std::string text = entry;
        // Puts the level members before the closing brace: {"ID":"100"} becomes
        // {"ID":"100","UpValue":40, and so on. The entry then fails only for its ID or SignalName,
        // not for lack of a level.
        text.insert(text.size() - 1, "," + levels);
        // A usable entry after the skipped one is still read.
        apply(5, R"({"a":)" + text + R"(,"b":{"ID":7,"SignalName":"T2",)" + levels + "}}");
        // The numeric ID 7 is taken as text, which gives 7001.
        EXPECT_EQ(device.upThresholdMap_,
                  (ThresholdTable{{"T2", ThresholdEntry("7001", 40, 38, false, 2)}}));
        EXPECT_EQ(log.lines(), kMode5Log);
    }
    for (const char* entry : {"5", "\"T1\"", "[1,2]", "null"}) {
        SCOPED_TRACE(entry);
        apply(5, std::string(R"({"a":)") + entry + "}");
        EXPECT_TRUE(tablesEmpty());
        EXPECT_EQ(log.lines(), kMode5Log);
    }
}

TEST_F(ThresholdSettingsTest, LaterEntryWithTheSameSignalNameDecidesEachLevelItDefines)
{
    // "b" sorts after "a" wherever it stands in the text. Its Up level is
    // complete and replaces a's; its Low level lacks the alarm level, so
    // a's Low level stays.
    apply(5, R"({
        "b":{"ID":"200","SignalName":"T1","UpValue":50,"UpReconverValue":48,"UpAlarmLevel":3,
             "LowValue":1,"LowReconverValue":2},
        "a":{"ID":"100","SignalName":"T1","UpValue":40,"UpReconverValue":38,"UpAlarmLevel":2,
             "LowValue":10,"LowReconverValue":12,"LowAlarmLevel":1}})");
    EXPECT_EQ(device.upThresholdMap_,
              (ThresholdTable{{"T1", ThresholdEntry("200001", 50, 48, false, 3)}}));
    // The two Low members that b does have change nothing: neither its 1 nor its 2 is mixed into
    // a's entry.
    EXPECT_EQ(device.lowThresholdMap_,
              (ThresholdTable{{"T1", ThresholdEntry("100003", 10, 12, false, 1)}}));
    EXPECT_TRUE(device.up2ThresholdMap_.empty());
    EXPECT_TRUE(device.low2ThresholdMap_.empty());
}

TEST_F(ThresholdSettingsTest, LaterModeFiveWithoutUsableSettingsEmptiesAllTables)
{
    const std::string entry =
        R"({"ID":"100","SignalName":"T1","UpValue":40,"UpReconverValue":38,"UpAlarmLevel":1})";
    // The empty string makes apply leave "thresholdSetting" out. The array holds a complete entry,
    // yet an array is not read as a set of entries; the last case is an object whose entry lacks a
    // SignalName.
    for (const std::string& settings :
         {std::string(), std::string("null"), "[" + entry + "]", std::string("\"text\""),
          std::string("12"), std::string("{}"), std::string(R"({"a":{"ID":"1"}})")}) {
        SCOPED_TRACE(settings);
        apply(5, fourLevels());
        ASSERT_FALSE(tablesEmpty());
        apply(5, settings);
        EXPECT_TRUE(tablesEmpty());
        EXPECT_EQ(log.lines(), kMode5Log);
    }
}

TEST_F(ThresholdSettingsTest, ReloadReplacesTheTablesAndClearsRaisedLevels)
{
    apply(5, fourLevels());
    // Stands for a level raised by an earlier round. The reload must lower it and also drop the
    // key Old, which the new settings do not contain; merging into the existing tables would leave
    // that key behind.
    std::get<kActive>(device.upThresholdMap_["T1"]) = true;
    device.lowThresholdMap_["Old"] = ThresholdEntry("9003", 1, 2, true, 1);
    apply(5, fourLevels());
    EXPECT_EQ(device.upThresholdMap_,
              (ThresholdTable{{"T1", ThresholdEntry("100001", 40, 38, false, 1)}}));
    EXPECT_EQ(device.lowThresholdMap_,
              (ThresholdTable{{"T1", ThresholdEntry("100003", 10, 12, false, 3)}}));
}

// ---------------------------------------------------------------- mode 3

TEST_F(ThresholdSettingsTest, ModeThreeWithAllFourMembers)
{
    // These two maps are not filled from the settings; their values for k show up in the log line,
    // as level:3 value:1.5.
    device.levelMap_["k"] = 3;
    device.valueMap_["k"] = 1.5f;
    apply(3, R"({"k":{"SignalName":"Temp","NMAlarmID":"A","ID":"B","SignalNumber":"C"}})");
    EXPECT_EQ(device.signalNameMap_, (std::map<std::string, std::string>{{"k", "Temp"}}));
    // Built from NMAlarmID, ID and SignalNumber in this order, with a semicolon after each, the
    // last one too.
    EXPECT_EQ(device.mobileAlarmIdMap_, (std::map<std::string, std::string>{{"k", "A;B;C;"}}));
    EXPECT_EQ(log.lines(), (Lines{"InitSetting 42 b_mode_:3", "here 1", "here 2", "here k",
                                  "mobile:k:A;B;C; level:3 value:1.5"}));
}

TEST_F(ThresholdSettingsTest, ModeThreeMissingMembersAreLoggedAndLeaveEmptyFields)
{
    // Null, an array and an object count as missing; numbers give their text.
    apply(3, R"({"k":{},
        "m":{"SignalName":["x"],"NMAlarmID":null,"ID":7,"SignalNumber":{"n":1}},
        "n":{"SignalName":"","NMAlarmID":"A","SignalNumber":2.5}})");
    // Only n gets a name: its empty text counts as present, while k has no SignalName and m has an
    // array. A missing SignalName, unlike the other three members, is not logged.
    EXPECT_EQ(device.signalNameMap_, (std::map<std::string, std::string>{{"n", ""}}));
    // A missing member leaves its place empty but keeps its semicolon, so the positions hold: m
    // has only the ID 7 and becomes ;7;;.
    EXPECT_EQ(device.mobileAlarmIdMap_,
              (std::map<std::string, std::string>{{"k", ";;;"}, {"m", ";7;;"}, {"n", "A;;2.5;"}}));
    EXPECT_EQ(log.lines(),
              (Lines{"InitSetting 42 b_mode_:3", "here 1", "here 2", "here k",
                     "42 NMAlarmID is missing", "42 ID is missing", "42 SignalNumber is missing",
                     "mobile:k:;;; level:0 value:0", "here m", "42 NMAlarmID is missing",
                     "42 SignalNumber is missing", "mobile:m:;7;; level:0 value:0", "here n",
                     "42 ID is missing", "mobile:n:A;;2.5; level:0 value:0"}));
}

TEST_F(ThresholdSettingsTest, ModeThreeAddsUnknownKeysToTheHostLevelAndValueMaps)
{
    device.levelMap_["other"] = 5;
    device.valueMap_["other"] = 2.25f;
    // The key new is in neither map beforehand; the load adds it to both with 0, as a std::map
    // lookup by operator[] does, and leaves the entries for other as they were.
    apply(3, R"({"new":{"NMAlarmID":"A","ID":"B","SignalNumber":"C"}})");
    EXPECT_EQ(device.levelMap_, (std::map<std::string, int>{{"new", 0}, {"other", 5}}));
    EXPECT_EQ(device.valueMap_, (std::map<std::string, float>{{"new", 0.0f}, {"other", 2.25f}}));
    EXPECT_EQ(log.lines().back(), "mobile:new:A;B;C; level:0 value:0");
}

TEST_F(ThresholdSettingsTest, ModeThreeRunTwiceKeepsTheKeysOfBothRunsAndTheTables)
{
    apply(5, fourLevels());
    // A copy, to show below that mode 3 leaves the mode 5 tables alone.
    const ThresholdTable up = device.upThresholdMap_;
    apply(3, R"({"a":{"SignalName":"First","NMAlarmID":"1","ID":"2","SignalNumber":"3"},
                 "b":{"SignalName":"Old","NMAlarmID":"x","ID":"y","SignalNumber":"z"}})");
    apply(3, R"({"b":{"SignalName":"New","NMAlarmID":"4","ID":"5","SignalNumber":"6"},
                 "c":{"NMAlarmID":"7","ID":"8","SignalNumber":"9"}})");
    // Mode 3 merges where mode 5 replaces: a survives from the first run, b takes the second run's
    // name and ids, and c, which has no SignalName, appears only among the ids.
    EXPECT_EQ(device.signalNameMap_,
              (std::map<std::string, std::string>{{"a", "First"}, {"b", "New"}}));
    EXPECT_EQ(device.mobileAlarmIdMap_, (std::map<std::string, std::string>{
                                            {"a", "1;2;3;"}, {"b", "4;5;6;"}, {"c", "7;8;9;"}}));
    EXPECT_EQ(device.upThresholdMap_, up);
    EXPECT_EQ(device.lowThresholdMap_.size(), 1u);
}

TEST_F(ThresholdSettingsTest, ModeThreeWithoutUsableEntries)
{
    struct Case {
        const char* settings;
        Lines lines;
    };
    // The log shows how far the load gets: "here 1" is written in each case, "here 2" only when
    // the setting is present and not null, then one line per member. In the array case the second
    // "here 1" and "here 2" are the indexes 1 and 2.
    const Case cases[] = {
        {"", {"here 1"}},
        {"null", {"here 1"}},
        {"\"text\"", {"here 1", "here 2"}},
        {"{}", {"here 1", "here 2"}},
        {R"({"a":5,"b":[1],"c":"x"})", {"here 1", "here 2", "here a", "here b", "here c"}},
        // Array elements have no names to be read by: only their indexes.
        {R"([{"SignalName":"T","NMAlarmID":"A","ID":"B","SignalNumber":"C"},3,"x"])",
         {"here 1", "here 2", "here 0", "here 1", "here 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        apply(3, c.settings);
        Lines expected{"InitSetting 42 b_mode_:3"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(log.lines(), expected);
        // An entry that is not an object adds no key to these four maps, whereas an empty object,
        // as in the test of missing members, still gets the ids ";;;".
        EXPECT_TRUE(device.signalNameMap_.empty());
        EXPECT_TRUE(device.mobileAlarmIdMap_.empty());
        EXPECT_TRUE(device.levelMap_.empty());
        EXPECT_TRUE(device.valueMap_.empty());
    }
}

// ---------------------------------------------------------------- helpers

TEST(MemberTextTest, TextOfEveryMemberForm)
{
    struct Case {
        const char* json;
        bool present;
        const char* text;
    };
    // Numbers and true come back as text. An empty text counts as present, unlike null, an array
    // or an object, though all of them leave an empty string; only the return value tells them
    // apart.
    const Case cases[] = {
        {"\"abc\"", true, "abc"}, {"\"\"", true, ""},     {"40", true, "40"},
        {"-3", true, "-3"},       {"40.5", true, "40.5"}, {"true", true, "true"},
        {"null", false, ""},      {"[\"a\"]", false, ""}, {"{\"a\":1}", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Filled beforehand to show that memberText overwrites its output even when it returns
        // false.
        std::string text = "stale";
        EXPECT_EQ(memberText(jsonOf(std::string("[") + c.json + "]")[0], text), c.present);
        EXPECT_EQ(text, c.text);
    }
}

}  // namespace

// Modes 3 and 5 for --check: what config.thresholdSetting gives, and each
// entry, level or field that the loaders pass over without a word.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <json/reader.h>

#include "threshold_check.h"

namespace {

// Wraps the text as the thresholdSetting member and parses it, so a case can give any JSON value
// there, also an array.
Json::Value configOf(const std::string& settings)
{
    Json::Value config;
    std::string errors;
    const std::string text = R"({"thresholdSetting": )" + settings + "}";
    // newCharReader hands over ownership of the reader, so it is held in a unique_ptr.
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a parse error the test goes on, already marked as failed.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &config, &errors)) << errors;
    return config;
}

// The facts say what is loaded and the problems what is lost. An entry may give both, and the
// order within each list counts.
struct ThresholdCase {
    const char* name;
    std::string settings;
    std::vector<std::string> facts;
    std::vector<std::string> problems;
};

// GoogleTest calls this to show a case by its name.
void PrintTo(const ThresholdCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModeFive : public testing::TestWithParam<ThresholdCase> {};

TEST_P(ModeFive, GivesTheCompleteLevelsAndNamesWhatIsLost)
{
    const ThresholdCase& c = GetParam();
    std::vector<std::string> facts;
    std::vector<std::string> problems;
    // Mode 5 is judged here with an empty log, so the facts and problems expected come from the
    // settings alone. Both lists are filled through references and start empty.
    checkThresholdSetting(configOf(c.settings), ConfigurationLog{}, 5, facts, problems);
    EXPECT_EQ(facts, c.facts);
    EXPECT_EQ(problems, c.problems);
}

// One complete Up level, to be pasted between other members: it has no comma at either end and no
// brace. It mixes numbers and numbers written as text, since both are accepted.
const char* const kUp = R"("UpValue": "30", "UpReconverValue": 28, "UpAlarmLevel": "2")";

INSTANTIATE_TEST_SUITE_P(
    Settings, ModeFive,
    testing::Values(
        ThresholdCase{"TwoLevels",
                      std::string(R"({"t": {"ID": "AL1", "SignalName": "temp", )") + kUp +
                          R"(, "Low2Value": -5, "Low2ReconverValue": 0, "Low2AlarmLevel": 1}})",
                      {"thresholds of temp (AL1): Up, Low2"},
                      {}},
        ThresholdCase{"LevelInPart",
                      std::string(R"({"t": {"ID": "AL1", "SignalName": "temp", )") + kUp +
                          R"(, "LowValue": 5, "LowReconverValue": ""}})",
                      {"thresholds of temp (AL1): Up"},
                      {"config.thresholdSetting.t: level Low is not loaded: LowReconverValue, "
                       "LowAlarmLevel are missing or empty"}},
        ThresholdCase{"MisspelledMember",
                      R"({"t": {"ID": "AL1", "SignalName": "temp", "UpValue": 30, )"
                      R"("UpRecoverValue": 28, "UpAlarmLevel": 2}})",
                      {"thresholds of temp (AL1): no level"},
                      {"config.thresholdSetting.t: level Up is not loaded: UpReconverValue is "
                       "missing or empty",
                       "config.thresholdSetting.t gives no complete level",
                       "config.thresholdSetting.t.UpRecoverValue: unknown member (did you mean "
                       "\"UpReconverValue\"?)"}},
        ThresholdCase{
            "SkippedEntries",
            std::string(R"({"a": 5, "b": {"ID": "", "SignalName": "x"}, )") +
                R"("c": {"ID": "AL3", "SignalName": ["x"]}})",
            {},
            {"config.thresholdSetting.a is skipped: it needs a non-empty ID and SignalName",
             "config.thresholdSetting.b is skipped: it needs a non-empty ID and SignalName",
             "config.thresholdSetting.c is skipped: it needs a non-empty ID and "
             "SignalName"}},
        ThresholdCase{"SameSignalTwice",
                      std::string(R"({"a": {"ID": "AL1", "SignalName": "temp", )") + kUp +
                          R"(}, "b": {"ID": "AL2", "SignalName": "temp", )" + kUp + "}}",
                      {"thresholds of temp (AL1): Up", "thresholds of temp (AL2): Up"},
                      {"config.thresholdSetting.b has the SignalName \"temp\" of "
                       "config.thresholdSetting.a: its levels replace those"}},
        ThresholdCase{"AnArray",
                      "[]",
                      {},
                      {"config.thresholdSetting is not an object: no thresholds are loaded; give "
                       "{\"NAME\": {...}, ...}"}}),
    [](const testing::TestParamInfo<ThresholdCase>& info) { return info.param.name; });

TEST(ModeThree, ListsTheMobileIdsAndNamesMissingFieldsAndStrangers)
{
    ConfigurationLog log;
    log.mobileIds = {{"door", "N1;;S1;"}};
    log.missing = {{"door", "ID"}};
    std::vector<std::string> facts;
    std::vector<std::string> problems;
    checkThresholdSetting(
        configOf(R"({"door": {"NMAlarmID": "N1", "SignalNumber": "S1", "Id": "7"}, "smoke": 1})"),
        log, 3, facts, problems);
    EXPECT_EQ(facts, std::vector<std::string>{"mobile alarm id door = N1;;S1;"});
    EXPECT_EQ(problems,
              (std::vector<std::string>{
                  "config.thresholdSetting.door.ID is missing: its part of the mobile alarm id "
                  "stays empty",
                  "config.thresholdSetting.door.Id: unknown member (did you mean \"ID\"?)",
                  "config.thresholdSetting.smoke is not an object: it is skipped"}));
}

}  // namespace

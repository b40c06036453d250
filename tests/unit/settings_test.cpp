// The settings entry: the mode from the configuration, the profile search
// of mode 1, reading the chosen file and the hand-over to the host base.

#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ini_parser.hpp>

#include "support/host_fixture.h"
#include "support/plugin.h"
#include "support/temp_work_dir.h"
#include "support/test_device.h"

namespace {

namespace fs = std::filesystem;

// Writes `text` to `name` below the working directory, making its directories.
void writeFile(const std::string& name, const std::string& text)
{
    const fs::path path(name);
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << name;
}

// An INI profile whose single entries name the file, so a test sees which
// file was read.
std::string profileNaming(const std::string& tag)
{
    return "[AI]\nsrc=" + tag + "-id," + tag + "\n[ALARM]\nfrom=" + tag + "\n";
}

// The state of TestDevice plus the settings lock, to see that it is let go.
class SettingsDevice : public TestDevice {
public:
    using TestDevice::Base::settingsMutex_;
};

bool lockFree(std::mutex& mutex)
{
    if (!mutex.try_lock()) {
        return false;
    }
    mutex.unlock();
    return true;
}

std::vector<std::string> namesOf(const std::vector<zozhost::Event>& events)
{
    std::vector<std::string> names;
    for (const auto& event : events) {
        names.push_back(event.name);
    }
    return names;
}

class SettingsTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        hostInit(device, 42, "");
    }

    void setInitSettingResult(bool result)
    {
        zozhost::ServiceResults results;
        results.initSetting = result;
        sink->setResults(results);
    }

    TempWorkDir workDir;
    SettingsDevice device;
};

const char* const kNotFound = "data_id:42 model:duzoriz b ini not found";
const char* const kNoName = "parse ini/yaml filename:";

// The mode text by the atoi rule; each mode then loads its own profile
// only. A profile file is present for mode 1 to find, and some cases carry
// one complete Up level for the mode 5 loader.
TEST_F(SettingsTest, ModeIsReadFromTheTextOfBModeByTheAtoiRule)
{
    writeFile("ini/42.ini", "[AI]\nt=ABCDEFGHIJ,Temp\n[ALARM]\na=1\n");
    const std::string upLevel = R"("thresholdSetting":{"e":{"ID":"100","SignalName":"T1",)"
                                R"("UpValue":40,"UpReconverValue":38,"UpAlarmLevel":2}})";
    const struct {
        const char* bMode;  // JSON text
        bool withUpLevel;
        int mode;
        std::vector<std::string> lines;
        std::size_t upEntries;
    } cases[] = {
        {R"("5")", true, 5, {"InitSetting 42 b_mode_:5"}, 1},
        {R"("3x")", false, 3, {"InitSetting 42 b_mode_:3", "here 1"}, 0},
        {R"(" 5")", false, 5, {"InitSetting 42 b_mode_:5"}, 0},
        {R"("\t\n+5")", true, 5, {"InitSetting 42 b_mode_:5"}, 1},
        {R"("abc")", true, 0, {"InitSetting 42 b_mode_:0"}, 0},
        {R"("")", false, 0, {"InitSetting 42 b_mode_:0"}, 0},
        {R"("- 5")", false, 0, {"InitSetting 42 b_mode_:0"}, 0},
        {R"("-7")", false, -7, {"InitSetting 42 b_mode_:-7"}, 0},
        {R"("2")", true, 2, {"InitSetting 42 b_mode_:2"}, 0},
        {R"("4")", false, 4, {"InitSetting 42 b_mode_:4"}, 0},
        {R"("99999999999")", false, INT_MAX, {"InitSetting 42 b_mode_:2147483647"}, 0},
        {R"("-99999999999")", false, INT_MIN, {"InitSetting 42 b_mode_:-2147483648"}, 0},
        {R"("-2147483648")", false, INT_MIN, {"InitSetting 42 b_mode_:-2147483648"}, 0},
        {"3", false, 3, {"InitSetting 42 b_mode_:3", "here 1"}, 0},
        {"2.9", false, 2, {"InitSetting 42 b_mode_:2"}, 0},
        {"true", false, 0, {"InitSetting 42 b_mode_:0"}, 0},
        {R"("1")",
         true,
         1,
         {"InitSetting 42 b_mode_:1", "parse ini/yaml filename:./ini/42.ini",
          "alarmSignalIdMap_ a : 1", "AI 42", "first:t second:ABCDEFGHIJ name:Temp"},
         0},
    };
    for (const auto& c : cases) {
        const std::string config = std::string(R"({"appSetting":{"b_mode":)") + c.bMode + "}" +
                                   (c.withUpLevel ? "," + upLevel : "") + "}";
        SCOPED_TRACE(config);
        sink->clear();
        log.clear();
        SettingsDevice fresh;
        hostInit(fresh, 42, "");
        EXPECT_TRUE(fresh.InitSetting(jsonOf(config)));
        EXPECT_EQ(fresh.b_mode_, c.mode);
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_EQ(namesOf(sink->events()), std::vector<std::string>{"InitSetting"});
        EXPECT_EQ(fresh.aiSignalMap_.size(), c.mode == 1 ? 1u : 0u);
        EXPECT_EQ(fresh.upThresholdMap_.size(), c.upEntries);
        EXPECT_EQ(fresh.data_.dataId, 42u);
    }
}

// Without a usable mode the mode stays what it was: a fresh device still
// searches for its profile, another keeps its mode; neither logs the mode.
TEST_F(SettingsTest, ConfigurationWithoutUsableModeKeepsTheMode)
{
    const char* const configs[] = {
        "{}",
        R"({"appSetting":null})",
        R"({"appSetting":"5"})",
        R"({"appSetting":[5]})",
        R"({"appSetting":5})",
        R"({"appSetting":{}})",
        R"({"appSetting":{"b_mode":null}})",
        R"({"appSetting":{"b_mode":["5"]}})",
        R"({"appSetting":{"b_mode":{"v":"5"}}})",
        R"({"b_mode":"5"})",
        R"({"appSetting":{"B_MODE":"5"}})",
    };
    for (const char* config : configs) {
        SCOPED_TRACE(config);
        log.clear();
        SettingsDevice fresh;
        hostInit(fresh, 42, "");
        EXPECT_NO_THROW(fresh.InitSetting(jsonOf(config)));
        EXPECT_EQ(fresh.b_mode_, 1);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{kNotFound, kNoName}));

        log.clear();
        fresh.b_mode_ = 4;
        EXPECT_NO_THROW(fresh.InitSetting(jsonOf(config)));
        EXPECT_EQ(fresh.b_mode_, 4);
        EXPECT_TRUE(log.lines().empty());
    }
}

// A configuration that is neither an object nor null has no members to look
// up: the JSON library's error leaves InitSetting before anything is read or
// handed over, with the data id already in the record. A null one reads as
// an empty object.
TEST_F(SettingsTest, ConfigurationThatIsNoObjectThrowsOutOfInitSetting)
{
    for (const char* config : {"[]", R"(["appSetting"])", R"("appSetting")", "5", "true"}) {
        SCOPED_TRACE(config);
        log.clear();
        sink->clear();
        SettingsDevice fresh;
        hostInit(fresh, 42, "");
        EXPECT_THROW(fresh.InitSetting(jsonOf(config)), Json::LogicError);
        EXPECT_EQ(fresh.data_.dataId, 42u);
        EXPECT_EQ(fresh.b_mode_, 1);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(sink->count("InitSetting"), 0u);
        EXPECT_TRUE(lockFree(fresh.settingsMutex_));
    }
    SettingsDevice fresh;
    hostInit(fresh, 42, "");
    EXPECT_TRUE(fresh.InitSetting(Json::Value()));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{kNotFound, kNoName}));
    EXPECT_EQ(sink->count("InitSetting"), 1u);
}

// The eight candidates in order: with all present the first is chosen;
// removing the chosen one each time walks through the rest. A ".yaml" file
// is chosen but not read (its text is no INI); a ".ini" file is read.
TEST_F(SettingsTest, ProfileCandidatesAreTriedInOrder)
{
    const std::vector<std::string> candidates = {
        "./ini/42.yaml",
        "./ini/42.ini",
        "./ini/duzoriz.yaml",
        "./ini/duzoriz.ini",
        "./ini/zavuva/42.yaml",
        "./ini/zavuva/42.ini",
        "./ini/zavuva/duzoriz.yaml",
        "./ini/zavuva/duzoriz.ini",
    };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const bool ini = i % 2 == 1;
        writeFile(candidates[i],
                  ini ? profileNaming("c" + std::to_string(i + 1)) : "yaml: profile\n");
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        SCOPED_TRACE(candidates[i]);
        log.clear();
        sink->clear();
        SettingsDevice fresh;
        hostInit(fresh, 42, "");
        ASSERT_NO_THROW(fresh.InitSetting(jsonOf("{}")));
        const std::string tag = "c" + std::to_string(i + 1);
        const bool ini = i % 2 == 1;
        std::vector<std::string> expected = {"parse ini/yaml filename:" + candidates[i]};
        if (ini) {
            expected.push_back("alarmSignalIdMap_ from : " + tag);
        }
        expected.push_back("AI 42");
        if (ini) {
            expected.push_back("first:src second:" + tag + "-id name:" + tag);
        }
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(fresh.aiSignalMap_.size(), ini ? 1u : 0u);
        EXPECT_EQ(fresh.alarmSignalIdMap_.size(), ini ? 1u : 0u);
        EXPECT_EQ(namesOf(sink->events()), std::vector<std::string>{"InitSetting"});
        fs::remove(candidates[i]);
    }
}

// Names that are not candidates are never chosen.
TEST_F(SettingsTest, NoCandidateLogsTwoLinesAndReturnsTheHostResult)
{
    writeFile("ini/42.txt", profileNaming("x"));
    writeFile("ini/42", profileNaming("x"));
    writeFile("ini/duzoriz.INI", profileNaming("x"));
    writeFile("ini/zavuva/042.ini", profileNaming("x"));
    writeFile("42.ini", profileNaming("x"));
    writeFile("zavuva/42.ini", profileNaming("x"));
    for (bool result : {false, true}) {
        SCOPED_TRACE(result);
        log.clear();
        sink->clear();
        setInitSettingResult(result);
        EXPECT_EQ(device.InitSetting(jsonOf(R"({"appSetting":{"b_mode":"1"}})")), result);
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{"InitSetting 42 b_mode_:1", kNotFound, kNoName}));
        const auto events = sink->events();
        ASSERT_EQ(namesOf(events), std::vector<std::string>{"InitSetting"});
        EXPECT_EQ(events[0].args["result"].asBool(), result);
        EXPECT_TRUE(device.aiSignalMap_.empty());
        EXPECT_TRUE(device.alarmSignalIdMap_.empty());
    }
}

// The data id is written as an unsigned number in the names and the lines.
TEST_F(SettingsTest, LargestDataIdIsWrittenUnsigned)
{
    SettingsDevice fresh;
    hostInit(fresh, 4294967295u, "");
    EXPECT_TRUE(fresh.InitSetting(jsonOf(R"({"appSetting":{"b_mode":"1"}})")));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "InitSetting 4294967295 b_mode_:1",
                               "data_id:4294967295 model:duzoriz b ini not found", kNoName}));
    log.clear();
    writeFile("ini/zavuva/4294967295.ini", profileNaming("big"));
    EXPECT_TRUE(fresh.InitSetting(jsonOf("{}")));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"parse ini/yaml filename:./ini/zavuva/4294967295.ini",
                                        "alarmSignalIdMap_ from : big", "AI 4294967295",
                                        "first:src second:big-id name:big"}));
    EXPECT_EQ(fresh.data_.dataId, 4294967295u);
}

// A candidate that exists but cannot be read (a directory of that name) is
// still chosen; its read error leaves InitSetting before the hand-over, and
// what was set before stays.
TEST_F(SettingsTest, UnreadableCandidateIsChosenAndItsErrorLeavesInitSetting)
{
    fs::create_directories("ini/42.ini");
    writeFile("ini/duzoriz.ini", profileNaming("later"));
    device.aiSignalMap_["old"] = {"OLDOLDOLD0", "Old"};
    device.b_mode_ = 4;
    try {
        device.InitSetting(jsonOf(R"({"appSetting":{"b_mode":"1"}})"));
        ADD_FAILURE() << "no exception";
    } catch (const boost::property_tree::ini_parser_error& e) {
        EXPECT_EQ(e.filename(), "./ini/42.ini");
    }
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"InitSetting 42 b_mode_:1",
                                                     "parse ini/yaml filename:./ini/42.ini"}));
    EXPECT_TRUE(sink->events().empty());
    EXPECT_EQ(device.b_mode_, 1);
    EXPECT_EQ(device.data_.dataId, 42u);
    EXPECT_EQ(device.aiSignalMap_.size(), 1u);
    EXPECT_TRUE(device.alarmSignalIdMap_.empty());
    EXPECT_TRUE(lockFree(device.settingsMutex_));
    EXPECT_TRUE(lockFree(device.dataMutex_));
}

// The reader's section errors leave InitSetting too, with the "AI" entries
// stored when only "ALARM" is missing, and no dump.
TEST_F(SettingsTest, ProfileWithoutItsSectionsFailsBeforeTheDump)
{
    const struct {
        const char* what;
        const char* text;
        const char* message;
        std::size_t aiEntries;
    } cases[] = {
        {"empty AI", "[AI]\n[ALARM]\na=1,x\n", "No such node (AI)", 0},
        {"no AI", "[ALARM]\na=1\n", "No such node (AI)", 0},
        {"no ALARM", "[AI]\nt=ABCDEFGHIJ,Temp\n[OTHER]\na=1\n", "No such node (ALARM)", 1},
        {"empty ALARM", "[ALARM]\n[AI]\nt=ABCDEFGHIJ,Temp\n", "No such node (ALARM)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        sink->clear();
        writeFile("ini/42.ini", c.text);
        SettingsDevice fresh;
        hostInit(fresh, 42, "");
        try {
            fresh.InitSetting(jsonOf("{}"));
            ADD_FAILURE() << "no exception";
        } catch (const boost::property_tree::ptree_bad_path& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(log.lines(), std::vector<std::string>{"parse ini/yaml filename:./ini/42.ini"});
        EXPECT_TRUE(sink->events().empty());
        EXPECT_EQ(fresh.aiSignalMap_.size(), c.aiEntries);
        EXPECT_TRUE(fresh.alarmSignalIdMap_.empty());
        EXPECT_TRUE(lockFree(fresh.settingsMutex_));
        EXPECT_TRUE(lockFree(fresh.dataMutex_));
    }
}

// A second load extends the maps: keys the new file does not name stay,
// and the dump shows them with the new ones. The mode stays 1 when the
// second configuration does not name it.
TEST_F(SettingsTest, SecondLoadKeepsEarlierKeys)
{
    writeFile("ini/42.ini", "[AI]\nb=BBBBBBBBB1,One\nc=CCCCCCCCC1,Old\n[ALARM]\nx=X1\ny=Y1\n");
    ASSERT_TRUE(device.InitSetting(jsonOf(R"({"appSetting":{"b_mode":"1"}})")));
    log.clear();
    writeFile("ini/42.ini", "[AI]\nc=CCCCCCCCC2,New\na=AAAAAAAAA2,Two\n[ALARM]\ny=Y2\n");
    ASSERT_TRUE(device.InitSetting(jsonOf("{}")));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"parse ini/yaml filename:./ini/42.ini",
                                                     "alarmSignalIdMap_ y : Y2", "AI 42",
                                                     "first:a second:AAAAAAAAA2 name:Two",
                                                     "first:b second:BBBBBBBBB1 name:One",
                                                     "first:c second:CCCCCCCCC2 name:New"}));
    EXPECT_EQ(device.alarmSignalIdMap_,
              (std::map<std::string, std::string>{{"x", "X1"}, {"y", "Y2"}}));
    EXPECT_EQ(sink->count("InitSetting"), 2u);
}

// The driver keeps the template's GenJsonData: with a loaded profile its
// rounds in mode 1 and mode 5 find no values and call no alarm service.
TEST_F(SettingsTest, DriverRoundsFindNoValuesToEvaluate)
{
    writeFile("ini/42.ini", "[AI]\nt=ABCDEFGHIJ,Temp\n[ALARM]\na=1\n");
    const char* const configs[] = {
        R"({"appSetting":{"b_mode":"1"}})",
        R"({"appSetting":{"b_mode":"5"},"thresholdSetting":{"e":{"ID":"100","SignalName":"t",
            "UpValue":-1000,"UpReconverValue":-1001,"UpAlarmLevel":1,
            "LowValue":1000,"LowReconverValue":1001,"LowAlarmLevel":2}}})",
    };
    Plugin plugin;
    for (const char* config : configs) {
        SCOPED_TRACE(config);
        sink->clear();
        auto driver = plugin.create();
        hostInit(
            *driver, 42, "",
            jsonOf(R"({"aoSettings":{"ABC6EFGH1J":{"periodEnable":true,"periodMinutes":0}}})"));
        ASSERT_TRUE(driver->InitSetting(jsonOf(config)));
        driver->RoundDone();
        EXPECT_EQ(namesOf(sink->events()),
                  (std::vector<std::string>{"InitSetting", "SendSP", "Reset",
                                            "DoBatchCheckThreshold", "SaveDeviceHistory"}));
    }
}

}  // namespace

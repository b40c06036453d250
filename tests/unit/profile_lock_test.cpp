// A settings entry against the rounds that evaluate its tables: the mode-5
// tables are replaced only under dataMutex_, which a round holds while it
// evaluates them, and the mode changes only once the tables of the new mode
// are in, so that a round evaluates the earlier mode with its tables or the
// new mode with its own. Each interleaving is made by the test: a lock held
// as a round holds it, or a round run at a log line of the settings entry.

#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "support/completes.h"
#include "support/host_fixture.h"
#include "support/records.h"
#include "support/temp_work_dir.h"
#include "support/test_device.h"

namespace {

using Names = std::vector<std::string>;

// Mode 5 with one Up level for T1 at `threshold`, alarm id prefix `id`.
Json::Value modeFive(const std::string& id, int threshold)
{
    return jsonOf(R"({"appSetting":{"b_mode":"5"},"thresholdSetting":{"e":{"ID":")" + id +
                  R"(","SignalName":"T1","UpValue":)" + std::to_string(threshold) +
                  R"(,"UpReconverValue":0,"UpAlarmLevel":2}}})");
}

Names namesOf(const std::vector<zozhost::Event>& events)
{
    Names names;
    for (const auto& event : events) {
        names.push_back(event.name);
    }
    return names;
}

class ProfileLockTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        hostInit(device, 42, "");
        // T1 for the mode-5 tables, s0 for the INI profile below.
        device.fillJson = [](Json::Value& json) {
            json["T1"] = 50;
            json["s0"] = 5;
        };
        std::filesystem::create_directories("ini");
        std::ofstream("ini/42.ini") << "[AI]\ns0=SIGNALID0,Zero\n[ALARM]\na=1\n";
    }

    // The events of one restore's round.
    Names restoredRound()
    {
        sink->clear();
        EXPECT_TRUE(device.LoadFromCache(restoredRecord()));
        return namesOf(sink->events());
    }

    TempWorkDir workDir;
    TestDevice device;
};

const Names kModeFiveRound{"SendSP", "Reset", "CheckThresholdBool", "DoBatchCheckThreshold",
                           "SaveDeviceHistory"};
const Names kModeOneRound{"SendSP", "Reset", "CheckThreshold", "DoBatchCheckThreshold",
                          "SaveDeviceHistory"};
const Names kPlainRound{"SendSP", "Reset", "DoBatchCheckThreshold", "SaveDeviceHistory"};

// While the test holds dataMutex_ as an evaluating round does, a settings
// entry that replaces the mode-5 tables waits: it neither returns nor
// switches the mode (a round would then evaluate mode 5 on the tables it had
// before). Once the lock is free, its tables are the ones evaluated.
TEST_F(ProfileLockTest, ThresholdTablesAreReplacedOnlyUnderTheDataLock)
{
    std::unique_lock<std::mutex> evaluating(device.dataMutex_);
    auto settings =
        std::async(std::launch::async, [&] { return device.InitSetting(modeFive("7", 30)); });
    EXPECT_EQ(settings.wait_for(kHeldBack), std::future_status::timeout)
        << "the settings entry replaced the tables while a round held dataMutex_";
    EXPECT_EQ(device.b_mode_, 1) << "the mode changed before its tables were in";
    evaluating.unlock();
    requireCompleted(settings.wait_for(kCompletes) == std::future_status::ready,
                     "the settings entry");
    EXPECT_TRUE(settings.get());

    EXPECT_EQ(restoredRound(), kModeFiveRound);
    EXPECT_EQ(sink->named("CheckThresholdBool").at(0).args["alarmId"].asString(), "7001");
}

// From mode 5 to another mode, a round run while the new mode's profile is
// being loaded (at a log line of its loader) still evaluates mode 5 with its
// tables; the round after the settings entry evaluates the new mode.
struct SwitchCase {
    const char* name;
    const char* config;
    const char* loadingLine;  // written by the new mode's loader before it loads
    Names roundAfter;
};

void PrintTo(const SwitchCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModeSwitch : public ProfileLockTest, public testing::WithParamInterface<SwitchCase> {};

TEST_P(ModeSwitch, RoundDuringTheLoadEvaluatesTheEarlierModeWithItsTables)
{
    const SwitchCase& c = GetParam();
    ASSERT_TRUE(device.InitSetting(modeFive("7", 30)));
    ASSERT_EQ(restoredRound(), kModeFiveRound);

    Names duringLoad;
    bool hooked = false;
    log.onNext(c.loadingLine, [&] {
        hooked = true;
        duringLoad = restoredRound();
    });
    ASSERT_TRUE(device.InitSetting(jsonOf(c.config)));
    ASSERT_TRUE(hooked) << "no line \"" << c.loadingLine << "\"";
    EXPECT_EQ(duringLoad, kModeFiveRound) << "a round saw the new mode before its profile";
    EXPECT_EQ(restoredRound(), c.roundAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ModeSwitch,
    testing::Values(SwitchCase{"ToTheIniProfile", R"({"appSetting":{"b_mode":"1"}})",
                               "parse ini/yaml filename:./ini/42.ini", kModeOneRound},
                    SwitchCase{"ToTheMobileAlarmIds",
                               R"({"appSetting":{"b_mode":"3"},"thresholdSetting":{}})", "here 1",
                               kPlainRound}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

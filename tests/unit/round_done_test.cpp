// Round completion: the fixed steps of every round, the mode 1 signal loop,
// the mode 5 tables, the batch check and where the data lock is held.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <json/value.h>

#include "duzoriz/setting_id.h"
#include "host/get_ttime.h"
#include "support/host_fixture.h"
#include "support/test_device.h"
#include "zozhost/hex.h"

namespace {

using namespace std::chrono_literals;

// A recording sink that also shows each event to the test as it arrives, on
// the thread that made the host call.
class ProbeSink : public zozhost::RecordingSink {
public:
    void onEvent(const zozhost::Event& event) override
    {
        if (onEach) {
            onEach(event);
        }
        RecordingSink::onEvent(event);
    }
    std::function<void(const zozhost::Event&)> onEach;
};

// Whether some other thread holds `mutex`; asked from a fresh thread, so the
// caller may be the holder.
bool heldElsewhere(std::mutex& mutex)
{
    return std::async(std::launch::async,
                      [&mutex] {
                          if (!mutex.try_lock()) {
                              return true;
                          }
                          mutex.unlock();
                          return false;
                      })
        .get();
}

std::vector<std::string> namesOf(const std::vector<zozhost::Event>& events)
{
    std::vector<std::string> names;
    for (const auto& event : events) {
        names.push_back(event.name);
    }
    return names;
}

std::string hexOf(const duzoriz_Data_t& record)
{
    return zozhost::toHex(reinterpret_cast<const unsigned char*>(&record), sizeof(record));
}

class RoundDoneTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        hostInit(device, 42, "");
        device.data_.dataId = 42;
    }

    void setBatchResult(bool result)
    {
        zozhost::ServiceResults results;
        results.batchCheck = result;
        sink->setResults(results);
    }

    TestDevice device;
};

TEST(SettingIdTest, ReplacesPositionsThreeAndEightOfIdsOfNineOrMore)
{
    const struct {
        const char* id;
        const char* expected;
    } cases[] = {
        {"ABCDEFGHIJ", "ABC6EFGH1J"},
        {"123456789", "123656781"},
        {"ABC6EFGH1J", "ABC6EFGH1J"},
        {"0000000000000", "0006000010000"},
        {"ABCDEFGH", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(duzoriz_config::settingId(c.id), c.expected) << c.id;
    }
}

// Whatever the mode, a round stamps, sends, resets, batch-checks and saves,
// in this order; only modes 1 and 5 ask the driver for values.
TEST_F(RoundDoneTest, EveryModeRunsTheFixedStepsInOrder)
{
    for (int mode : {1, 5, 3, 0, 2, 4, -1, 7}) {
        SCOPED_TRACE(mode);
        sink->clear();
        log.clear();
        device.genJsonDataCalls = 0;
        device.b_mode_ = mode;
        device.hasData_ = false;
        device.roundState_ = 0;
        for (int i = 0; i < 9; ++i) {
            device.data_.values[i] = 1.5f * static_cast<float>(i) + static_cast<float>(mode);
        }
        const auto before = boost::posix_time::second_clock::local_time();
        device.RoundDone();
        const auto after = boost::posix_time::second_clock::local_time();

        EXPECT_EQ(namesOf(sink->events()),
                  (std::vector<std::string>{"SendSP", "Reset", "DoBatchCheckThreshold",
                                            "SaveDeviceHistory"}));
        EXPECT_EQ(log.lines(), std::vector<std::string>{"rvSize is 0"});
        EXPECT_EQ(device.genJsonDataCalls, (mode == 1 || mode == 5) ? 1 : 0);
        EXPECT_TRUE(device.hasData_);
        EXPECT_EQ(device.roundState_, 1);
        EXPECT_LE(before, device.lastRoundTime_);
        EXPECT_LE(device.lastRoundTime_, after);

        const ttime_t stamp = get_ttime(device.lastRoundTime_);
        EXPECT_EQ(std::string(device.data_.timeStamp, device.data_.timeStamp + 7),
                  std::string(stamp.begin(), stamp.end()));
        EXPECT_EQ(device.data_.dataId, 42u);
        EXPECT_EQ(device.data_.values[8], 12.0f + static_cast<float>(mode));

        const auto events = sink->events();
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].args["type"].asInt(), 5156);
        EXPECT_EQ(events[0].args["length"].asUInt(), 47u);
        EXPECT_FALSE(events[0].args["flag"].asBool());
        EXPECT_EQ(events[0].args["data"].asString(), hexOf(device.data_));
        EXPECT_EQ(events[3].args["length"].asUInt(), 47u);
        EXPECT_EQ(events[3].args["data"].asString(), hexOf(device.data_));
    }
}

// Mode 3 and the modes without a profile never touch the data lock: a round
// completes while another thread holds it.
TEST_F(RoundDoneTest, ModesWithoutEvaluationNeverTakeTheDataLock)
{
    for (int mode : {3, 0, 2, 4, -1}) {
        SCOPED_TRACE(mode);
        sink->clear();
        device.b_mode_ = mode;
        device.dataMutex_.lock();
        auto round = std::async(std::launch::async, [this] { device.RoundDone(); });
        const bool finished = round.wait_for(10s) == std::future_status::ready;
        device.dataMutex_.unlock();
        round.get();
        EXPECT_TRUE(finished);
        EXPECT_EQ(sink->count("SaveDeviceHistory"), 1u);
    }
}

// Modes 1 and 5 ask for values without the lock and evaluate with it.
TEST_F(RoundDoneTest, EvaluationRunsUnderTheDataLockAndGenJsonDataOutsideIt)
{
    auto probe = std::make_shared<ProbeSink>();
    zozhost::setEventSink(probe);
    device.aiSignalMap_["t"] = {"ABCDEFGHIJ", "Temp"};
    device.upThresholdMap_["t"] = ThresholdEntry("A001", 40.0f, 38.0f, false, 1);
    std::vector<bool> lockedInGenJsonData;
    device.fillJson = [&](Json::Value& json) {
        lockedInGenJsonData.push_back(heldElsewhere(device.dataMutex_));
        json["t"] = 45.0;
    };
    std::vector<std::string> lockedCalls;
    probe->onEach = [&](const zozhost::Event& event) {
        if (heldElsewhere(device.dataMutex_)) {
            lockedCalls.push_back(event.name);
        }
    };
    for (int mode : {1, 5}) {
        device.b_mode_ = mode;
        device.RoundDone();
    }
    probe->onEach = nullptr;
    EXPECT_EQ(lockedInGenJsonData, (std::vector<bool>{false, false}));
    EXPECT_EQ(lockedCalls, (std::vector<std::string>{"CheckThreshold", "CheckThresholdBool"}));
    EXPECT_FALSE(heldElsewhere(device.dataMutex_));
}

TEST_F(RoundDoneTest, ModeOneWithAnEmptyProfileMakesNoSignalCalls)
{
    device.b_mode_ = 1;
    device.fillJson = [](Json::Value& json) { json["t"] = 3.0; };
    device.RoundDone();
    EXPECT_EQ(device.genJsonDataCalls, 1);
    EXPECT_EQ(namesOf(sink->events()),
              (std::vector<std::string>{"SendSP", "Reset", "DoBatchCheckThreshold",
                                        "SaveDeviceHistory"}));
    EXPECT_FALSE(heldElsewhere(device.dataMutex_));
}

// Each signal in ascending key order: the threshold check with the setting
// id and the name, then the analog report under the signal's own id, which
// finds its template under the setting id.
TEST_F(RoundDoneTest, ModeOneChecksEachSignalInKeyOrderWithItsSettingId)
{
    device.b_mode_ = 1;
    device.aiSignalMap_["b"] = {"ABCDEFGHIJ", "Temp"};
    device.aiSignalMap_["a"] = {"123456789", "Volt"};
    device.aiSignalMap_["C"] = {"XYZXYZXYZX", "Hum"};
    ZELVDevice::BAOSetting report;
    report.absEnable = true;
    report.absDelta = 0.5f;
    report.percentDelta = 0;
    report.periodMinutes = 0;
    report.lastReportTime = 0;
    report.lastReportValue = 0;
    device.baoSettingMap_["ABC6EFGH1J"] = report;
    device.fillJson = [](Json::Value& json) {
        json["C"] = 1.5;
        json["a"] = 2;
        json["b"] = 7.25;
    };
    device.RoundDone();

    const auto events = sink->events();
    ASSERT_EQ(namesOf(events),
              (std::vector<std::string>{"SendSP", "Reset", "CheckThreshold", "CheckThreshold",
                                        "CheckThreshold", "CheckAOReport", "DoBatchCheckThreshold",
                                        "SaveDeviceHistory"}));
    EXPECT_EQ(events[2].args, jsonOf(R"({"id":"XYZ6YZXY1X","name":"Hum","value":1.5,"flag":1})"));
    EXPECT_EQ(events[3].args, jsonOf(R"({"id":"123656781","name":"Volt","value":2.0,"flag":1})"));
    EXPECT_EQ(events[4].args, jsonOf(R"({"id":"ABC6EFGH1J","name":"Temp","value":7.25,"flag":1})"));
    EXPECT_EQ(events[5].args, jsonOf(R"({"id":"ABCDEFGHIJ","value":7.25})"));
    ASSERT_EQ(device.baoSettingMap_.count("ABCDEFGHIJ"), 1u);
    EXPECT_EQ(device.baoSettingMap_["ABCDEFGHIJ"].lastReportValue, 7.25f);
    EXPECT_EQ(device.baoSettingMap_["ABC6EFGH1J"].lastReportValue, 0.0f);
}

// A signal without a usable value, or with an id too short for a setting
// id, is passed over; the signals after it are still checked.
TEST_F(RoundDoneTest, ModeOneSkipsSignalsWithoutAUsableValueOrSettingId)
{
    const struct {
        const char* what;
        const char* id;
        const char* value;  // JSON text of member "k", or null for no member
        bool memberAfter;   // "k" is a member of jsonData_ after the round
    } cases[] = {
        {"missing member", "ABCDEFGHIJ", nullptr, true},
        {"null member", "ABCDEFGHIJ", "null", true},
        {"string", "ABCDEFGHIJ", R"("12")", true},
        {"array", "ABCDEFGHIJ", "[1]", true},
        {"object", "ABCDEFGHIJ", R"({"v":1})", true},
        {"boolean", "ABCDEFGHIJ", "true", true},
        {"eight-character id", "ABCDEFGH", "5", true},
        {"eight-character id, no member", "ABCDEFGH", nullptr, true},
        {"empty id", "", "5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink->clear();
        TestDevice subject;
        subject.b_mode_ = 1;
        subject.aiSignalMap_["k"] = {c.id, "Skipped"};
        subject.aiSignalMap_["z"] = {"ZZZZZZZZZZ", "Good"};
        const Json::Value value = c.value ? jsonOf(c.value) : Json::Value();
        const bool hasMember = c.value != nullptr;
        subject.fillJson = [&](Json::Value& json) {
            json["z"] = 1;
            if (hasMember) {
                json["k"] = value;
            }
        };
        EXPECT_NO_THROW(subject.RoundDone());

        const auto events = sink->events();
        ASSERT_EQ(namesOf(events),
                  (std::vector<std::string>{"SendSP", "Reset", "CheckThreshold",
                                            "DoBatchCheckThreshold", "SaveDeviceHistory"}));
        EXPECT_EQ(events[2].args["id"].asString(), "ZZZ6ZZZZ1Z");
        EXPECT_EQ(subject.jsonData_.isMember("k"), c.memberAfter);
        if (hasMember) {
            EXPECT_EQ(subject.jsonData_["k"], value);
        } else if (c.memberAfter) {
            EXPECT_TRUE(subject.jsonData_["k"].isNull());
        }
    }
}

// The four tables in the order Up, Up2, Low, Low2, the first two as upper
// levels: a high value raises only Up, a low one Low and Low2.
TEST_F(RoundDoneTest, ModeFiveEvaluatesTheFourTablesInOrder)
{
    const struct {
        double value;
        std::vector<bool> active;
    } cases[] = {
        {45.0, {true, false, false, false}},
        {3.0, {false, false, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        sink->clear();
        TestDevice subject;
        subject.b_mode_ = 5;
        subject.upThresholdMap_["t"] = ThresholdEntry("A001", 40.0f, 38.0f, false, 1);
        subject.up2ThresholdMap_["t"] = ThresholdEntry("A002", 50.0f, 48.0f, false, 2);
        subject.lowThresholdMap_["t"] = ThresholdEntry("A003", 10.0f, 12.0f, false, 3);
        subject.low2ThresholdMap_["t"] = ThresholdEntry("A004", 5.0f, 7.0f, false, 4);
        subject.fillJson = [&](Json::Value& json) { json["t"] = c.value; };
        subject.RoundDone();

        const auto checks = sink->named("CheckThresholdBool");
        ASSERT_EQ(checks.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(checks[i].args["level"].asInt(), i + 1);
            EXPECT_EQ(checks[i].args["alarmId"].asString(), "A00" + std::to_string(i + 1));
            EXPECT_EQ(checks[i].args["active"].asBool(), c.active[i]) << i;
        }
        EXPECT_EQ(namesOf(sink->events()).back(), "SaveDeviceHistory");
    }
}

// The flag is cleared at the start of each round and set only by a true
// batch result; the batch is logged, checked whole and emptied.
TEST_F(RoundDoneTest, BatchCheckFlagFollowsThisRoundsBatchResult)
{
    const struct {
        bool flagBefore;
        bool result;
        std::size_t batchSize;
    } cases[] = {
        {true, false, 0},
        {false, true, 2},
        {true, true, 1},
        {false, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.flagBefore) + " " + std::to_string(c.result));
        sink->clear();
        log.clear();
        setBatchResult(c.result);
        device.b_mode_ = 3;
        device.batchCheckFlag_ = c.flagBefore;
        device.thresholdBatch_.assign(c.batchSize, rule_value{"id", "name", "1", "rule"});
        device.RoundDone();

        EXPECT_EQ(device.batchCheckFlag_, c.result);
        EXPECT_TRUE(device.thresholdBatch_.empty());
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{"rvSize is " + std::to_string(c.batchSize)});
        const auto checks = sink->named("DoBatchCheckThreshold");
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].args["size"].asUInt64(), c.batchSize);
    }
}

// A restored record goes out with its own bytes but the round's stamp.
TEST_F(RoundDoneTest, RestoredRecordIsSentAndSavedWithAFreshStamp)
{
    std::string cache(47, '\xff');
    for (int i = 0; i < 40; ++i) {
        cache[i] = static_cast<char>(i);
    }
    ASSERT_TRUE(device.LoadFromCache(cache));
    const ttime_t stamp = get_ttime(device.lastRoundTime_);
    ASSERT_NE(std::string(stamp.begin(), stamp.end()), cache.substr(40));
    const std::string expected =
        zozhost::toHex(reinterpret_cast<const unsigned char*>(cache.data()), 40) +
        zozhost::toHex(stamp.data(), stamp.size());
    const auto sent = sink->named("SendSP");
    const auto saved = sink->named("SaveDeviceHistory");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(sent[0].args["data"].asString(), expected);
    EXPECT_EQ(saved[0].args["data"].asString(), expected);
}

// An exception out of the evaluation leaves the round: the lock is released
// and the steps after it do not run.
TEST_F(RoundDoneTest, ExceptionInTheEvaluationReleasesTheLockAndEndsTheRound)
{
    device.b_mode_ = 1;
    device.aiSignalMap_["t"] = {"ABCDEFGHIJ", "Temp"};
    device.thresholdBatch_.assign(1, rule_value{"id", "name", "1", "rule"});
    device.fillJson = [](Json::Value& json) { json = Json::Value(Json::arrayValue); };
    EXPECT_THROW(device.RoundDone(), Json::LogicError);
    EXPECT_FALSE(heldElsewhere(device.dataMutex_));
    EXPECT_EQ(namesOf(sink->events()), (std::vector<std::string>{"SendSP", "Reset"}));
    EXPECT_EQ(device.thresholdBatch_.size(), 1u);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace

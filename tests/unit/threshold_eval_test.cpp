// The four-level threshold evaluation of mode 5, run inside RoundDone with
// the round's values from GenJsonData.

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "alarm/threshold_step.h"
#include "support/host_fixture.h"
#include "support/test_device.h"

namespace {

using Names = std::vector<std::string>;

// What one CheckThresholdBool call carried.
struct Report {
    // round() and the expected lists fill a Report by position, so the field order must match
    // both.
    int level;
    std::string name;
    std::string alarmId;
    std::string valueText;
    std::string description;
    bool active;
};

// EXPECT_EQ on lists of reports compares through this. A field added to Report but not here could
// differ without failing a test.
bool operator==(const Report& a, const Report& b)
{
    return a.level == b.level && a.name == b.name && a.alarmId == b.alarmId &&
           a.valueText == b.valueText && a.description == b.description && a.active == b.active;
}

// GoogleTest prints a mismatch with this operator, which it finds because it stands in the same
// namespace as Report.
std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << "{" << r.level << ", " << r.name << ", " << r.alarmId << ", " << r.valueText
               << ", \"" << r.description << "\", " << r.active << "}";
}

// A value and what the one host call of its round carries.
struct Step {
    // JSON text, pasted unquoted after the signal name. It can differ from valueText: 29.9 is
    // reported as 29.8999996.
    const char* value;
    const char* valueText;
    const char* description;
    bool active;
};

class ThresholdEvalTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        hostInit(device, 42, "");
    }

    // Mode 5 with `settings` as "thresholdSetting".
    void load(const std::string& settings)
    {
        ASSERT_TRUE(device.InitSetting(
            jsonOf(R"({"appSetting":{"b_mode":"5"},"thresholdSetting":)" + settings + "}")));
        sink->clear();
    }

    // One round whose GenJsonData sets jsonData_ to `values`; the
    // CheckThresholdBool calls it made, in order.
    std::vector<Report> round(const std::string& values)
    {
        const Json::Value json = jsonOf(values);
        // The lambda stays in the device after this call returns, so it holds its own copy of
        // json. It replaces data as a whole, so no signal of an earlier round is left over.
        device.fillJson = [json](Json::Value& data) { data = json; };
        // Cleared just before the round and not after it, so eventNames() and sink->count() called
        // after round() see that round alone.
        sink->clear();
        device.RoundDone();
        std::vector<Report> reports;
        for (const zozhost::Event& e : sink->named("CheckThresholdBool")) {
            // Report leaves the flag out, so it is checked here for each call. ASSERT_EQ would not
            // compile in a function that returns a value.
            EXPECT_EQ(e.args["flag"].asUInt(), 1u);
            reports.push_back({e.args["level"].asInt(), e.args["name"].asString(),
                               e.args["alarmId"].asString(), e.args["valueText"].asString(),
                               e.args["description"].asString(), e.args["active"].asBool()});
        }
        return reports;
    }

    Names eventNames() const
    {
        Names names;
        for (const zozhost::Event& e : sink->events()) {
            names.push_back(e.name);
        }
        return names;
    }

    // One level of T1 only, with its alarm level 2 and id prefix 100.
    static std::string oneLevel(const std::string& level, const std::string& threshold,
                                const std::string& recover)
    {
        // "Up", "30" and "28" give UpValue 30, UpReconverValue 28 and UpAlarmLevel 2. The numbers
        // are pasted as text, so they must be valid JSON.
        return R"({"e":{"ID":"100","SignalName":"T1",")" + level + "Value\":" + threshold + ",\"" +
               level + "ReconverValue\":" + recover + ",\"" + level + "AlarmLevel\":2}}";
    }

    // Rounds with the values of `steps` for T1, whose one level has alarm
    // level 2 and the id `alarmId`.
    void expectSequence(const char* alarmId, const std::vector<Step>& steps)
    {
        // The device keeps its alarm state from step to step, so the order of the steps is part of
        // the case.
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string("value ") + s.value);
            // Comparing with a list of one also fails a round that makes no call or more than one.
            EXPECT_EQ(
                round(std::string(R"({"T1":)") + s.value + "}"),
                (std::vector<Report>{{2, "T1", alarmId, s.valueText, s.description, s.active}}));
        }
    }

    // GoogleTest builds a new fixture for each test, so no alarm state passes from one test to the
    // next.
    TestDevice device;
};

TEST_F(ThresholdEvalTest, RoundRunsTheEvaluationBetweenResetAndTheBatchCheck)
{
    load(R"({"e":{"ID":"100","SignalName":"T1","UpValue":30,"UpReconverValue":28,"UpAlarmLevel":2,
                  "LowValue":10,"LowReconverValue":12,"LowAlarmLevel":1}})");
    round(R"({"T1":20})");
    // 20 reaches neither 30 nor 10, yet both levels are reported: a level makes its call when
    // inactive too.
    EXPECT_EQ(eventNames(), (Names{"SendSP", "Reset", "CheckThresholdBool", "CheckThresholdBool",
                                   "DoBatchCheckThreshold", "SaveDeviceHistory"}));
    EXPECT_EQ(device.genJsonDataCalls, 1);
}

TEST_F(ThresholdEvalTest, EmptyTablesMakeNoHostCall)
{
    load("{}");
    EXPECT_TRUE(round(R"({"T1":50})").empty());
    EXPECT_EQ(eventNames(),
              (Names{"SendSP", "Reset", "DoBatchCheckThreshold", "SaveDeviceHistory"}));
    EXPECT_EQ(device.genJsonDataCalls, 1);
}

TEST_F(ThresholdEvalTest, UpperLevelRisesAtTheThresholdAndClearsAtTheRecoverValue)
{
    load(oneLevel("Up", "30", "28"));
    // 29 is below 30 and stays inactive; 30 raises, as the limit itself counts. The second 29
    // stays raised because it is still above 28, and 28 clears. 29.9 then does not raise again, as
    // only the threshold does that.
    expectSequence("100001", {{"29", "29", "", false},
                              {"30", "30", "当前值30高于阈值:30", true},
                              {"29", "29", "当前值29高于阈值:30", true},
                              {"28", "28", "", false},
                              {"29.9", "29.8999996", "", false}});
    EXPECT_FALSE(std::get<kActive>(device.upThresholdMap_.at("T1")));
}

TEST_F(ThresholdEvalTest, LowerLevelRisesAtTheThresholdAndClearsAtTheRecoverValue)
{
    load(oneLevel("Low", "10", "12"));
    // The mirror image: 10 raises, 11 stays raised because it is below the recover value 12, and
    // 12 clears. The lower level's id ends in 003 where the upper one's ends in 001.
    expectSequence("100003", {{"10.5", "10.5", "", false},
                              {"10", "10", "当前值10低于阈值:10", true},
                              {"11", "11", "当前值11低于阈值:10", true},
                              {"12", "12", "", false}});
}

TEST_F(ThresholdEvalTest, RecoverValueBeyondTheThresholdTogglesEveryRound)
{
    load(oneLevel("Up", "30", "32"));
    // 31 is at or above the threshold 30, so an inactive level rises; it is also at or below the
    // recover value 32, so an active one clears. The same value therefore flips the state each
    // round.
    expectSequence("100001", {{"31", "31", "当前值31高于阈值:30", true},
                              {"31", "31", "", false},
                              {"31", "31", "当前值31高于阈值:30", true},
                              {"31", "31", "", false}});
    // Each round must again make exactly one call, so this load has to replace the Up entry of the
    // first one. Here 9 is below 10 and raises, then is above 8 and clears.
    load(oneLevel("Low2", "10", "8"));
    expectSequence("100004", {{"9", "9", "当前值9低于阈值:10", true}, {"9", "9", "", false}});
}

TEST_F(ThresholdEvalTest, SignalWithoutANumericValueIsSkippedAndKeepsItsState)
{
    load(oneLevel("Up", "30", "28"));
    // Raises the level first, so that the loop can tell a skipped value from one that was
    // evaluated.
    ASSERT_EQ(round(R"({"T1":35})").size(), 1u);
    // The 20 in a string, array or object would clear the alarm if it were read as a number, being
    // below the recover value 28. The last two carry no T1 at all.
    for (const char* values : {R"({"T1":"20"})", R"({"T1":null})", R"({"T1":true})",
                               R"({"T1":[20]})", R"({"T1":{"v":20}})", R"({"T2":20})", "{}"}) {
        SCOPED_TRACE(values);
        EXPECT_TRUE(round(values).empty());
        EXPECT_TRUE(std::get<kActive>(device.upThresholdMap_.at("T1")));
        // The rest of the round still runs when the signal is skipped.
        EXPECT_EQ(sink->count("SaveDeviceHistory"), 1u);
    }
    // Still raised: 29 is above the recover value.
    EXPECT_EQ(round(R"({"T1":29})"),
              (std::vector<Report>{{2, "T1", "100001", "29", "当前值29高于阈值:30", true}}));
}

TEST_F(ThresholdEvalTest, ValueTextHasNineSignificantDigits)
{
    load(R"({"a":{"ID":"1","SignalName":"T1","LowValue":0.5,"LowReconverValue":1,"LowAlarmLevel":3},
             "b":{"ID":"2","SignalName":"T2","UpValue":0.1,"UpReconverValue":0,"UpAlarmLevel":4}})");
    // T2 comes first although T1 sorts before it: the upper table is evaluated before the lower
    // one. The threshold in the message is written as a float too, so 0.1 shows as 0.100000001
    // while 0.5 is exact.
    EXPECT_EQ(round(R"({"T1":0.1,"T2":0.2})"),
              (std::vector<Report>{
                  {4, "T2", "2001", "0.200000003", "当前值0.200000003高于阈值:0.100000001", true},
                  {3, "T1", "1003", "0.100000001", "当前值0.100000001低于阈值:0.5", true}}));
}

TEST_F(ThresholdEvalTest, SignalInEveryTableIsEvaluatedWithEachTablesOwnState)
{
    load(R"({"e":{"ID":"100","SignalName":"T1",
        "UpValue":30,"UpReconverValue":28,"UpAlarmLevel":1,
        "Up2Value":40,"Up2ReconverValue":38,"Up2AlarmLevel":2,
        "LowValue":10,"LowReconverValue":12,"LowAlarmLevel":3,
        "Low2Value":5,"Low2ReconverValue":7,"Low2AlarmLevel":4}})");
    // 35 lies between the two upper thresholds, so only the first level rises.
    EXPECT_EQ(round(R"({"T1":35})"),
              (std::vector<Report>{{1, "T1", "100001", "35", "当前值35高于阈值:30", true},
                                   {2, "T1", "100002", "35", "", false},
                                   {3, "T1", "100003", "35", "", false},
                                   {4, "T1", "100004", "35", "", false}}));
    // 4 is below the recover value 28 and clears the first level, and it passes both lower
    // thresholds, 10 and 5.
    EXPECT_EQ(round(R"({"T1":4})"),
              (std::vector<Report>{{1, "T1", "100001", "4", "", false},
                                   {2, "T1", "100002", "4", "", false},
                                   {3, "T1", "100003", "4", "当前值4低于阈值:10", true},
                                   {4, "T1", "100004", "4", "当前值4低于阈值:5", true}}));
    // 6 is above Low2's threshold 5 but has not reached its recover value 7, so that level stays
    // raised.
    EXPECT_EQ(round(R"({"T1":6})"),
              (std::vector<Report>{{1, "T1", "100001", "6", "", false},
                                   {2, "T1", "100002", "6", "", false},
                                   {3, "T1", "100003", "6", "当前值6低于阈值:10", true},
                                   {4, "T1", "100004", "6", "当前值6低于阈值:5", true}}));
}

TEST_F(ThresholdEvalTest, EntriesAreEvaluatedInSignalNameOrder)
{
    load(R"({"1":{"ID":"7","SignalName":"Zeta","UpValue":30,"UpReconverValue":28,"UpAlarmLevel":5},
             "2":{"ID":"8","SignalName":"Alpha","UpValue":30,"UpReconverValue":28,"UpAlarmLevel":6}})");
    // Alpha comes first although its entry stands second in the settings. Other is in no table and
    // gets no call.
    EXPECT_EQ(round(R"({"Zeta":31,"Alpha":1,"Other":99})"),
              (std::vector<Report>{{6, "Alpha", "8001", "1", "", false},
                                   {5, "Zeta", "7001", "31", "当前值31高于阈值:30", true}}));
}

// One hysteresis step, at and just beside each limit.
TEST(ThresholdStepTest, NextActive)
{
    // Every ordered comparison with NaN is false, so NaN neither raises nor clears and the state
    // stays as it was.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        bool upper;
        // The state before the step; next is the state expected after it.
        bool active;
        float value;
        bool next;
    };
    // Upper level: threshold 30, recover 28. Lower level: threshold 10, recover 12.
    const Case cases[] = {
        {true, false, 29.999998f, false},  {true, false, 30.0f, true},
        {true, false, 27.0f, false},       {true, true, 28.000002f, true},
        {true, true, 28.0f, false},        {true, true, 45.0f, true},
        {true, false, nan, false},         {true, true, nan, true},
        {false, false, 10.000001f, false}, {false, false, 10.0f, true},
        {false, false, 13.0f, false},      {false, true, 11.999999f, true},
        {false, true, 12.0f, false},       {false, true, -5.0f, true},
        {false, false, nan, false},        {false, true, nan, true},
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT_EQ, so the trace is what tells which of them failed.
        SCOPED_TRACE(testing::Message() << (c.upper ? "upper" : "lower") << " active " << c.active
                                        << " value " << c.value);
        EXPECT_EQ(nextActive(c.active, c.value, c.upper ? 30.0f : 10.0f, c.upper ? 28.0f : 12.0f,
                             c.upper),
                  c.next);
    }
}

TEST(ThresholdStepTest, ValueTextAndMessage)
{
    EXPECT_EQ(valueText(30.0f), "30");
    EXPECT_EQ(valueText(25.5f), "25.5");
    EXPECT_EQ(valueText(0.1f), "0.100000001");
    EXPECT_EQ(valueText(-3.0f), "-3");
    // Floats of this size are 8 apart, so 123456789 is stored as 123456792, and nine digits show
    // it in full.
    EXPECT_EQ(valueText(123456789.0f), "123456792");
    EXPECT_EQ(thresholdMessage(valueText(25.5f), 0.1f, true), "当前值25.5高于阈值:0.100000001");
    EXPECT_EQ(thresholdMessage(valueText(-3.0f), 30.0f, false), "当前值-3低于阈值:30");
}

// The value text is composed without printf; it must stay what the cast gives.
TEST(ThresholdStepTest, ValueTextIsWhatTheCastGivesForEveryKindOfFloat)
{
    using Limits = std::numeric_limits<float>;
    // With nine significant digits, general notation changes to an exponent below 1e-4 and from
    // 1e9 on, so values stand on both sides of each change. 16777217 is the first whole number a
    // float cannot hold.
    for (const float value :
         {0.0f, -0.0f, 1e-5f, 1e-4f, 123456.0f, 1234567.0f, 1e9f, 1e10f, 16777217.0f,
          Limits::denorm_min(), Limits::min(), Limits::max(), -Limits::max(), Limits::epsilon(),
          Limits::infinity(), -Limits::infinity(), Limits::quiet_NaN(), -Limits::quiet_NaN()}) {
        // Comparing texts instead of floats lets NaN match itself and can tell -0 from 0.
        EXPECT_EQ(valueText(value), boost::lexical_cast<std::string>(value)) << value;
    }
}

}  // namespace

// Analog report throttling: the three report rules and CheckAOReport with
// its per-signal copies of the template settings.

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "alarm/report_rules.h"
#include "support/host_fixture.h"
#include "support/test_device.h"

namespace {

using Setting = ZELVDevice::BAOSetting;

// A setting with every rule off, last reported 20 at time 0.
Setting baseSetting()
{
    Setting s;
    s.absEnable = false;
    // The limits are filled in although the rules are off, so a test only has to flip a flag: 19
    // to 21 for the absolute rule, 18 to 22 for the percentage, and second 300 for the period.
    s.absDelta = 1.0f;
    s.percentEnable = false;
    s.percentDelta = 10.0f;
    s.periodEnable = false;
    s.periodMinutes = 5.0f;
    s.lastReportTime = 0;
    s.lastReportValue = 20.0f;
    return s;
}

Setting absSetting(float last, float delta)
{
    Setting s = baseSetting();
    s.absEnable = true;
    s.lastReportValue = last;
    s.absDelta = delta;
    return s;
}

Setting percentSetting(float last, float delta)
{
    Setting s = baseSetting();
    s.percentEnable = true;
    s.lastReportValue = last;
    s.percentDelta = delta;
    return s;
}

Setting periodSetting(std::uint32_t lastTime, float minutes)
{
    Setting s = baseSetting();
    s.periodEnable = true;
    s.lastReportTime = lastTime;
    s.periodMinutes = minutes;
    return s;
}

// Floats are compared exactly because a copied setting must match bit for bit in value, not
// nearly. A field added to the setting has to be added here too, or losing it in a copy would go
// unnoticed.
bool sameSetting(const Setting& a, const Setting& b)
{
    return a.absEnable == b.absEnable && a.absDelta == b.absDelta &&
           a.percentEnable == b.percentEnable && a.percentDelta == b.percentDelta &&
           a.periodEnable == b.periodEnable && a.periodMinutes == b.periodMinutes &&
           a.lastReportTime == b.lastReportTime && a.lastReportValue == b.lastReportValue;
}

struct ValueCase {
    float value;
    bool fires;
};

// ---------------------------------------------------------------- rules

TEST(ReportRulesTest, AbsoluteRuleFiresBeyondTheDeltaOnly)
{
    // The limits 19 and 21 themselves stay quiet. -21 fires because the sign counts: it lies 41
    // away from 20, although the magnitudes differ by only 1.
    const Setting s = absSetting(20.0f, 1.0f);
    const ValueCase cases[] = {{20.0f, false}, {21.0f, false}, {21.5f, true},
                               {19.0f, false}, {18.9f, true},  {-21.0f, true}};
    for (const ValueCase& c : cases) {
        EXPECT_EQ(absRuleFires(s, c.value), c.fires) << c.value;
    }
}

// For a last value of 200 and 10 percent the bounds are 180 and 220, and both still belong to the
// quiet band. The other cases cover zero, a negative last value and the rounding of the bound.
TEST(ReportRulesTest, PercentRuleBounds)
{
    struct Case {
        float last;
        float delta;
        std::vector<ValueCase> values;
    };
    const Case cases[] = {
        {200.0f,
         10.0f,
         {{200, false}, {220, false}, {221, true}, {180, false}, {179, true}, {-200, true}}},
        // Both bounds are 0.
        {0.0f, 10.0f, {{0, false}, {0.001f, true}, {-0.001f, true}}},
        // A negative last value: the band is -220 to -180, not inverted.
        {-200.0f,
         10.0f,
         {{-200, false},
          {-180, false},
          {-220, false},
          {-179, true},
          {-221, true},
          {0, true},
          {200, true}}},
        // The product comes before the division: 1.11 x 110 / 100 is
        // 1.22099996 in single precision; the factor 1.1 first would give
        // the next float up, 1.22100008, as the bound.
        {1.11f, 10.0f, {{1.22099996f, false}, {1.22100008f, true}}},
    };
    for (const Case& c : cases) {
        const Setting s = percentSetting(c.last, c.delta);
        for (const ValueCase& v : c.values) {
            EXPECT_EQ(percentRuleFires(s, v.value), v.fires)
                << "last " << c.last << " value " << v.value;
        }
    }
}

// Five minutes end at t + 300, which is still quiet; t + 301 fires. Near t neighbouring floats are
// 128 apart, so a sum in single precision would make those two times equal. A clock that was set
// back, t - 1000, does not fire.
TEST(ReportRulesTest, PeriodRuleFiresOnceTheClockHasPassedTheEndOfThePeriod)
{
    struct Case {
        std::uint32_t lastTime;
        float minutes;
        // Wider than 32 bits, to hold the times past the end of the lastReportTime range.
        long long now;
        bool fires;
    };
    // Present-day times that single precision cannot tell apart.
    const std::uint32_t t = 1700000001u;
    // Only 295 below the 32-bit maximum: adding 600 seconds in 32 bits would wrap to 304 and make
    // the period seem long over.
    const std::uint32_t nearMax = 4294967000u;
    const Case cases[] = {
        {t, 5.0f, t + 299LL, false},
        {t, 5.0f, t + 300LL, false},
        {t, 5.0f, t + 301LL, true},
        {t, 0.5f, t + 30LL, false},
        {t, 0.5f, t + 31LL, true},
        {t, 0.0f, t, false},
        {t, 0.0f, t + 1LL, true},
        {t, 5.0f, t - 1000LL, false},
        // The end of the period lies beyond the range of lastReportTime.
        {nearMax, 10.0f, nearMax + 600LL, false},
        {nearMax, 10.0f, nearMax + 601LL, true},
    };
    for (const Case& c : cases) {
        // A 32-bit time_t (32-bit ARM) ends in 2038: later times cannot occur there.
        if (c.now > std::numeric_limits<std::time_t>::max()) {
            continue;
        }
        EXPECT_EQ(
            periodRuleFires(periodSetting(c.lastTime, c.minutes), static_cast<std::time_t>(c.now)),
            c.fires)
            << "last " << c.lastTime << " minutes " << c.minutes << " now " << c.now;
    }
}

TEST(ReportRulesTest, OnlyEnabledRulesCountAndEachEnabledRuleIsTested)
{
    const std::time_t late = 1000000;  // far past the end of any period below
    Setting all = baseSetting();
    // 30 is beyond the absolute and the percentage bands of 20.
    EXPECT_FALSE(reportDue(all, 30.0f, late));

    Setting s = all;
    s.absEnable = true;
    EXPECT_TRUE(reportDue(s, 30.0f, late));
    // Half a unit from 20 is inside the absolute band, and the late clock does not matter while
    // the period rule is off.
    EXPECT_FALSE(reportDue(s, 20.5f, late));

    s = all;
    s.percentEnable = true;
    EXPECT_TRUE(reportDue(s, 30.0f, late));
    EXPECT_FALSE(reportDue(s, 21.0f, late));

    s = all;
    s.periodEnable = true;
    // The value equals the last one, so only the clock can cause this report.
    EXPECT_TRUE(reportDue(s, 20.0f, late));
    // Second 300 is the end of the period but not past it; 30 would break both bands, but those
    // rules are off.
    EXPECT_FALSE(reportDue(s, 30.0f, 300));

    // A later rule still fires when an earlier one does not.
    s.absEnable = true;
    // `s` still has the period rule on from the step above, so all three rules are enabled now.
    // The value 20 breaks neither band, which leaves the decision to the clock.
    s.percentEnable = true;
    EXPECT_TRUE(reportDue(s, 20.0f, late));
    EXPECT_FALSE(reportDue(s, 20.0f, 300));
}

// ---------------------------------------------------------------- CheckAOReport

class AoReportTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        hostInit(device, 42, "");
    }

    using Reports = std::vector<std::pair<std::string, float>>;

    // The CheckAOReport events so far as (id, value).
    Reports reports() const
    {
        // Keeps the order in which the sink recorded the events and skips other event names, so a
        // test can compare the whole list, including that nothing more was reported.
        Reports result;
        for (const zozhost::Event& e : sink->named("CheckAOReport")) {
            result.emplace_back(e.args["id"].asString(), e.args["value"].asFloat());
        }
        return result;
    }

    // googletest builds a new fixture object for each test, and with it a new device.
    TestDevice device;
};

TEST_F(AoReportTest, SignalWithoutSettingOrTemplateIsNeverReported)
{
    // A setting under an unrelated id must not be picked up; with it, 500 would be reported.
    device.baoSettingMap_["other"] = absSetting(20.0f, 1.0f);
    for (float value : {20.0f, 500.0f}) {
        EXPECT_FALSE(device.CheckAOReport("tpl", "sig", value));
    }
    // The size shows that looking up the two missing ids has not added entries.
    EXPECT_EQ(device.baoSettingMap_.size(), 1u);
    EXPECT_TRUE(sink->events().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AoReportTest, FirstUseCopiesTheWholeTemplate)
{
    // The limits and last values differ from those of baseSetting, so a field left out of the copy
    // shows. None of the rules may fire at 22, since a report would change the copy: the bands are
    // 18.5 to 23.5 and 14.7 to 27.3.
    Setting tpl = baseSetting();
    tpl.absEnable = true;
    tpl.absDelta = 2.5f;
    tpl.percentEnable = true;
    tpl.percentDelta = 30.0f;
    tpl.periodEnable = true;
    // A million minutes from now is almost two years, so the period cannot end during the test.
    tpl.periodMinutes = 1.0e6f;
    tpl.lastReportTime = static_cast<std::uint32_t>(std::time(nullptr));
    tpl.lastReportValue = 21.0f;
    device.baoSettingMap_["tpl"] = tpl;

    EXPECT_FALSE(device.CheckAOReport("tpl", "sig", 22.0f));
    // Counted first, because operator[] on the next line would create a missing entry and hide its
    // absence.
    ASSERT_EQ(device.baoSettingMap_.count("sig"), 1u);
    EXPECT_TRUE(sameSetting(device.baoSettingMap_["sig"], tpl));
    EXPECT_TRUE(sameSetting(device.baoSettingMap_["tpl"], tpl));
    EXPECT_TRUE(sink->events().empty());
}

TEST_F(AoReportTest, ReportRecordsTheValueAndTimeAndCallsTheHostWithTheSignalId)
{
    const Setting tpl = absSetting(20.0f, 1.0f);
    device.baoSettingMap_["tpl"] = tpl;

    // The clock is read on both sides of the call, so the recorded time can be bounded without
    // knowing the exact second.
    const std::time_t before = std::time(nullptr);
    EXPECT_TRUE(device.CheckAOReport("tpl", "sig", 21.5f));
    const std::time_t after = std::time(nullptr);
    const Setting& own = device.baoSettingMap_["sig"];
    EXPECT_EQ(own.lastReportValue, 21.5f);
    EXPECT_GE(own.lastReportTime, static_cast<std::uint32_t>(before));
    EXPECT_LE(own.lastReportTime, static_cast<std::uint32_t>(after));
    EXPECT_TRUE(sameSetting(device.baoSettingMap_["tpl"], tpl));

    // The change is now measured from 21.5, not from the template's 20 or
    // from the last call's value.
    EXPECT_FALSE(device.CheckAOReport("tpl", "sig", 22.4f));
    // 0.9 from the reported 21.5, just like 22.4 on the other side, so both stay quiet. Measured
    // from the template's 20, 22.4 would have fired.
    EXPECT_FALSE(device.CheckAOReport("tpl", "sig", 20.6f));
    // 1.1 from 21.5, but only 0.4 from the template's 20 and 0.2 from the previous call's 20.6. It
    // fires only if the last reported value is the base.
    EXPECT_TRUE(device.CheckAOReport("tpl", "sig", 20.4f));
    EXPECT_EQ(reports(), (Reports{{"sig", 21.5f}, {"sig", 20.4f}}));
    EXPECT_EQ(device.baoSettingMap_["sig"].lastReportValue, 20.4f);
}

TEST_F(AoReportTest, AllRulesDisabledNeverReportsNorUpdates)
{
    Setting tpl = baseSetting();
    // With a length of 0 and a last report at time 0, the period rule would fire at once if its
    // flag were ignored.
    tpl.periodMinutes = 0.0f;
    device.baoSettingMap_["tpl"] = tpl;
    for (float value : {20.0f, 1000.0f, -1000.0f, 0.0f}) {
        EXPECT_FALSE(device.CheckAOReport("tpl", "sig", value)) << value;
    }
    EXPECT_TRUE(sameSetting(device.baoSettingMap_["sig"], tpl));
    EXPECT_TRUE(sink->events().empty());
}

TEST_F(AoReportTest, PeriodReportRestartsThePeriod)
{
    // Last reported at time 0: the hour has long passed.
    device.baoSettingMap_["tpl"] = periodSetting(0, 60.0f);
    const std::time_t before = std::time(nullptr);
    EXPECT_TRUE(device.CheckAOReport("tpl", "sig", 20.0f));
    EXPECT_GE(device.baoSettingMap_["sig"].lastReportTime, static_cast<std::uint32_t>(before));
    // The first report moved the start of the period to the present, so the same value a moment
    // later is not due for another hour.
    EXPECT_FALSE(device.CheckAOReport("tpl", "sig", 20.0f));
    EXPECT_EQ(reports(), (Reports{{"sig", 20.0f}}));
}

TEST_F(AoReportTest, PeriodNotYetOverDoesNotReport)
{
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    device.baoSettingMap_["tpl"] = periodSetting(now, 60.0f);
    EXPECT_FALSE(device.CheckAOReport("tpl", "sig", 20.0f));
    // A value change reported by another rule restarts the period as well.
    Setting s = periodSetting(now - 3000, 60.0f);
    // This signal is 3000 seconds into its 3600, so the period rule is not due yet and only the
    // jump from 20 to 30 can fire. Its own entry is already in the map, so the template is not
    // used for it.
    s.absEnable = true;
    device.baoSettingMap_["sig2"] = s;
    EXPECT_TRUE(device.CheckAOReport("tpl", "sig2", 30.0f));
    EXPECT_GE(device.baoSettingMap_["sig2"].lastReportTime, now);
    EXPECT_EQ(reports(), (Reports{{"sig2", 30.0f}}));
}

TEST_F(AoReportTest, SignalsSharingATemplateKeepTheirOwnLastReport)
{
    device.baoSettingMap_["tpl"] = absSetting(20.0f, 1.0f);
    EXPECT_TRUE(device.CheckAOReport("tpl", "a", 25.0f));
    // 0.5 from the template's 20. If both signals shared one last value, now 25, this would be
    // reported.
    EXPECT_FALSE(device.CheckAOReport("tpl", "b", 20.5f));
    EXPECT_EQ(device.baoSettingMap_["a"].lastReportValue, 25.0f);
    EXPECT_EQ(device.baoSettingMap_["b"].lastReportValue, 20.0f);
    EXPECT_TRUE(device.CheckAOReport("tpl", "b", 25.0f));
    // `a` is measured from its own 25, so 0.5 stays quiet.
    EXPECT_FALSE(device.CheckAOReport("tpl", "a", 25.5f));
    EXPECT_EQ(reports(), (Reports{{"a", 25.0f}, {"b", 25.0f}}));
    EXPECT_EQ(device.baoSettingMap_["tpl"].lastReportValue, 20.0f);
}

TEST_F(AoReportTest, OwnSettingOutlivesChangesOfItsTemplate)
{
    device.baoSettingMap_["tpl"] = absSetting(20.0f, 1.0f);
    // Makes the signal's copy with a delta of 1, without a report. The template then gets a delta
    // of 100, so the report at 22 can only come from the older copy.
    EXPECT_FALSE(device.CheckAOReport("tpl", "sig", 20.0f));
    device.baoSettingMap_["tpl"] = absSetting(20.0f, 100.0f);
    EXPECT_TRUE(device.CheckAOReport("tpl", "sig", 22.0f));
    // A signal with its own setting needs no template at all.
    device.baoSettingMap_.erase("tpl");
    EXPECT_TRUE(device.CheckAOReport("tpl", "sig", 24.0f));
    EXPECT_EQ(reports(), (Reports{{"sig", 22.0f}, {"sig", 24.0f}}));
}

TEST_F(AoReportTest, NegativeLastValueReportsOnlyOutsideItsBand)
{
    // Ten percent around -200 is -220 to -180, so -190 and -210 are quiet and -230 is outside.
    device.baoSettingMap_["tpl"] = percentSetting(-200.0f, 10.0f);
    EXPECT_FALSE(device.CheckAOReport("tpl", "sig", -190.0f));
    EXPECT_FALSE(device.CheckAOReport("tpl", "sig", -210.0f));
    EXPECT_TRUE(device.CheckAOReport("tpl", "sig", -230.0f));
    EXPECT_EQ(reports(), (Reports{{"sig", -230.0f}}));
}

// Mode 1 rounds: the host's threshold check and then the report rule, per
// profile signal with a value, under the signal's setting id.
TEST_F(AoReportTest, ModeOneRoundsReportThroughTheTemplateOfTheSettingId)
{
    device.aiSignalMap_["ai1"] = {"012345678", "Temperature"};
    device.aiSignalMap_["ai2"] = {"112345678", "Humidity"};
    // Only the setting id of the first signal has a template. The second has none, so its value 60
    // gets a threshold check in each round but no report.
    device.baoSettingMap_["012645671"] = absSetting(20.0f, 1.0f);
    Json::Value values = jsonOf(R"({"ai1":25,"ai2":60})");
    // Captured by reference, so the change to `values` between the rounds reaches the second one.
    device.fillJson = [&values](Json::Value& data) { data = values; };

    device.RoundDone();
    // 0.5 from the 25 reported in the first round, inside the delta of 1, so this round adds no
    // report.
    values["ai1"] = 25.5;
    device.RoundDone();

    std::vector<std::string> names;
    for (const zozhost::Event& e : sink->events()) {
        names.push_back(e.name);
    }
    // The first round gives seven events, with the report right after the first signal's threshold
    // check; the second gives the same sequence without the report, six events.
    EXPECT_EQ(names, (std::vector<std::string>{"SendSP", "Reset", "CheckThreshold", "CheckAOReport",
                                               "CheckThreshold", "DoBatchCheckThreshold",
                                               "SaveDeviceHistory", "SendSP", "Reset",
                                               "CheckThreshold", "CheckThreshold",
                                               "DoBatchCheckThreshold", "SaveDeviceHistory"}));
    EXPECT_EQ(reports(), (Reports{{"012345678", 25.0f}}));
    const auto checks = sink->named("CheckThreshold");
    // Two signals in two rounds. A fatal check, because the indexing below needs the entries.
    ASSERT_EQ(checks.size(), 4u);
    EXPECT_EQ(checks[0].args["id"].asString(), "012645671");
    EXPECT_EQ(checks[1].args["id"].asString(), "112645671");
    // The copy is stored under the signal's id, not under the setting id that the threshold checks
    // carry.
    EXPECT_EQ(device.baoSettingMap_.count("012345678"), 1u);
    EXPECT_EQ(device.baoSettingMap_.count("112345678"), 0u);
    EXPECT_EQ(device.baoSettingMap_["012345678"].lastReportValue, 25.0f);
}

}  // namespace

/*
 * Decides whether an analog value is due for a report, judged against the last reported value and
 * time. One enabled rule that fires is enough. The setting is only read here, so a rule can keep
 * firing until its last value or time is updated.
 */
#include "report_rules.h"

bool absRuleFires(const ZELVDevice::BAOSetting& setting, float value)
{
    const float last = setting.lastReportValue;
    return value > last + setting.absDelta || value < last - setting.absDelta;
}

bool percentRuleFires(const ZELVDevice::BAOSetting& setting, float value)
{
    const float last = setting.lastReportValue;
    // With last -20 and 10 percent, wider is -22 and narrower is -18; with last 0 both are 0, so
    // even 0.1 fires.
    const float wider = last * (setting.percentDelta + 100.0f) / 100.0f;
    const float narrower = last * (100.0f - setting.percentDelta) / 100.0f;
    // For a negative last value the wider factor gives the lower bound.
    const float upperBound = last >= 0 ? wider : narrower;
    const float lowerBound = last >= 0 ? narrower : wider;
    return value > upperBound || value < lowerBound;
}

bool periodRuleFires(const ZELVDevice::BAOSetting& setting, std::time_t now)
{
    // Double keeps whole seconds exact where float would round present-day times.
    const double due = static_cast<double>(setting.lastReportTime) +
                       static_cast<double>(setting.periodMinutes) * 60.0;
    return static_cast<double>(now) > due;
}

bool reportDue(const ZELVDevice::BAOSetting& setting, float value, std::time_t now)
{
    bool due = false;
    if (setting.absEnable && absRuleFires(setting, value)) {
        due = true;
    }
    if (setting.percentEnable && percentRuleFires(setting, value)) {
        due = true;
    }
    if (setting.periodEnable && periodRuleFires(setting, now)) {
        due = true;
    }
    return due;
}

#pragma once

#include <map>
#include <string>
#include <tuple>

// One alarm level of one signal: alarmId, threshold, recoverValue, active,
// alarmLevel, in this order.
using ThresholdEntry = std::tuple<std::string, float, float, bool, int>;

// One level's entries by signal name.
using ThresholdTable = std::map<std::string, ThresholdEntry>;

// Element indexes of ThresholdEntry.
enum ThresholdField {
    kAlarmId = 0,
    kThreshold = 1,
    kRecoverValue = 2,
    kActive = 3,
    kAlarmLevel = 4
};

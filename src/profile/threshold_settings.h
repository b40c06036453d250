#pragma once

#include <map>
#include <string>

#include <json/value.h>

#include "core/ThresholdEntry.h"

// The four alarm-level tables of the JSON threshold settings.
struct ThresholdTables {
    ThresholdTable up;
    ThresholdTable up2;
    ThresholdTable low;
    ThresholdTable low2;
};

// The text of a member that is present: "" and false when it is absent
// (missing or null) or has no text form (an array or an object).
bool memberText(const Json::Value& member, std::string& text);

// Reads the signal names and three-field mobile alarm ids of
// "thresholdSetting", logging as it goes. The host's level and value maps
// are read with inserting lookups, as the host keeps them.
void loadMobileAlarmIds(const Json::Value& config, unsigned int dataId,
                        std::map<std::string, std::string>& signalNames,
                        std::map<std::string, std::string>& mobileAlarmIds,
                        std::map<std::string, int>& levelMap,
                        std::map<std::string, float>& valueMap);

// The complete Up, Up2, Low and Low2 levels of "thresholdSetting", all
// inactive; empty tables when it is absent or not an object.
ThresholdTables loadThresholdTables(const Json::Value& config);

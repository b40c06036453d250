/*
 * Turns the JSON threshold settings into maps, through two separate loaders. One walks the
 * settings by key and fills the caller's name and alarm id maps; the other ignores the keys and
 * files the levels of an entry under its signal name, in a table per level. Both skip entries that
 * are not objects and take text through one helper, which treats null, arrays and objects as
 * absent.
 */
#include "threshold_settings.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/log_line.h"
#include "duzoriz/config_members.h"
#include "profile/leading_int.h"

namespace {

namespace member = duzoriz_config;

// A member of `object`, read without inserting; null when `object` is not an object.
const Json::Value& memberOf(const Json::Value& object, const char* name)
{
    // Static, because the caller receives a reference that must outlive this call.
    static const Json::Value absent;
    return object.isObject() ? object[name] : absent;
}

// atof of a limit's text in single precision; beyond the range of float the
// limit is infinite rather than an undefined conversion.
float limitOf(const std::string& text)
{
    // Text without a leading number gives 0; "1e39" is beyond float's range and becomes infinity.
    const double value = std::atof(text.c_str());
    if (std::fabs(value) > std::numeric_limits<float>::max()) {
        return static_cast<float>(std::copysign(std::numeric_limits<float>::infinity(), value));
    }
    return static_cast<float>(value);
}

// Stores a level only when its three members are all present and non-empty. Id "A7" with suffix
// "001" becomes alarm id "A7001".
void LoadThresholdLevel(const Json::Value& entry, const std::string& signalName,
                        const std::string& idPrefix, const member::LevelMembers& members,
                        const char* suffix, ThresholdTable& table)
{
    std::string value;
    std::string recover;
    std::string level;
    if (!memberText(entry[members.value], value) ||
        !memberText(entry[members.recoverValue], recover) ||
        !memberText(entry[members.alarmLevel], level)) {
        return;
    }
    if (value.empty() || recover.empty() || level.empty()) {
        return;
    }
    table[signalName] = ThresholdEntry(idPrefix + suffix, limitOf(value), limitOf(recover), false,
                                       leadingInt(level));
}

std::string mobileAlarmId(const Json::Value& entry, unsigned int dataId)
{
    std::string id;
    for (const char* field : member::kMobileIdParts) {
        std::string text;
        if (memberText(entry[field], text)) {
            id += text;
        } else {
            log_line(dataId, " ", field, " is missing");
        }
        // The separator is added even for a missing part, so positions hold: without the second of
        // three the id reads "a;;c;".
        id += ";";
    }
    return id;
}

}  // namespace

// Numbers and booleans are converted, so a bare 5 and a quoted "5" both give "5".
bool memberText(const Json::Value& member, std::string& text)
{
    if (member.isNull() || member.isArray() || member.isObject()) {
        text.clear();
        return false;
    }
    text = member.asString();
    return true;
}

void loadMobileAlarmIds(const Json::Value& config, unsigned int dataId,
                        std::map<std::string, std::string>& signalNames,
                        std::map<std::string, std::string>& mobileAlarmIds,
                        std::map<std::string, int>& levelMap,
                        std::map<std::string, float>& valueMap)
{
    log_line("here 1");
    const Json::Value& settings = memberOf(config, member::kThresholdSetting);
    if (settings.isNull()) {
        return;
    }
    log_line("here 2");
    if (settings.isArray()) {
        // Elements cannot be read by name: each gets its "here " line only.
        for (Json::ArrayIndex i = 0; i < settings.size(); ++i) {
            log_line("here ", i);
        }
        return;
    }
    if (!settings.isObject()) {
        return;
    }
    for (const std::string& key : settings.getMemberNames()) {
        log_line("here ", key);
        const Json::Value& entry = settings[key];
        if (!entry.isObject()) {
            continue;
        }
        std::string name;
        // Without a name, any earlier signalNames entry for this key stays, while the alarm id
        // below is overwritten regardless.
        if (memberText(entry[member::kSignalName], name)) {
            signalNames[key] = name;
        }
        const std::string id = mobileAlarmId(entry, dataId);
        log_line("mobile:", key, ":", id, " level:", levelMap[key], " value:", valueMap[key]);
        mobileAlarmIds[key] = id;
    }
}

ThresholdTables loadThresholdTables(const Json::Value& config)
{
    ThresholdTables tables;
    const Json::Value& settings = memberOf(config, member::kThresholdSetting);
    if (!settings.isObject()) {
        return tables;
    }
    // When two entries share a signal name, the later replaces just the levels it has complete;
    // the earlier one's other levels remain.
    for (const Json::Value& entry : settings) {
        std::string id;
        std::string name;
        // The object test must come first, as looking up a name in a number or string is an error
        // in JsonCpp.
        if (!entry.isObject() || !memberText(entry[member::kId], id) || id.empty() ||
            !memberText(entry[member::kSignalName], name) || name.empty()) {
            continue;
        }
        LoadThresholdLevel(entry, name, id, member::kUp, "001", tables.up);
        LoadThresholdLevel(entry, name, id, member::kUp2, "002", tables.up2);
        LoadThresholdLevel(entry, name, id, member::kLow, "003", tables.low);
        LoadThresholdLevel(entry, name, id, member::kLow2, "004", tables.low2);
    }
    return tables;
}

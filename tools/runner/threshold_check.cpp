/*
 * Checks one device's threshold setting and sorts the findings into facts, what is loaded, and
 * problems, what is lost. In mode 3 the alarm ids and their missing fields come from the
 * configuration log, and the setting itself is searched just for entries of the wrong type and
 * unknown members. In any other mode the JSON is judged directly, entry by entry and level by
 * level, and then for repeated signal names. Both lists are appended to, and a setting that is
 * absent, empty or not an object ends the check with one problem.
 */
#include "threshold_check.h"

#include <map>

#include "duzoriz/config_members.h"
#include "member_check.h"

namespace {

namespace member = duzoriz_config;

const std::string kWhere = std::string("config.") + member::kThresholdSetting;

// Each level of a mode 5 entry by the name the check gives it.
struct Level {
    const char* name;
    const member::LevelMembers& members;
};
// This order is also the order of the levels in an entry's facts and problems.
const Level kLevels[] = {
    {"Up", member::kUp}, {"Up2", member::kUp2}, {"Low", member::kLow}, {"Low2", member::kLow2}};

const std::vector<std::string> kMobileMembers = {member::kSignalName, member::kNmAlarmId,
                                                 member::kId, member::kSignalNumber};

std::vector<std::string> thresholdMembers()
{
    std::vector<std::string> known = {member::kId, member::kSignalName};
    for (const Level& level : kLevels) {
        known.insert(known.end(),
                     {level.members.value, level.members.recoverValue, level.members.alarmLevel});
    }
    return known;
}

// The text a loader takes from a member: a scalar's text, none otherwise.
bool textOf(const Json::Value& member, std::string& text)
{
    // Numbers and booleans have text, so a member of 0 gives "0" and counts as filled. Arrays and
    // objects must be turned away first, because asString() throws on them.
    if (member.isNull() || member.isArray() || member.isObject()) {
        return false;
    }
    text = member.asString();
    return true;
}

bool hasText(const Json::Value& entry, const char* name)
{
    std::string text;
    // Looking up an absent name in a const Json::Value yields null and adds nothing, so absent,
    // null and "" all give false.
    return textOf(entry[name], text) && !text.empty();
}

void checkMobileIds(const Json::Value& settings, const ConfigurationLog& log,
                    std::vector<std::string>& facts, std::vector<std::string>& problems)
{
    for (const ConfigurationLog::MobileId& mobile : log.mobileIds) {
        facts.push_back("mobile alarm id " + mobile.key + " = " + mobile.id);
    }
    for (const ConfigurationLog::MissingField& missing : log.missing) {
        problems.push_back(memberPath(memberPath(kWhere, missing.key), missing.field) +
                           " is missing: its part of the mobile alarm id stays empty");
    }
    for (const std::string& key : settings.getMemberNames()) {
        const std::string where = memberPath(kWhere, key);
        if (!settings[key].isObject()) {
            problems.push_back(where + " is not an object: it is skipped");
        }
        unknownMembers(settings[key], kMobileMembers, where, problems);
    }
}

// One mode 5 entry: the levels it gives, or why it gives none.
void checkThresholdEntry(const Json::Value& entry, const std::string& where,
                         std::vector<std::string>& facts, std::vector<std::string>& problems)
{
    // isObject() has to come first: JsonCpp refuses a lookup by name in an array or a scalar.
    if (!entry.isObject() || !hasText(entry, member::kId) || !hasText(entry, member::kSignalName)) {
        problems.push_back(where + " is skipped: it needs a non-empty ID and SignalName");
        return;
    }
    std::string levels;
    for (const Level& level : kLevels) {
        std::string lacking;
        bool given = false;
        for (const char* name :
             {level.members.value, level.members.recoverValue, level.members.alarmLevel}) {
            // A member that is present but null or empty counts as given, so its level is reported
            // as lost. A level with none of its three members passes without a problem.
            given = given || entry.isMember(name);
            if (!hasText(entry, name)) {
                lacking += (lacking.empty() ? "" : ", ") + std::string(name);
            }
        }
        if (lacking.empty()) {
            levels += (levels.empty() ? "" : ", ") + std::string(level.name);
        } else if (given) {
            // With Up complete and Low holding just its value, levels is "Up" and lacking names
            // two members; the comma between them selects "are" over "is".
            problems.push_back(where + ": level " + level.name + " is not loaded: " + lacking +
                               (lacking.find(',') == std::string::npos ? " is" : " are") +
                               " missing or empty");
        }
    }
    facts.push_back("thresholds of " + entry[member::kSignalName].asString() + " (" +
                    entry[member::kId].asString() + "): " + (levels.empty() ? "no level" : levels));
    if (levels.empty()) {
        problems.push_back(where + " gives no complete level");
    }
    unknownMembers(entry, thresholdMembers(), where, problems);
}

}  // namespace

void checkThresholdSetting(const Json::Value& config, const ConfigurationLog& log, int mode,
                           std::vector<std::string>& facts, std::vector<std::string>& problems)
{
    const Json::Value& settings = config[member::kThresholdSetting];
    if (!settings.isObject() || settings.empty()) {
        problems.push_back(kWhere +
                           (settings.isNull()     ? " is missing"
                            : settings.isObject() ? " is empty"
                                                  : " is not an object") +
                           ": no " + (mode == 3 ? "mobile alarm ids" : "thresholds") +
                           " are loaded; give {\"NAME\": {...}, ...}");
        return;
    }
    if (mode == 3) {
        checkMobileIds(settings, log, facts, problems);
        return;
    }
    // The tables are keyed by signal name: a later entry of the same name
    // replaces the levels it gives.
    std::map<std::string, std::string> firstOfName;
    // JsonCpp returns the names sorted, so "later" means later by key, not by place in the file.
    for (const std::string& key : settings.getMemberNames()) {
        const Json::Value& entry = settings[key];
        const std::string where = memberPath(kWhere, key);
        checkThresholdEntry(entry, where, facts, problems);
        std::string name;
        if (!entry.isObject() || !textOf(entry[member::kSignalName], name) || name.empty()) {
            continue;
        }
        // emplace() keeps the first entry, so with keys a, b and c of one SignalName, both b and c
        // are reported against a.
        const auto [first, isFirst] = firstOfName.emplace(name, where);
        if (!isFirst) {
            problems.push_back(where + " has the SignalName " + quoted(name) + " of " +
                               first->second + ": its levels replace those");
        }
    }
}

/*
 * Compares what a device logged while it was configured with the text of its site entry, and turns
 * the differences into facts, problems and warnings. The mode is settled first, because it decides
 * whether the profile or the thresholds are looked at and whether report templates count as read.
 * The checks append to the lists of one DeviceReport, so their call order is the order of the
 * printed lines. The finished reports are then rendered either as indented text with a summary
 * line or as one JSON document.
 */
#include "device_check.h"

#include <unistd.h>

#include <set>

#include <json/writer.h>

#include "duzoriz/config_members.h"
#include "duzoriz/setting_id.h"
#include "member_check.h"
#include "threshold_check.h"

namespace {

// The members the plug-in reads of its configuration, and those the host
// reads of each analog-report template.
namespace member = duzoriz_config;

const std::vector<std::string> kConfigMembers = {member::kAppSetting, member::kThresholdSetting};
const std::vector<std::string> kAppSettingMembers = {member::kMode};
const std::string kAppPath = std::string("config.") + member::kAppSetting;
const std::string kModePath = kAppPath + "." + member::kMode;
const std::vector<std::string> kAoSettingMembers = {
    "absEnable",    "absDelta",      "percentEnable",  "percentDelta",
    "periodEnable", "periodMinutes", "lastReportTime", "lastReportValue"};

const char* const kModes = "0 none, 1 INI profile, 3 mobile alarm ids, 5 four-level thresholds";

std::string modeText(int mode)
{
    switch (mode) {
    case 0:
        return "mode 0: no profile";
    case 1:
        return "mode 1: INI profile";
    case 3:
        return "mode 3: mobile alarm ids";
    case 5:
        return "mode 5: four-level thresholds";
    default:
        return "mode " + std::to_string(mode) + ": nothing loaded";
    }
}

std::string plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Looks for unknown members at three levels: the configuration, its application setting and each
// report template. The entry is const, so a missing member reads as a shared null value instead of
// being inserted, and a null value has no member names to loop over.
void memberProblems(const SiteEntry& entry, std::vector<std::string>& problems)
{
    unknownMembers(entry.config, kConfigMembers, "config", problems);
    unknownMembers(entry.config[member::kAppSetting], kAppSettingMembers, kAppPath, problems);
    const Json::Value& templates = entry.hostSettings["aoSettings"];
    for (const std::string& id : templates.getMemberNames()) {
        const std::string where = memberPath("aoSettings", id);
        unknownMembers(templates[id], kAoSettingMembers, where, problems);
        const Json::Value& period = templates[id]["periodMinutes"];
        // The type is tested first because asDouble() throws on a value it cannot convert, such as
        // an object. Zero passes; -5 is reported.
        if (period.isNumeric() && period.asDouble() < 0) {
            problems.push_back(where + ".periodMinutes is " + shown(period.asString()) +
                               ": a report period is a number of minutes, not negative");
        }
    }
}

// The templates no signal reads: in mode 1 each signal reads the template of
// its setting id; other modes read none.
void unusedTemplates(const SiteEntry& entry, const ConfigurationLog& log, int mode,
                     std::vector<std::string>& warnings)
{
    // A set, because several signals may share one setting id: each id is then named once in the
    // warning, in sorted order. In modes other than 1 it stays empty, so every template is warned
    // of.
    std::set<std::string> read;
    for (const ConfigurationLog::Signal& signal : log.signals) {
        const std::string id = duzoriz_config::settingId(signal.id);
        if (mode == 1 && !id.empty()) {
            read.insert(id);
        }
    }
    std::string readText;
    for (const std::string& id : read) {
        readText += (readText.empty() ? "" : ", ") + id;
    }
    const Json::Value& templates = entry.hostSettings["aoSettings"];
    for (const std::string& id : templates.getMemberNames()) {
        if (read.count(id) != 0) {
            continue;
        }
        warnings.push_back(memberPath("aoSettings", id) + " is read by no signal: " +
                           (mode != 1      ? "only mode 1 reads templates"
                            : read.empty() ? "no signal of the profile has a setting id"
                                           : "the signals read " + readText));
    }
}

// Why no mode was read: the configuration as the plug-in looks at it.
std::string modeNotRead(const Json::Value& config)
{
    // The tests go from the outside in, and the order matters: looking up a member in a value that
    // is neither null nor an object throws, so the application setting must be known to be an
    // object before its mode is looked at.
    const Json::Value& app = config[member::kAppSetting];
    if (app.isNull()) {
        return kModePath + " is missing (there is no " + kAppPath + ")";
    }
    if (!app.isObject()) {
        return kAppPath + " is not an object, so " + member::kMode + " is not read";
    }
    if (app[member::kMode].isNull()) {
        return kModePath + " is missing";
    }
    return kModePath + " is not a text, so it is not read";
}

// The mode the device runs in: the one read, 1 for a new device otherwise.
int modeProblems(const Json::Value& config, const ConfigurationLog& log,
                 std::vector<std::string>& problems)
{
    // No logged mode means none was read. The return value 1 then makes checkDevice() go on with
    // the profile checks, as for a device that was given mode 1.
    if (!log.mode) {
        problems.push_back(modeNotRead(config) + ": the mode stays 1; give \"1\", \"3\" or \"5\"");
        return 1;
    }
    const int mode = *log.mode;
    // The text the mode was read from; the log alone when the site file
    // holds no such text (the plug-in read another configuration).
    const Json::Value& app = config[member::kAppSetting];
    // asString() throws on an array or an object, so for those, and for a missing text, the logged
    // number stands in. That number is all digits, so the last branch below cannot complain about
    // it.
    const Json::Value& given = app.isObject() ? app[member::kMode] : Json::Value::nullSingleton();
    const std::string text = given.isNull() || given.isArray() || given.isObject()
                                 ? std::to_string(mode)
                                 : given.asString();
    const bool digits = text.find_first_of("0123456789") != std::string::npos;
    // The first branch that fits gives the one message. With text "7" and mode 7, the number is
    // unknown and loads nothing. With "abc" and mode 0, there is no digit at all, so the text is
    // not a number. With "3x" and mode 3, the mode is a known one but the text holds more than
    // digits, so the message advises "3". A plain "5" with mode 5 passes all three without a
    // message.
    if (mode != 0 && mode != 1 && mode != 3 && mode != 5) {
        problems.push_back(kModePath + " " + quoted(text) + " is mode " + std::to_string(mode) +
                           ", which loads nothing (" + kModes + ")");
    } else if (mode == 0 && !digits) {
        problems.push_back(kModePath + " " + quoted(text) +
                           " is not a number: it is read as mode 0, which loads nothing");
    } else if (text.find_first_not_of("0123456789") != std::string::npos) {
        problems.push_back(kModePath + " " + quoted(text) + " is read as mode " +
                           std::to_string(mode) + ": only its leading digits count; give \"" +
                           std::to_string(mode) + "\"");
    }
    return mode;
}

void signalLines(const ConfigurationLog& log, DeviceReport& report)
{
    for (const ConfigurationLog::Signal& signal : log.signals) {
        report.facts.push_back("signal " + signal.key + " = " + signal.id + "," + signal.name);
        // Equal texts are taken as the sign that the value had no comma to part the id from the
        // name.
        if (signal.id == signal.name) {
            report.problems.push_back("signal " + signal.key + ": " + quoted(signal.id) +
                                      " is both its id and its name (no \",NAME\" in the value)");
        }
    }
    for (const ConfigurationLog::Alarm& alarm : log.alarms) {
        report.facts.push_back("alarm " + alarm.key + " = " + alarm.id);
    }
}

bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Mode 1: the profile chosen and what it loaded.
void profileReport(const SiteEntry& entry, const ConfigurationLog& log, bool threw,
                   DeviceReport& report)
{
    // No logged profile, unlike an empty name, means that no choice was recorded, so nothing is
    // said here. An empty name means that the search ran and found no file.
    if (!log.profile) {
        return;
    }
    const std::string& name = *log.profile;
    if (name.empty()) {
        const std::string id = std::to_string(entry.dataId);
        report.problems.push_back("no profile: none of " + id + ".yaml, " + id +
                                  ".ini, duzoriz.yaml, duzoriz.ini is in ./ini/ or "
                                  "./ini/zavuva/ of the working directory; no signal is loaded");
        return;
    }
    // The length test keeps size() - 5 from wrapping around on a short name. For "42.yaml", 7
    // characters long, the comparison starts at position 2.
    const bool yaml = name.size() > 5 && name.compare(name.size() - 5, 5, ".yaml") == 0;
    // The .yaml case is tested before the exception, since such a profile counts as unread however
    // InitSetting went. The counts are given only when neither applies.
    const std::string loaded = yaml    ? "not read (no reader for .yaml)"
                               : threw ? "not loaded (InitSetting failed)"
                                       : plural(log.signals.size(), "signal", "signals") + ", " +
                                             plural(log.alarms.size(), "alarm", "alarms");
    report.facts.push_back("profile " + name + ": " + loaded);
    signalLines(log, report);
    if (yaml) {
        const std::string ini = name.substr(0, name.size() - 5) + ".ini";
        // The message depends on a sibling file: for "42.yaml", an existing "42.ini" is named as
        // the profile that is passed over. The path is relative, so the check must run in the
        // working directory in which the profile was chosen.
        report.problems.push_back(exists(ini) ? name + " shadows " + ini +
                                                    ": the .yaml is chosen first and never "
                                                    "read, so no signal is loaded"
                                              : name + " is chosen, but a .yaml profile is "
                                                       "never read: no signal is loaded");
    } else if (!threw && log.signals.empty()) {
        // After an exception this is not said: an empty signal list is then a consequence, and the
        // failure has its own line from checkDevice().
        report.problems.push_back(name + " loads no signal: its [AI] section is empty");
    }
}

}  // namespace

// Works only on what it is given and keeps no state, so devices can be judged in any order. The
// modes 1, 3 and 5 get checks of their own; the member and template checks run for each mode.
// Failures of the configuration calls are appended last, after the mistakes found in the entry.
DeviceReport checkDevice(const SiteEntry& entry, const ConfigurationLog& log,
                         const Configured& configured)
{
    DeviceReport report;
    report.dataId = entry.dataId;
    report.peer = entry.peer;
    if (entry.peer.empty()) {
        report.problems.push_back("no peer: the device polls nothing");
    }
    const int mode = modeProblems(entry.config, log, report.problems);
    report.facts.insert(report.facts.begin(), modeText(mode));
    if (mode == 1) {
        profileReport(entry, log, configured.settingsThrew, report);
    } else if (mode == 3 || mode == 5) {
        checkThresholdSetting(entry.config, log, mode, report.facts, report.problems);
    }
    memberProblems(entry, report.problems);
    unusedTemplates(entry, log, mode, report.warnings);
    report.problems.insert(report.problems.end(), configured.failures.begin(),
                           configured.failures.end());
    return report;
}

std::size_t problemCount(const std::vector<DeviceReport>& devices)
{
    std::size_t count = 0;
    for (const DeviceReport& device : devices) {
        count += device.problems.size();
    }
    return count;
}

// Warnings are counted apart and do not make a device a faulty one, so a device with warnings
// alone still gets "no problem found". Two devices, one of them with three problems and a warning,
// end in "checked 2 devices: 3 problems in 1 device; 1 warning".
std::string reportText(const std::vector<DeviceReport>& devices)
{
    std::string text;
    std::size_t withProblems = 0;
    for (const DeviceReport& device : devices) {
        text += "device " + std::to_string(device.dataId) +
                (device.peer.empty() ? "" : " (peer " + device.peer + ")") + "\n";
        for (const std::string& fact : device.facts) {
            text += "  " + fact + "\n";
        }
        for (const std::string& problem : device.problems) {
            text += "  PROBLEM: " + problem + "\n";
        }
        for (const std::string& warning : device.warnings) {
            text += "  WARNING: " + warning + "\n";
        }
        if (device.problems.empty()) {
            text += "  no problem found\n";
        }
        withProblems += device.problems.empty() ? 0 : 1;
    }
    const std::size_t problems = problemCount(devices);
    std::size_t warnings = 0;
    for (const DeviceReport& device : devices) {
        warnings += device.warnings.size();
    }
    text += "checked " + plural(devices.size(), "device", "devices") + ": ";
    text += problems == 0 ? std::string("no problem found")
                          : plural(problems, "problem", "problems") + " in " +
                                plural(withProblems, "device", "devices");
    text += warnings == 0 ? "\n" : "; " + plural(warnings, "warning", "warnings") + "\n";
    return text;
}

namespace {

// A null device marks mistakes of the site file itself; their entries carry a text but no data id,
// which is how a script tells them from a device's.
Json::Value entries(const std::vector<std::string>& texts, const DeviceReport* device)
{
    Json::Value list(Json::arrayValue);
    for (const std::string& text : texts) {
        Json::Value entry(Json::objectValue);
        if (device != nullptr) {
            entry["dataId"] = device->dataId;
        }
        entry["text"] = text;
        list.append(entry);
    }
    return list;
}

void appendAll(Json::Value& list, const Json::Value& more)
{
    for (const Json::Value& entry : more) {
        list.append(entry);
    }
}

}  // namespace

// The texts of problems and warnings are gathered in two lists for the whole document, each entry
// tagged with its device, while a device's own object holds just the number of its problems. The
// site file's problems come first, then those of the devices in the order given.
std::string reportJson(const std::vector<DeviceReport>& devices,
                       const std::vector<std::string>& siteProblems)
{
    Json::Value root(Json::objectValue);
    root["devices"] = Json::Value(Json::arrayValue);
    root["problems"] = entries(siteProblems, nullptr);
    root["warnings"] = Json::Value(Json::arrayValue);
    for (const DeviceReport& device : devices) {
        Json::Value entry(Json::objectValue);
        entry["dataId"] = device.dataId;
        entry["peer"] = device.peer;
        entry["facts"] = Json::Value(Json::arrayValue);
        for (const std::string& fact : device.facts) {
            entry["facts"].append(fact);
        }
        entry["problems"] = static_cast<Json::UInt>(device.problems.size());
        root["devices"].append(entry);
        appendAll(root["problems"], entries(device.problems, &device));
        appendAll(root["warnings"], entries(device.warnings, &device));
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return Json::writeString(builder, root) + "\n";
}

#pragma once

#include <string>
#include <vector>

#include "plugin_log.h"
#include "site_file.h"

// One device's part of --check: what it loaded and every mistake found.
struct DeviceReport {
    unsigned dataId = 0;
    std::string peer;
    std::vector<std::string> facts;
    std::vector<std::string> problems;
    // What is likely a mistake but changes nothing the device does.
    std::vector<std::string> warnings;
};

// How the configuration calls of a device went: whether InitSetting threw,
// and every failure (an exception of Init, InitSetting or LoadFromCache, a
// cache not taken), as a line each.
struct Configured {
    bool settingsThrew = false;
    std::vector<std::string> failures;
};

// Judges device `entry` from what the plug-in logged while it was configured,
// from the site file's own text and from how its configuration calls went.
DeviceReport checkDevice(const SiteEntry& entry, const ConfigurationLog& log,
                         const Configured& configured);

// The report: a block per device, then a summary line ("checked N devices:
// ..."), each line ended by a newline.
std::string reportText(const std::vector<DeviceReport>& devices);

// The same as one JSON document for scripts: {"devices": [{"dataId",
// "peer", "facts", "problems" (their count)}], "problems": [{"dataId",
// "text"}], "warnings": [...]}; `siteProblems` are the site file's own
// mistakes (problems without a data id).
std::string reportJson(const std::vector<DeviceReport>& devices,
                       const std::vector<std::string>& siteProblems);

// The problems found in all of them.
std::size_t problemCount(const std::vector<DeviceReport>& devices);

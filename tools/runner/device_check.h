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
};

// Judges device `entry` from what the plug-in logged while it was configured
// and from the site file's own text; `configuring` holds the failures of its
// configuration calls (an exception of InitSetting, a cache not taken).
DeviceReport checkDevice(const SiteEntry& entry, const ConfigurationLog& log,
                         std::vector<std::string> configuring);

// The report: a block per device, then a summary line ("checked N devices:
// ..."), each line ended by a newline.
std::string reportText(const std::vector<DeviceReport>& devices);

// The problems found in all of them.
std::size_t problemCount(const std::vector<DeviceReport>& devices);

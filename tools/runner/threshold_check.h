#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "plugin_log.h"

// Modes 3 and 5 take their signals from config.thresholdSetting, an object of
// entries by name. Adds what it gives the device (mobile alarm ids, threshold
// levels) to `facts`, and to `problems` what is lost: a setting that is not an
// object or is empty, an entry that is skipped, a level given in part, a
// field of a mobile alarm id that is missing, and every member of an entry
// that the mode does not read.
void checkThresholdSetting(const Json::Value& config, const ConfigurationLog& log, int mode,
                           std::vector<std::string>& facts, std::vector<std::string>& problems);

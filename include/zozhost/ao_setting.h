#pragma once

#include <string>

#include <json/value.h>

#include "host/ZELVDevice.h"

namespace zozhost {

// Reads one analog-report template ({"absEnable": true, "absDelta": 1.0, ...}).
// Members left out keep the values of a new BAOSetting. Returns false, with
// the offending member in `error`, when a member has the wrong type.
bool readBaoSetting(const Json::Value& json, ZELVDevice::BAOSetting& setting, std::string& error);

}  // namespace zozhost

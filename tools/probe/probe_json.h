#pragma once

#include <string>

#include <json/value.h>

#include "probe_report.h"
#include "probe_verdict.h"

namespace probe {

// The report as one JSON document.
Json::Value renderJson(const Report& report, const Verdict& verdict);
std::string jsonText(const Json::Value& document);

}  // namespace probe

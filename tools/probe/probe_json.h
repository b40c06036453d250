#pragma once

#include <string>

#include <json/value.h>

#include "probe_report.h"
#include "probe_survey.h"
#include "probe_verdict.h"

namespace probe {

// The report as one JSON document.
Json::Value renderJson(const Report& report, const Verdict& verdict);
// A site's survey: {"site", "devices": [each device's report with "dataId"
// and "standing"], "summary": {"devices", "serves", "servesWithWarnings",
// "cannot", "unreachable"}, "verdict"}.
Json::Value renderSurveyJson(const Survey& survey);
std::string jsonText(const Json::Value& document);

}  // namespace probe

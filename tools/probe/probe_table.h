#pragma once

#include <string>

#include "probe_report.h"
#include "probe_survey.h"
#include "probe_verdict.h"

namespace probe {

// The report as text for a terminal, ending in the verdict line.
std::string renderTable(const Report& report, const Verdict& verdict);

// A site's survey: each device's report as above under its data id, then a
// row per device and the site's verdict line.
std::string renderSurveyTable(const Survey& survey);

// A device's text as one terminal-safe line: control characters become '?'.
std::string printable(const std::string& text);

}  // namespace probe

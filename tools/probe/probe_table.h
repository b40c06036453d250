#pragma once

#include <string>
#include <utility>
#include <vector>

#include "probe_report.h"
#include "probe_survey.h"
#include "probe_verdict.h"

namespace probe {

// The report as text for a terminal, ending in the verdict line.
std::string renderTable(const Report& report, const Verdict& verdict);

// A site's survey: each device's report as above under its data id, then a
// row per device and the site's verdict line.
std::string renderSurveyTable(const Survey& survey);

// "device 1001 at 192.0.2.10:47808", "device ? at ..." before the Device
// object named itself, "device ?, no peer" for a site device without one.
std::string deviceHeading(const Report& report);
// What the device said of itself, label and text: the I-Am (or why none),
// the Device object's names, and the I-Am's stand-ins when they were read.
std::vector<std::pair<std::string, std::string>> identityOf(const Report& report);

// The input table's headings, and one input's cells as the table shows them.
std::vector<std::string> inputHeadings();
std::vector<std::string> inputCells(const InputReport& input, const InputVerdict& verdict);

// A device's text as one terminal-safe line: control characters become '?'.
std::string printable(const std::string& text);

}  // namespace probe

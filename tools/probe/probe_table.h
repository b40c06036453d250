#pragma once

#include <string>

#include "probe_report.h"
#include "probe_verdict.h"

namespace probe {

// The report as text for a terminal, ending in the verdict line.
std::string renderTable(const Report& report, const Verdict& verdict);

// A device's text as one terminal-safe line: control characters become '?'.
std::string printable(const std::string& text);

}  // namespace probe

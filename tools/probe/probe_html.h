#pragma once

#include <string>

#include "probe_discover.h"
#include "probe_survey.h"

// duzoriz-probe --report: the report as one HTML page to leave with the
// customer. Self-contained: inline style and SVG, no script, nothing
// fetched. Readable on a phone (the input tables become one card per input
// on a narrow screen) and printable on A4.
namespace probe {

// What the page says of its own making.
struct PageOrigin {
    std::string made;     // local time, "2027-01-04 09:30:12 +0100"
    std::string command;  // the probe's command line as given
    std::string version;  // the probe's
};

// The site's summary first, then per controller its identity, verdict,
// problems, warnings and notes, its nine inputs, and with a watch a plot per
// input of its values and one of its response times.
std::string renderSurveyHtml(const Survey& survey, const PageOrigin& origin);

// The devices that answered a Who-Is.
std::string renderDiscoveryHtml(const Discovery& discovery, const PageOrigin& origin);

// `text` with &, <, >, " and ' as character references.
std::string escapeHtml(const std::string& text);

}  // namespace probe

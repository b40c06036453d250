#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "probe_gather.h"
#include "probe_progress.h"
#include "probe_report.h"
#include "probe_verdict.h"
#include "site_file.h"

// A survey: one controller probed, or every device of a site file, each
// with its verdict, and where the site stands as a whole.
namespace probe {

struct SurveyedDevice {
    std::optional<unsigned> dataId;  // the site file's; none for one controller
    Report report;
    Verdict verdict;
};

enum class Standing {
    Serves,              // exit 0, no warning
    ServesWithWarnings,  // exit 0 with warnings
    Cannot,              // exit 1
    Unreachable,         // the probe stopped: no answer, or no peer to ask
};

struct Survey {
    std::string site;  // the site file; empty for one controller
    std::vector<SurveyedDevice> devices;
};

Standing standingOf(const SurveyedDevice& device);
// "can serve the driver", "can serve the driver, with warnings", "cannot
// serve the driver", "unreachable"
std::string standingText(Standing standing);

// "serves", "servesWithWarnings", "cannot", "unreachable"
std::string standingKey(Standing standing);

// 0 when every device can serve the driver, 1 otherwise.
int surveyExitCode(const Survey& survey);

// The counts of each standing: "3 can serve the driver (1 with warnings), 1
// cannot, 1 unreachable".
std::string summaryText(const Survey& survey);

// The verdict line of one device: "the controller can serve the driver, with
// 2 warnings (exit 0)".
std::string verdictLine(const Verdict& verdict);

// Probes every entry, `jobs` at once at most, each with its site file's peer,
// route, local port, time-out and resends; `progress` shows which device is
// read and what.
Survey surveySite(const std::string& site, const std::vector<SiteEntry>& entries, int jobs,
                  const Watch& watch, ProgressLine& progress);

}  // namespace probe

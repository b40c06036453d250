#include "probe_survey.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "bacnet/exchange.h"
#include "bounded_work.h"

namespace probe {
namespace {

// One device of the site file, probed; a device the probe cannot even ask
// (no peer, a name that does not resolve) stops at once with the reason.
Report probeEntry(const SiteEntry& entry, const Watch& watch, const Progress& progress)
{
    Report report;
    report.peer = entry.peer;
    if (entry.peer.empty()) {
        report.stopped = "the site file gives no peer";
    } else {
        try {
            bacnet::Exchange exchange(entry.peer, entry.timeoutMs, entry.retries, entry.transport);
            report = gatherReport(exchange, entry.peer, std::nullopt, watch, progress);
        } catch (const std::exception& e) {
            report.stopped = e.what();
        }
    }
    report.timeoutMs = entry.timeoutMs;
    return report;
}

}  // namespace

Standing standingOf(const SurveyedDevice& device)
{
    if (!device.report.stopped.empty()) {
        return Standing::Unreachable;
    }
    if (device.verdict.exitCode != 0) {
        return Standing::Cannot;
    }
    return device.verdict.warnings.empty() ? Standing::Serves : Standing::ServesWithWarnings;
}

std::string standingText(Standing standing)
{
    switch (standing) {
    case Standing::Serves:
        return "can serve the driver";
    case Standing::ServesWithWarnings:
        return "can serve the driver, with warnings";
    case Standing::Cannot:
        return "cannot serve the driver";
    case Standing::Unreachable:
        return "unreachable";
    }
    return "?";
}

std::string standingKey(Standing standing)
{
    switch (standing) {
    case Standing::Serves:
        return "serves";
    case Standing::ServesWithWarnings:
        return "servesWithWarnings";
    case Standing::Cannot:
        return "cannot";
    case Standing::Unreachable:
        return "unreachable";
    }
    return "?";
}

int surveyExitCode(const Survey& survey)
{
    const bool all = std::all_of(survey.devices.begin(), survey.devices.end(),
                                 [](const SurveyedDevice& d) { return d.verdict.exitCode == 0; });
    return all && !survey.devices.empty() ? 0 : 1;
}

std::string summaryText(const Survey& survey)
{
    std::size_t counts[4] = {};
    for (const SurveyedDevice& device : survey.devices) {
        ++counts[static_cast<int>(standingOf(device))];
    }
    const std::size_t serving = counts[0] + counts[1];
    const std::size_t total = survey.devices.size();
    return std::to_string(serving) + " of " + std::to_string(total) +
           (total == 1 ? " device" : " devices") + " can serve the driver (" +
           std::to_string(counts[1]) + " with warnings), " + std::to_string(counts[2]) +
           " cannot, " + std::to_string(counts[3]) + " unreachable";
}

std::string verdictLine(const Verdict& verdict)
{
    const std::size_t warnings = verdict.warnings.size();
    return (verdict.exitCode != 0 ? std::string("the controller cannot serve the driver")
            : warnings == 0
                ? std::string("the controller can serve the driver")
                : "the controller can serve the driver, with " + std::to_string(warnings) +
                      (warnings == 1 ? " warning" : " warnings")) +
           " (exit " + std::to_string(verdict.exitCode) + ")";
}

Survey surveySite(const std::string& site, const std::vector<SiteEntry>& entries, int jobs,
                  const Watch& watch, ProgressLine& progress)
{
    Survey survey;
    survey.site = site;
    survey.devices.resize(entries.size());
    const std::string total = std::to_string(entries.size());
    std::atomic<std::size_t> done{0};
    BoundedWork work(entries.size(), [&](std::size_t i) {
        const SiteEntry& entry = entries[i];
        const std::string device = "device " + std::to_string(i + 1) + " of " + total +
                                   " (data id " + std::to_string(entry.dataId) + ", " +
                                   (entry.peer.empty() ? "no peer" : entry.peer) + "): ";
        SurveyedDevice& surveyed = survey.devices[i];
        surveyed.dataId = entry.dataId;
        surveyed.report = probeEntry(entry, watch, [&](const std::string& step) {
            progress.show(std::to_string(done.load()) + " of " + total + " done; " + device + step);
        });
        surveyed.verdict = judge(surveyed.report);
        ++done;
    });
    work.startHelpers(static_cast<std::size_t>(std::max(jobs, 1) - 1));
    work.finish();
    progress.clear();
    return survey;
}

}  // namespace probe

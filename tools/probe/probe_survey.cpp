/*
 * Probes the devices of a site in two passes, then judges them. The first pass reads each entry
 * once, several at a time, and each task writes only the slots of its own index. The second runs
 * only with a watch and goes back to the readers that the first pass kept open. Verdicts come
 * last, because the watch still works on the reports. The remaining functions derive standings,
 * texts and the exit code from finished reports and verdicts.
 */
#include "probe_survey.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "bacnet/exchange.h"
#include "bacnet/peer_socket.h"
#include "bounded_work.h"

namespace probe {
namespace {

// One device of the site file while it is probed: a device the probe cannot
// even ask (no peer, a name that does not resolve, an address a run refuses)
// stops at once with the reason, and has no reader.
struct Probing {
    // The reader is built on *exchange, so this member is declared first and thus destroyed last.
    std::unique_ptr<bacnet::Exchange> exchange;
    std::unique_ptr<ControllerReader> reader;
};

// Every outcome comes back as a report, with a std::exception turned into its `stopped` text.
// `probing` gets a reader only when the address passes the checks and the socket objects can be
// made.
Report readEntry(const SiteEntry& entry, Probing& probing, const Progress& progress)
{
    Report report;
    report.peer = entry.peer;
    report.iAmMissing = "not asked";
    if (entry.peer.empty()) {
        report.stopped = "the site file gives no peer";
        return report;
    }
    report.stopped = bacnet::controllerAddressProblem(entry.peer);
    if (!report.stopped.empty()) {
        return report;
    }
    try {
        probing.exchange = std::make_unique<bacnet::Exchange>(entry.peer, entry.timeoutMs,
                                                              entry.retries, entry.transport);
        probing.reader = std::make_unique<ControllerReader>(*probing.exchange, entry.peer);
        // The report is replaced only when readOnce returns. If it throws, the peer and the "not
        // asked" set above are still there beside the reason.
        report = probing.reader->readOnce(std::nullopt, progress);
    } catch (const std::exception& e) {
        report.stopped = e.what();
    }
    return report;
}

}  // namespace

Standing standingOf(const SurveyedDevice& device)
{
    // Tested before the exit code, so a device that stopped counts as unreachable whatever its
    // verdict says.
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
    // std::all_of is true for an empty range, so a survey without devices needs its own test to
    // give 1.
    return all && !survey.devices.empty() ? 0 : 1;
}

std::string summaryText(const Survey& survey)
{
    // Indexed by the order of the enumerators in Standing: 0 and 1 serve, 2 cannot, 3 is
    // unreachable. Counts of 2, 1, 1, 1 give "3 of 5 devices can serve the driver (1 with
    // warnings), 1 cannot, 1 unreachable". A new or moved enumerator must be followed here.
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
    // Sized once, before any task starts: the tasks write to their elements without a lock and the
    // watch holds pointers to the reports, so neither vector may grow later.
    survey.devices.resize(entries.size());
    std::vector<Probing> probings(entries.size());
    const std::string total = std::to_string(entries.size());
    // "device 7 of 50 (data id 107, 192.0.2.7:47808): "
    const auto deviceOf = [&](std::size_t i) {
        const SiteEntry& entry = entries[i];
        return "device " + std::to_string(i + 1) + " of " + total + " (data id " +
               std::to_string(entry.dataId) + ", " +
               (entry.peer.empty() ? std::string("no peer") : entry.peer) + "): ";
    };
    // Counts finished devices, not started ones, and is atomic because concurrent tasks raise and
    // read it.
    std::atomic<std::size_t> done{0};
    BoundedWork work(entries.size(), [&](std::size_t i) {
        const std::string device = deviceOf(i);
        SurveyedDevice& surveyed = survey.devices[i];
        surveyed.dataId = entries[i].dataId;
        surveyed.report = readEntry(entries[i], probings[i], [&](const std::string& step) {
            progress.show(std::to_string(done.load()) + " of " + total + " done; " + device + step);
        });
        // Set after readEntry, whose result replaces the whole report and would wipe an earlier
        // value.
        surveyed.report.timeoutMs = entries[i].timeoutMs;
        // Only a watch needs the socket again: a large site keeps few open.
        if (watch.seconds == 0 || !surveyed.report.stopped.empty()) {
            // The reader goes first, as it was built on the exchange.
            probings[i].reader.reset();
            probings[i].exchange.reset();
        }
        ++done;
    });
    // The calling thread counts as one of the jobs, so 4 jobs start 3 helpers and 1 starts none.
    // The max keeps a zero or negative `jobs` from turning into a huge unsigned count.
    work.startHelpers(static_cast<std::size_t>(std::max(jobs, 1) - 1));
    work.finish();
    if (watch.seconds > 0) {
        std::vector<Watched> watched;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (probings[i].reader) {
                // `device` is captured as a finished string, because `i` and this loop are gone
                // when the watch calls back. Devices that stopped have no reader left and are not
                // watched.
                watched.push_back({probings[i].reader.get(), &survey.devices[i].report,
                                   [&progress, device = deviceOf(i)](const std::string& step) {
                                       progress.show(device + step);
                                   }});
            }
        }
        watchControllers(watched, watch, jobs,
                         [&](const std::string& step) { progress.show(step); });
    }
    progress.clear();
    for (SurveyedDevice& device : survey.devices) {
        device.verdict = judge(device.report);
    }
    return survey;
}

}  // namespace probe

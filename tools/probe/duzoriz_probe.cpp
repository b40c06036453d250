// duzoriz-probe: before a site visit, asks a BACnet/IP controller what the
// driver will ask it, and says whether it can serve the driver.

#include <unistd.h>

#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "bacnet/discovery.h"
#include "bacnet/exchange.h"
#include "bacnet/peer_socket.h"
#include "duzoriz_version.h"
#include "probe_discover.h"
#include "probe_gather.h"
#include "probe_html.h"
#include "probe_json.h"
#include "probe_options.h"
#include "probe_output.h"
#include "probe_progress.h"
#include "probe_site_writer.h"
#include "probe_survey.h"
#include "probe_table.h"
#include "site_file.h"
#include "std_streams.h"

namespace {

// A site file the runner would refuse: exit 2, as for a bad argument.
class BadSiteFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A controller's address a run refuses before it sends.
class RefusedPeer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The site file of what discovery found; none when nothing answered, as
// the runner takes no site without devices.
void writeSite(const probe::ProbeOptions& options, const std::vector<bacnet::Discovered>& devices)
{
    if (devices.empty()) {
        std::cerr << "duzoriz-probe: no device answered; " << options.writeSite << " is not written"
                  << std::endl;
        // A plain return, not an error: discover() still prints its result and picks the exit
        // code.
        return;
    }
    probe::writeFile(options.writeSite, probe::siteFileText(devices, options.transport.localPort),
                     options.force);
    // Goes to standard error, so that standard output carries only the table or the JSON.
    std::cerr << "duzoriz-probe: " << probe::siteFileWritten(options.writeSite, devices)
              << std::endl;
}

// "duzoriz-probe --site site.json --watch 10", each argument quoted where a
// shell would need it.
std::string commandLine(int argc, char** argv)
{
    // A fixed name stands in for argv[0], so the line does not depend on the path the program was
    // started by.
    std::string line = "duzoriz-probe";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only characters on this list go unquoted. An empty argument is quoted as well, or it
        // would vanish from the line.
        const bool plain =
            !arg.empty() &&
            arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "0123456789-_=.,:/@%+[]") == std::string::npos;
        // Holds the opening quote only; the closing one is added where the argument joins the
        // line.
        std::string quoted = "'";
        for (char c : arg) {
            // A single quote cannot be escaped inside single quotes, so the text is closed, an
            // escaped quote added and the text reopened: it's becomes 'it'\''s'.
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        line += " " + (plain ? arg : quoted + "'");
    }
    return line;
}

// main calls this before run() starts, so the page bears the time the run began, in local time
// with its UTC offset.
probe::PageOrigin pageOrigin(int argc, char** argv)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char made[64];
    std::strftime(made, sizeof made, "%Y-%m-%d %H:%M:%S %z", &local);
    return {made, commandLine(argc, argv), DUZORIZ_VERSION};
}

// The HTML page, when --report asks for one.
void writeReport(const probe::ProbeOptions& options, const std::string& page)
{
    // An empty path means that no page was asked for.
    if (!options.report.empty()) {
        probe::writeFile(options.report, page, true);
    }
}

int discover(const probe::ProbeOptions& options, const probe::PageOrigin& origin,
             probe::ProgressLine& progress)
{
    probe::Discovery discovery;
    discovery.target = options.peer;
    discovery.timeoutMs = options.timeoutMs;
    // An empty peer stands for the local broadcast address.
    progress.show("Who-Is to " +
                  (options.peer.empty() ? "the local broadcast address" : options.peer) + ", " +
                  std::to_string(options.timeoutMs) + " ms for the I-Ams");
    // Besides returning the devices, the call fills discovery.listening through the last argument,
    // so the renderers below must come after it.
    discovery.devices = bacnet::discoverDevices(options.peer, options.device, options.timeoutMs,
                                                options.transport.route.network,
                                                options.transport.localPort, &discovery.listening);
    // The progress line goes before any result is written, so the two do not mix on a terminal.
    progress.clear();
    // The files first: a standard output that fails loses no file.
    writeReport(options, probe::renderDiscoveryHtml(discovery, origin));
    if (!options.writeSite.empty()) {
        writeSite(options, discovery.devices);
    }
    probe::writeStandardOutput(options.json ? probe::jsonText(probe::renderDiscoveryJson(discovery))
                                            : probe::renderDiscoveryTable(discovery));
    return probe::discoveryExitCode(discovery);
}

int probeController(const probe::ProbeOptions& options, const probe::PageOrigin& origin,
                    probe::ProgressLine& progress)
{
    // An empty text means the address is acceptable. Asked before the Exchange exists, so a
    // refused address ends the run with exit code 2.
    const std::string refused = bacnet::controllerAddressProblem(options.peer);
    if (!refused.empty()) {
        throw RefusedPeer(refused);
    }
    bacnet::Exchange exchange(options.peer, options.timeoutMs, options.retries, options.transport);
    probe::SurveyedDevice device;
    // The callback captures by reference and puts the controller's address before each step it
    // shows.
    device.report = probe::gatherReport(
        exchange, options.peer, options.device, {options.watchSeconds, options.everySeconds},
        [&](const std::string& step) { progress.show(options.peer + ": " + step); });
    progress.clear();
    // gatherReport is not given the timeout, so it is added here, before judge() and the renderers
    // read the report.
    device.report.timeoutMs = options.timeoutMs;
    device.verdict = probe::judge(device.report);
    // The list takes a copy of device, so timeout and verdict must be set by now. With one entry
    // and an empty site name, a single controller can use the page renderer of a whole site.
    const probe::Survey survey{"", {device}};
    writeReport(options, probe::renderSurveyHtml(survey, origin));
    probe::writeStandardOutput(
        options.json ? probe::jsonText(probe::renderJson(device.report, device.verdict))
                     : probe::renderTable(device.report, device.verdict));
    return device.verdict.exitCode;
}

int probeSite(const probe::ProbeOptions& options, const probe::PageOrigin& origin,
              probe::ProgressLine& progress)
{
    std::vector<SiteEntry> entries;
    try {
        entries = loadSiteFile(options.site);
    } catch (const std::runtime_error& e) {
        // Changes the type so that main returns 2. As a plain runtime_error it would end in the
        // last handler, with exit code 1.
        throw BadSiteFile(e.what());
    }
    // Takes the progress line itself, as it reports on several controllers.
    const probe::Survey survey =
        probe::surveySite(options.site, entries, options.jobs,
                          {options.watchSeconds, options.everySeconds}, progress);
    writeReport(options, probe::renderSurveyHtml(survey, origin));
    probe::writeStandardOutput(options.json ? probe::jsonText(probe::renderSurveyJson(survey))
                                            : probe::renderSurveyTable(survey));
    return probe::surveyExitCode(survey);
}

int run(const probe::ProbeOptions& options, const probe::PageOrigin& origin)
{
    // Drawn on standard error, so that redirected results stay free of it. The one object serves
    // whichever mode runs.
    probe::ProgressLine progress(probe::ProgressLine::wanted(options.quiet), STDERR_FILENO);
    // Discovery is tested first, so it wins if a site is set as well.
    if (options.discover) {
        return discover(options, origin, progress);
    }
    return options.site.empty() ? probeController(options, origin, progress)
                                : probeSite(options, origin, progress);
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything opens a descriptor: a closed standard output would
    // otherwise be the next socket opened.
    if (reopenClosedStreams().output) {
        probe::noteClosedStandardOutput();
    }
    probe::ProbeOptions options;
    try {
        // argv[0] is left out: the parser gets the arguments alone.
        options = probe::parseProbeOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const probe::UsageError& e) {
        std::cerr << "duzoriz-probe: " << e.what() << "\n" << probe::kUsage << std::endl;
        // Exit code 2 means the input was refused: here the arguments, below an address or a site
        // file.
        return 2;
    }
    try {
        if (options.help || options.version) {
            // Help wins when both are asked for. Nothing is sent to a controller on this path.
            probe::writeStandardOutput(options.help ? probe::helpText()
                                                    : std::string("duzoriz-probe ") +
                                                          DUZORIZ_VERSION + "\n");
            return 0;
        }
        // The result of the probe becomes the exit code.
        return run(options, pageOrigin(argc, argv));
    } catch (const bacnet::UnresolvedPeer& e) {
        // The first handler that matches is taken, so these specific ones must stand before
        // std::exception, which would catch them with exit code 1.
        std::cerr << "duzoriz-probe: " << e.what() << std::endl;
        return 2;
    } catch (const BadSiteFile& e) {
        std::cerr << "duzoriz-probe: " << e.what() << std::endl;
        return 2;
    } catch (const RefusedPeer& e) {
        std::cerr << "duzoriz-probe: " << e.what() << std::endl;
        return 2;
    } catch (const std::exception& e) {
        // Other failures during the run end here, such as a runtime_error that none of the
        // handlers above names.
        std::cerr << "duzoriz-probe: " << e.what() << std::endl;
        return 1;
    }
}

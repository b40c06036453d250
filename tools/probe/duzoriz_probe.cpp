// duzoriz-probe: before a site visit, asks a BACnet/IP controller what the
// driver will ask it, and says whether it can serve the driver.

#include <iostream>
#include <string>
#include <vector>

#include "bacnet/discovery.h"
#include "bacnet/exchange.h"
#include "bacnet/peer_socket.h"
#include "duzoriz_version.h"
#include "probe_discover.h"
#include "probe_gather.h"
#include "probe_options.h"
#include "probe_report.h"

namespace {

int discover(const probe::ProbeOptions& options)
{
    probe::Discovery discovery;
    discovery.target = options.peer;
    discovery.timeoutMs = options.timeoutMs;
    discovery.devices = bacnet::discoverDevices(options.peer, options.device, options.timeoutMs,
                                                options.transport.route.network,
                                                options.transport.localPort, &discovery.listening);
    if (options.json) {
        std::cout << probe::jsonText(probe::renderDiscoveryJson(discovery));
    } else {
        std::cout << probe::renderDiscoveryTable(discovery);
    }
    std::cout.flush();
    return probe::discoveryExitCode(discovery);
}

int probeController(const probe::ProbeOptions& options)
{
    bacnet::Exchange exchange(options.peer, options.timeoutMs, options.retries, options.transport);
    const probe::Report report =
        probe::gatherReport(exchange, options.peer, options.device, options.watchSeconds);
    const probe::Verdict verdict = probe::judge(report);
    if (options.json) {
        std::cout << probe::jsonText(probe::renderJson(report, verdict));
    } else {
        std::cout << probe::renderTable(report, verdict);
    }
    std::cout.flush();
    return verdict.exitCode;
}

}  // namespace

int main(int argc, char** argv)
{
    probe::ProbeOptions options;
    try {
        options = probe::parseProbeOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const probe::UsageError& e) {
        std::cerr << "duzoriz-probe: " << e.what() << "\n" << probe::kUsage << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << probe::helpText();
        return 0;
    }
    if (options.version) {
        std::cout << "duzoriz-probe " << DUZORIZ_VERSION << "\n";
        return 0;
    }
    try {
        return options.discover ? discover(options) : probeController(options);
    } catch (const bacnet::UnresolvedPeer& e) {
        std::cerr << "duzoriz-probe: " << e.what() << std::endl;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "duzoriz-probe: " << e.what() << std::endl;
        return 1;
    }
}

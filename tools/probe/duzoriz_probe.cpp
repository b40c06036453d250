// duzoriz-probe: before a site visit, asks a BACnet/IP controller what the
// driver will ask it, and says whether it can serve the driver.

#include <iostream>
#include <string>
#include <vector>

#include "bacnet/exchange.h"
#include "probe_gather.h"
#include "probe_options.h"
#include "probe_report.h"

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
    try {
        bacnet::Exchange exchange(options.peer, options.timeoutMs, options.retries,
                                  options.transport);
        const probe::Report report = probe::gatherReport(exchange, options.peer, options.device);
        const probe::Verdict verdict = probe::judge(report);
        if (options.json) {
            std::cout << probe::jsonText(probe::renderJson(report, verdict));
        } else {
            std::cout << probe::renderTable(report, verdict);
        }
        std::cout.flush();
        return verdict.exitCode;
    } catch (const std::exception& e) {
        std::cerr << "duzoriz-probe: " << e.what() << std::endl;
        return 1;
    }
}

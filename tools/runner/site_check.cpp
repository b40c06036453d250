/*
 * Configures each site entry on a real device of the plug-in and turns what was logged and what
 * failed into a report. checkSite reads the site file, checkDevices loads the plug-in and takes
 * the entries one by one, and the reports are written at the end as text or JSON. A signal noted
 * after the start ends the loop between two devices; the devices done until then are still
 * reported, but the exit code is 1.
 */
#include "site_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bacnet/peer_socket.h"
#include "console.h"
#include "device_check.h"
#include "host/Provider.h"
#include "host/ZOZSocketDevice.h"
#include "log_capture.h"
#include "plugin_log.h"
#include "run_state.h"
#include "signal_watch.h"
#include "site_file.h"
#include "write_all.h"
#include "zozhost/static_controller.h"

namespace {

// What a device without a peer logs at every round: the one line that
// devices configured earlier keep writing meanwhile.
const char* const kRoundLine = "duzoriz::RefreshStatus";

// A device with the controller that its Init was given. Members are destroyed in reverse order, so
// the device goes before this reference to its controller.
struct CheckedDevice {
    std::shared_ptr<zozhost::StaticController> controller;
    std::unique_ptr<ZOZSocketDevice> device;
};

// The host's settings without the peer, and no client: the device's rounds
// end before any request, so nothing is sent and no socket is opened.
std::shared_ptr<zozhost::StaticController> controllerWithoutPeer(const SiteEntry& entry)
{
    // A copy, so that the entry keeps its own settings for checkDevice.
    Json::Value settings = entry.hostSettings;
    settings.removeMember("peer");
    return std::make_shared<zozhost::StaticController>(settings, nullptr);
}

// Runs `call`; false, with the failure added, when it threw.
template <class Call>
bool attempt(const char* what, std::vector<std::string>& failures, Call call)
{
    // The second handler takes exceptions that do not derive from std::exception; with both, a
    // step that throws neither ends the check nor keeps the later steps from running.
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        failures.push_back(std::string(what) + " failed: " + e.what());
    } catch (...) {
        failures.push_back(std::string(what) + " failed: unknown exception");
    }
    return false;
}

// Init, InitSetting and the cache restore as a run makes them.
Configured configure(CheckedDevice& checked, const SiteEntry& entry)
{
    Configured configured;
    std::vector<std::string>& failures = configured.failures;
    ZOZSocketDevice& device = *checked.device;
    attempt("Init", failures, [&] { device.Init(checked.controller, entry.dataId, entry.config); });
    // InitSetting is tried even when Init threw, and settingsThrew tells of InitSetting alone.
    configured.settingsThrew =
        !attempt("InitSetting", failures, [&] { device.InitSetting(entry.config); });
    if (entry.hasCache) {
        attempt("LoadFromCache", failures, [&] {
            // A cache that is refused and one that makes the call throw both end up in the
            // failures, each with its own text.
            if (!device.LoadFromCache(entry.cache)) {
                failures.push_back("cache of " + std::to_string(entry.cache.size()) +
                                   " bytes not taken (a record is 47 bytes)");
            }
        });
    }
    return configured;
}

// Configures the devices one after another, reading back what each logged,
// until all are done or a signal came.
std::vector<DeviceReport> checkDevices(const std::vector<SiteEntry>& site, const PluginLoader& load,
                                       const SignalWatch& signals)
{
    std::vector<DeviceReport> reports;
    LogCapture capture;
    const std::unique_ptr<zozhost::PluginLibrary> library = load();
    std::vector<std::shared_ptr<Provider>> providers = library->providers();
    const ZOZSocketDeviceProvider* factory = zozhost::deviceFactory(providers);
    if (factory == nullptr) {
        throw std::runtime_error("the plug-in's get_providers gave no device provider");
    }
    std::vector<CheckedDevice> devices;
    for (const SiteEntry& entry : site) {
        // Tested between devices, so a device once begun is finished and the number of reports is
        // the number of devices checked.
        if (signals.received() != 0) {
            break;
        }
        devices.push_back({controllerWithoutPeer(entry), nullptr});
        devices.back().device.reset(factory->create());
        const Configured configured = configure(devices.back(), entry);
        // Read back before the next entry is configured, with the data id choosing this device's
        // lines.
        const ConfigurationLog log = readConfigurationLog(capture.take(kRoundLine), entry.dataId);
        reports.push_back(checkDevice(entry, log, configured));
        // A device may have no peer; then there is nothing to resolve.
        if (!entry.peer.empty()) {
            const std::string problem = bacnet::controllerAddressProblem(entry.peer);
            if (!problem.empty()) {
                std::vector<std::string>& problems = reports.back().problems;
                // In front, so that the report names an unusable address before the configuration
                // problems.
                problems.insert(problems.begin(), problem);
            }
        }
    }
    // Objects made by the plug-in may run its code when destroyed, so devices and then providers
    // go while `library` still lives. When something throws, the reverse order of declaration does
    // the same.
    devices.clear();
    providers.clear();
    return reports;
}

bool writeOut(const std::string& text, Console& console)
{
    if (writeAll(STDOUT_FILENO, text.data(), text.size()) != text.size()) {
        console.say(std::string("cannot write standard output: ") + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int checkSite(const CheckOptions& options, const PluginLoader& load, Console& console,
              RunState& state)
{
    // Built before the site file is read, so that a signal can end a read that stalls.
    SignalWatch signals(console, state);
    applyThreadDefaults(options.threads);
    std::vector<SiteEntry> entries;
    try {
        entries = loadSiteFile(options.site);
    } catch (const SiteFileError& e) {
        // In text mode the caller handles the error; in JSON mode its problems become a report
        // without devices, and the exit code is 1 even when that was written well.
        if (!options.json) {
            throw;
        }
        writeOut(reportJson({}, e.problems()), console);
        return 1;
    }
    signals.started();
    const std::vector<DeviceReport> reports = checkDevices(entries, load, signals);
    if (!writeOut(options.json ? reportJson(reports, {}) : reportText(reports), console)) {
        return 1;
    }
    if (signals.received() != 0) {
        console.say(std::string(signalName(signals.received())) +
                    " came: " + std::to_string(reports.size()) + " of " +
                    std::to_string(entries.size()) + " devices checked");
        return 1;
    }
    // state.failed() adds failures that were noted in the run state and not in a report.
    return problemCount(reports) == 0 && !state.failed() ? 0 : 1;
}

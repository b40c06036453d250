// duzoriz-host: loads the plug-in the way the field host does, creates its
// devices from a site file, and runs them until told to stop.

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/program_options.hpp>

#include "host/Provider.h"
#include "host/ZOZSocketDevice.h"
#include "runner_sink.h"
#include "site_file.h"
#include "zozhost/bacnet/udp_client.h"
#include "zozhost/plugin_library.h"
#include "zozhost/static_controller.h"

namespace po = boost::program_options;

namespace {

struct Options {
    std::string plugin;
    std::string site;
    std::string events;
    unsigned long long rounds = 0;
    double duration = 0;
};

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const char* const kUsage =
    "usage: duzoriz-host --plugin PATH --site FILE [--rounds N] [--duration SECONDS] "
    "[--events FILE]";

// Returns false when only the help was asked for.
bool parseOptions(int argc, char** argv, Options& options)
{
    po::options_description described("options");
    auto add = described.add_options();
    add("help", "show this help");
    add("plugin", po::value<std::string>(&options.plugin)->required(), "the plug-in to load");
    add("site", po::value<std::string>(&options.site)->required(), "the site file (JSON)");
    add("rounds", po::value<unsigned long long>(&options.rounds),
        "stop once every device completed N rounds");
    add("duration", po::value<double>(&options.duration), "stop after SECONDS");
    add("events", po::value<std::string>(&options.events),
        "write event lines to FILE (- for standard error)");
    po::variables_map values;
    po::store(po::command_line_parser(argc, argv).options(described).run(), values);
    if (values.count("help") != 0) {
        std::cout << kUsage << "\n" << described;
        return false;
    }
    po::notify(values);
    if (values.count("rounds") != 0 && options.rounds == 0) {
        throw po::error("--rounds must be at least 1");
    }
    if (values.count("duration") != 0 && !(options.duration > 0)) {
        throw po::error("--duration must be a positive number of seconds");
    }
    return true;
}

struct RunningDevice {
    unsigned int dataId;
    std::shared_ptr<host::StaticController> controller;
    std::unique_ptr<ZOZSocketDevice> device;
};

std::shared_ptr<host::StaticController> controllerFor(const SiteEntry& site)
{
    std::shared_ptr<host::BacnetClient> client;
    if (!site.peer.empty()) {
        try {
            client = std::make_shared<bacnet::UdpClient>(site.peer, site.timeoutMs, site.retries);
        } catch (const std::exception& e) {
            throw Failure("device " + std::to_string(site.dataId) + ": " + e.what());
        }
    }
    return std::make_shared<host::StaticController>(site.hostSettings, client);
}

// Init, InitSetting and the cache restore, as the field host runs them. A
// failing device is reported and stays in the host.
void configure(RunningDevice& running, const SiteEntry& site)
{
    const std::string name = "device " + std::to_string(site.dataId);
    running.device->Init(running.controller, site.dataId, site.config);
    try {
        running.device->InitSetting(site.config);
    } catch (const std::exception& e) {
        std::cerr << name << ": InitSetting failed: " << e.what() << std::endl;
    }
    if (!site.hasCache) {
        return;
    }
    try {
        if (!running.device->LoadFromCache(site.cache)) {
            std::cerr << name << ": cache of " << site.cache.size()
                      << " bytes not taken (a record is 47 bytes)" << std::endl;
        }
    } catch (const std::exception& e) {
        std::cerr << name << ": LoadFromCache failed: " << e.what() << std::endl;
    }
}

bool roundsDone(const RunnerSink& sink, const std::vector<RunningDevice>& devices,
                unsigned long long rounds)
{
    for (const RunningDevice& running : devices) {
        if (sink.rounds(running.dataId) < rounds) {
            return false;
        }
    }
    return true;
}

// Runs until a signal, the rounds or the duration say stop.
void waitForStop(const RunnerSink& sink, const std::vector<RunningDevice>& devices,
                 const Options& options, const sigset_t& stopSignals)
{
    const auto started = std::chrono::steady_clock::now();
    const timespec poll{0, 50 * 1000 * 1000};
    for (;;) {
        if (sigtimedwait(&stopSignals, nullptr, &poll) > 0) {
            return;
        }
        if (options.rounds != 0 && roundsDone(sink, devices, options.rounds)) {
            return;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        if (options.duration > 0 && elapsed.count() >= options.duration) {
            return;
        }
    }
}

std::unique_ptr<std::ostream> openEvents(const std::string& path, std::ostream*& events)
{
    if (path.empty()) {
        events = nullptr;
        return nullptr;
    }
    if (path == "-") {
        events = &std::cerr;
        return nullptr;
    }
    auto file = std::make_unique<std::ofstream>(path, std::ios::trunc);
    if (!*file) {
        throw Failure(path + ": cannot be written");
    }
    events = file.get();
    return file;
}

// Each device's BACnet client holds two descriptors (its socket and its
// wake-up descriptor): a large site needs more than the usual soft limit.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);  // the soft limit stays where it was otherwise
    }
}

int run(const Options& options)
{
    raiseDescriptorLimit();
    const std::vector<SiteEntry> site = loadSiteFile(options.site);
    std::ostream* events = nullptr;
    const std::unique_ptr<std::ostream> eventFile = openEvents(options.events, events);

    // Every thread started from here on inherits the blocked stop signals,
    // so only sigtimedwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const host::PluginLibrary library(options.plugin);
    std::vector<std::shared_ptr<Provider>> providers = library.providers();
    const ZOZSocketDeviceProvider* factory = host::deviceFactory(providers);
    if (factory == nullptr) {
        throw Failure("the plug-in's get_providers gave no device provider");
    }

    const auto sink = std::make_shared<RunnerSink>(events);
    host::setEventSink(sink);
    std::vector<RunningDevice> devices;
    for (const SiteEntry& entry : site) {
        devices.push_back({entry.dataId, controllerFor(entry), nullptr});
    }
    for (std::size_t i = 0; i < site.size(); ++i) {
        devices[i].device.reset(factory->create());
        configure(devices[i], site[i]);
    }
    waitForStop(*sink, devices, options, stopSignals);

    // A cancelled client fails its read in flight at once, so no destruction
    // below waits out a read's time-outs.
    for (RunningDevice& running : devices) {
        running.controller->cancel();
    }
    // A destruction waits for its device's request in flight: end all at once.
    std::vector<std::thread> stopping;
    for (RunningDevice& running : devices) {
        stopping.emplace_back([&running] { running.device.reset(); });
    }
    for (std::thread& thread : stopping) {
        thread.join();
    }
    devices.clear();
    providers.clear();
    host::setEventSink(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        if (!parseOptions(argc, argv, options)) {
            return 0;
        }
    } catch (const po::error& e) {
        std::cerr << "duzoriz-host: " << e.what() << "\n" << kUsage << std::endl;
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::cerr << "duzoriz-host: " << e.what() << std::endl;
        return 1;
    }
}

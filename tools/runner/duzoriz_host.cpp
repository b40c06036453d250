// duzoriz-host: loads the plug-in the way the field host does, creates its
// devices from a site file, and runs them until told to stop.

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/program_options.hpp>

#include "bacnet/peer_socket.h"
#include "bounded_work.h"
#include "console.h"
#include "csv_rows.h"
#include "duzoriz_version.h"
#include "futex_hash.h"
#include "host/Provider.h"
#include "host/ZOZSocketDevice.h"
#include "plugin_path.h"
#include "run_outputs.h"
#include "run_state.h"
#include "runner_sink.h"
#include "signal_watch.h"
#include "site_check.h"
#include "site_file.h"
#include "std_streams.h"
#include "thread_defaults.h"
#include "zozhost/plugin_library.h"
#include "zozhost/static_controller.h"
#include "zozhost/udp_bacnet_client.h"

namespace po = boost::program_options;

namespace {

using Clock = std::chrono::steady_clock;

// The most threads a stop destroys devices on, and the longest a stop may
// take: the clients are cancelled first, so no destruction waits for a
// read, and no device waits for an output.
constexpr std::size_t kStopThreads = 64;
// Added to the number of devices when the futex hash is sized, as room for threads that are not
// sampling threads.
constexpr std::size_t kOwnThreads = 8;
constexpr std::chrono::milliseconds kStopDeadline(2000);
// Keeps the conversion to clock ticks within 64 bits: 1e9 seconds are 1e18 nanoseconds, and a
// signed 64-bit count ends near 9.2e18.
constexpr double kLongestDuration = 1e9;
constexpr long long kMostRounds = 1000000000;
constexpr int kMostArenas = 1024;

// The defaults stand for an option not given: rounds 0 sets no target, duration 0 no time limit,
// spread 0 starts the devices together, and an empty site of output names no file. The thread
// settings bring their own defaults.
struct Options {
    std::string plugin;
    std::string site;
    std::string events;
    long long rounds = 0;
    double duration = 0;
    double spread = 0;
    ThreadDefaults threads;
    bool check = false;
    bool json = false;
    std::string csv;
};

// Ends a run with a message for the user: run() catches it, says its text and returns 1.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const char* const kUsage = "usage: duzoriz-host --plugin PATH --site FILE [--rounds N] "
                           "[--duration SECONDS] [--events FILE] [--spread SECONDS] "
                           "[--csv FILE] [--check [--json]]";

const char* const kAbout =
    "Loads the device plug-in PATH the way the field host does, creates the devices of the\n"
    "site file FILE and runs them until --rounds or --duration is reached, or SIGINT,\n"
    "SIGTERM or SIGHUP comes. The plug-in's log goes to standard output, the runner's\n"
    "lines to standard error.\n";

const char* const kSiteAndExitCodes =
    "plug-in: a --plugin name without a slash is looked for in\n"
    "  " DUZORIZ_INSTALLED_PLUGIN_DIR ", then on the library path, never in the\n"
    "  working directory (name one there as ./duzoriz.so)\n"
    "site file: {\"devices\": [{\"dataId\": 42, \"peer\": \"ADDRESS:PORT\", \"dnet\": N, "
    "\"dadr\": \"HEX\", \"bacnet\": {\"timeoutMs\": 3000, \"retries\": 3, \"localPort\": P}, "
    "\"config\": {...}, \"aoSettings\": {...}, \"cache\": \"HEX\"}]}\n"
    "  (only dataId is required; a member not shown here is an error)\n"
    "exit codes: 0 done as asked; 1 a failure (site file, plug-in, a device whose settings\n"
    "  or restore failed, a device short of --rounds, an output that cannot be written or\n"
    "  that stalled, a stop past its deadline); 2 bad arguments; 129, 130 or 143 SIGHUP,\n"
    "  SIGINT or SIGTERM before the devices start, again a second or more later, or during\n"
    "  the stop\n";

// Done means that the help or the version was printed and nothing is left to run.
enum class Parsed { Run, Done };

// What an option's value is, for "--events needs a file name".
std::string valueOf(const std::string& option)
{
    static const std::pair<const char*, const char*> kValues[] = {
        {"--plugin", "a path"},
        {"--site", "a file name"},
        {"--rounds", "a number"},
        {"--duration", "a number of seconds"},
        {"--events", "a file name"},
        {"--csv", "a file name"},
        {"--spread", "a number of seconds"},
        {"--thread-stack", "a size in KiB"},
        {"--malloc-arenas", "a number"},
    };
    for (const auto& [name, value] : kValues) {
        if (option == name) {
            return value;
        }
    }
    return "a value";
}

// The command line's options; an option given where a value belongs (as in
// "--events --rounds 1") is an error, not the value.
po::parsed_options parseCommandLine(int argc, char** argv, const po::options_description& described)
{
    // Filled with a placeholder first, because parsed_options has no default constructor and the
    // result must outlive the try block.
    po::parsed_options parsed(&described);
    try {
        parsed = po::command_line_parser(argc, argv).options(described).run();
    } catch (const po::invalid_command_line_syntax& e) {
        if (e.kind() != po::invalid_syntax::missing_parameter) {
            throw;
        }
        // Only a missing value is worded anew; other syntax errors go on unchanged to the handler
        // in main().
        throw po::error(e.get_option_name() + " needs " + valueOf(e.get_option_name()));
    }
    for (const po::option& option : parsed.options) {
        for (const std::string& value : option.value) {
            // A value that starts with "--" is taken for an option in the wrong place. A single
            // "-", as in "--events -", does not match and stays a value.
            if (!option.unregistered && value.rfind("--", 0) == 0) {
                const std::string name = "--" + option.string_key;
                throw po::error(name + " needs " + valueOf(name) + ", not the option " + value);
            }
        }
    }
    return parsed;
}

Parsed parseOptions(int argc, char** argv, Options& options)
{
    po::options_description described("options");
    auto add = described.add_options();
    add("help,h", "show this help");
    add("version", "print the version");
    add("plugin", po::value<std::string>(&options.plugin)->value_name("PATH")->required(),
        "the plug-in to load: a file, or a name without a slash (below)");
    add("site", po::value<std::string>(&options.site)->value_name("FILE")->required(),
        "the site file (JSON, below)");
    add("rounds", po::value<long long>(&options.rounds)->value_name("N"),
        "stop once every device sent N records");
    add("duration", po::value<double>(&options.duration)->value_name("SECONDS"),
        "stop after SECONDS (with --rounds: fail when they are not done by then)");
    add("events", po::value<std::string>(&options.events)->value_name("FILE"),
        "write every host call as a JSON line to FILE (- for standard error)");
    add("spread", po::value<double>(&options.spread)->value_name("SECONDS"),
        "start the devices evenly over SECONDS instead of all at once, so that their rounds do "
        "not stay in step (5 spreads them over one period)");
    add("thread-stack", po::value<std::size_t>(&options.threads.stackKiB)->value_name("KIB"),
        "stack of each thread the plug-in starts (default 256)");
    add("malloc-arenas", po::value<int>(&options.threads.mallocArenas)->value_name("N"),
        "most malloc arenas of the process (default 2)");
    add("csv", po::value<std::string>(&options.csv)->value_name("FILE"),
        "write a row per device round to FILE (- for standard output): time,dataId, then the "
        "nine values by instance");
    add("check", po::bool_switch(&options.check),
        "configure every device without BACnet traffic, print what each loaded and every "
        "mistake found, and exit: 0 none found, 1 some");
    add("json", po::bool_switch(&options.json),
        "with --check: print the report as one JSON document");
    const po::parsed_options parsed = parseCommandLine(argc, argv, described);
    // The program takes no positional arguments, so a word that belongs to no option is refused
    // rather than ignored.
    const std::vector<std::string> stray =
        po::collect_unrecognized(parsed.options, po::include_positional);
    if (!stray.empty()) {
        throw po::error("unexpected argument \"" + stray.front() + "\"");
    }
    po::variables_map values;
    po::store(parsed, values);
    // Help and version are answered before notify(), which is what enforces the required options;
    // otherwise --help would fail for want of --plugin and --site.
    if (values.count("help") != 0) {
        std::cout << kUsage << "\n\n" << kAbout << "\n" << described << "\n" << kSiteAndExitCodes;
        return Parsed::Done;
    }
    if (values.count("version") != 0) {
        std::cout << "duzoriz-host " << DUZORIZ_VERSION << "\n";
        return Parsed::Done;
    }
    // Until this call the fields of `options` still hold their defaults. The range checks below
    // read them, so they must come after it.
    po::notify(values);
    if (values.count("rounds") != 0 && (options.rounds < 1 || options.rounds > kMostRounds)) {
        throw po::error("--rounds must be from 1 to " + std::to_string(kMostRounds));
    }
    // The range is written as a negated "inside" test so that a NaN, for which every comparison is
    // false, is refused as well. The count test is needed because the default 0, meaning no limit,
    // would fail the range.
    if (values.count("duration") != 0 &&
        !(options.duration > 0 && options.duration <= kLongestDuration)) {
        throw po::error("--duration must be a positive number of seconds, at most 1e9");
    }
    if (!(options.spread >= 0 && options.spread <= kLongestDuration)) {
        throw po::error("--spread must be a number of seconds from 0 to 1e9");
    }
    if (options.threads.stackKiB < 64 || options.threads.stackKiB > 1024 * 1024) {
        throw po::error("--thread-stack must be from 64 to 1048576 KiB");
    }
    if (options.threads.mallocArenas < 1 || options.threads.mallocArenas > kMostArenas) {
        throw po::error("--malloc-arenas must be from 1 to " + std::to_string(kMostArenas));
    }
    if (values.count("csv") != 0 && options.csv.empty()) {
        throw po::error("--csv needs a file name");
    }
    // The two switches are tested by value, not by count(): bool_switch() stores a default of
    // false, so count() is 1 even when the switch was not given.
    if (options.json && !options.check) {
        throw po::error("--json goes only with --check");
    }
    // These options have no default in their descriptions, so count() tells whether the user gave
    // them, even with a value equal to the default such as "--spread 0".
    for (const char* name : {"rounds", "duration", "events", "csv", "spread"}) {
        if (options.check && values.count(name) != 0) {
            throw po::error(std::string("--check runs no rounds: --") + name +
                            " does not go with it");
        }
    }
    return Parsed::Run;
}

// Stream formatting drops trailing zeros and keeps six significant digits: 2.5 gives "2.5 s" and
// 10 gives "10 s".
std::string seconds(double value)
{
    std::ostringstream text;
    text << value << " s";
    return text.str();
}

std::string devicesText(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " device" : " devices");
}

// Raises the soft limit of open files to the hard one (each polling device
// has a socket); returns the limit in force.
rlim_t raiseOpenFilesLimit()
{
    rlimit limit{};
    // A failure here is not fatal. The result only goes into the message for a socket that could
    // not be opened, while the limit itself acts on the sockets opened later.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = raised.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            return raised.rlim_cur;
        }
    }
    return limit.rlim_cur;
}

// One entry per device of the site, in the site's order. `device` stays null until the device's
// start time comes. It is declared after `controller`, so it is destroyed first and the controller
// it was given is still there.
struct RunningDevice {
    unsigned int dataId;
    std::shared_ptr<zozhost::StaticController> controller;
    std::unique_ptr<ZOZSocketDevice> device;
};

// Without a peer the controller gets a null client. Otherwise the address is checked before a
// socket is opened, and each error is given the device's number, since the texts from below do not
// know which device they concern.
std::shared_ptr<zozhost::StaticController> controllerFor(const SiteEntry& site, rlim_t openFiles)
{
    std::shared_ptr<zozhost::BacnetClient> client;
    if (!site.peer.empty()) {
        const std::string refused = bacnet::controllerAddressProblem(site.peer);
        if (!refused.empty()) {
            throw Failure("device " + std::to_string(site.dataId) + ": " + refused);
        }
        try {
            client = std::make_shared<zozhost::UdpBacnetClient>(site.peer, site.timeoutMs,
                                                                site.retries, site.transport);
        } catch (const std::exception& e) {
            std::string message = "device " + std::to_string(site.dataId) + ": " + e.what();
            const std::string tooMany = std::strerror(EMFILE);
            // Recognises the lack of descriptors by the end of the message, since only the
            // exception's text is at hand. The length test keeps the subtraction from wrapping
            // around when the message is shorter than the error text.
            if (message.size() >= tooMany.size() &&
                message.compare(message.size() - tooMany.size(), tooMany.size(), tooMany) == 0) {
                message += " (the limit of open files is " + std::to_string(openFiles) + ")";
            }
            throw Failure(message);
        }
    }
    return std::make_shared<zozhost::StaticController>(site.hostSettings, client);
}

// The limits that a thread that cannot start may have hit: processes, and
// address space when one is set (each thread's stack is mapped in it).
std::string threadLimits()
{
    rlimit processes{};
    std::string text =
        getrlimit(RLIMIT_NPROC, &processes) != 0 || processes.rlim_cur == RLIM_INFINITY
            ? "no limit of processes is set"
            : "the limit of processes is " + std::to_string(processes.rlim_cur);
    rlimit space{};
    // The limit is in bytes and is shown in KiB; 1073741824 becomes 1048576 KiB.
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        text +=
            "; the address space is limited to " + std::to_string(space.rlim_cur / 1024) + " KiB";
    }
    return text;
}

// Init, InitSetting and the cache restore, as the field host runs them. A
// failing device is reported and stays in the host; returns what failed
// ("InitSetting", "LoadFromCache", "cache not taken"), or nothing.
std::string configure(RunningDevice& running, const SiteEntry& site, Console& console)
{
    const std::string name = "device " + std::to_string(site.dataId);
    // Init must come first: it gives the device its controller and data id before InitSetting
    // starts the sampling. The cache is restored last, and not at all when InitSetting failed.
    running.device->Init(running.controller, site.dataId, site.config);
    try {
        running.device->InitSetting(site.config);
    } catch (const std::system_error& e) {
        // The only thread the device starts is its sampling thread.
        if (e.code() == std::errc::resource_unavailable_try_again) {
            console.say("cannot start the sampling thread of " + name + ": " + e.what() + " (" +
                        threadLimits() + ")");
        } else {
            console.say(name + ": InitSetting failed: " + e.what());
        }
        return "InitSetting";
    } catch (const std::exception& e) {
        console.say(name + ": InitSetting failed: " + e.what());
        return "InitSetting";
    }
    if (!site.hasCache) {
        return "";
    }
    try {
        if (!running.device->LoadFromCache(site.cache)) {
            console.say(name + ": cache of " + std::to_string(site.cache.size()) +
                        " bytes not taken (a record is 47 bytes)");
            return "cache not taken";
        }
    } catch (const std::exception& e) {
        console.say(name + ": LoadFromCache failed: " + e.what());
        return "LoadFromCache";
    }
    return "";
}

// The devices short of `rounds`, as "device 42 sent 1 of 3 rounds, ...".
std::string shortOfRounds(const RunnerSink& sink, const std::vector<SiteEntry>& site,
                          unsigned long long rounds)
{
    // Keeps the line short on a large site: with 12 devices short of their rounds, ten are listed
    // and " and 2 devices more" follows. The loop still visits all devices to get the count.
    constexpr std::size_t kShown = 10;
    std::string text;
    std::size_t count = 0;
    for (const SiteEntry& entry : site) {
        const unsigned long long sent = sink.rounds(entry.dataId);
        if (sent >= rounds) {
            continue;
        }
        if (++count <= kShown) {
            text += (text.empty() ? "" : ", ") + std::string("device ") +
                    std::to_string(entry.dataId) + " sent " + std::to_string(sent) + " of " +
                    std::to_string(rounds) + (rounds == 1 ? " round" : " rounds");
        }
    }
    if (count > kShown) {
        text += " and " + devicesText(count - kShown) + " more";
    }
    return text;
}

enum class Cause { Signal, Rounds, Duration, Failure };

// Waits until a signal, the rounds, the duration or a failure says stop.
Cause waitForStop(const RunnerSink& sink, const std::vector<SiteEntry>& site,
                  const Options& options, RunState& state, const SignalWatch& signals)
{
    // Counted from this call, which comes after the last device was started. With 10 devices,
    // --spread 5 and --duration 10, the last device starts at 4.5 s and the run stops at about
    // 14.5 s.
    std::optional<Clock::time_point> end;
    if (options.duration > 0) {
        end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options.duration));
    }
    // The tests run before the first wait, so a stop that is already due returns at once. Their
    // order is their rank: a failure beats a signal, a signal beats finished rounds, and finished
    // rounds beat the time limit, so rounds completed just as the duration ends count as done.
    for (std::uint64_t seen = 0;; seen = state.wait(seen, end)) {
        if (state.failed()) {
            return Cause::Failure;
        }
        if (signals.received() != 0) {
            return Cause::Signal;
        }
        if (options.rounds != 0 && sink.devicesAtTarget() == site.size()) {
            return Cause::Rounds;
        }
        if (end && Clock::now() >= *end) {
            return Cause::Duration;
        }
    }
}

std::string causeText(Cause cause, const Options& options, const SignalWatch& signals)
{
    switch (cause) {
    case Cause::Signal:
        return std::string(signalName(signals.received())) +
               "; a signal again, a second or more later, ends at once";
    case Cause::Rounds:
        return "--rounds " + std::to_string(options.rounds) + " done";
    case Cause::Duration:
        return "--duration " + seconds(options.duration) + " passed";
    case Cause::Failure:
        // The failure has already been reported, so the text after the switch only points back to
        // it.
        break;
    }
    return "after the failure above";
}

// Destroys every device (its sampling thread stops and is joined) on a
// bounded number of threads, under the stop deadline.
void stopDevices(std::vector<RunningDevice>& devices, SignalWatch& signals, Console& console,
                 const std::string& why)
{
    // In the order of `devices`, so that the index a worker passes to done() stands for the same
    // device in both lists.
    std::vector<unsigned int> dataIds;
    for (const RunningDevice& running : devices) {
        dataIds.push_back(running.dataId);
    }
    // A cancelled client fails its read in flight at once, so no destruction
    // below waits out a read's time-outs.
    for (RunningDevice& running : devices) {
        running.controller->cancel();
    }
    // Declared before `work`, so that it is destroyed after it: the helpers, which call done(),
    // are joined by then even when an exception leaves this function early.
    StopProgress progress(dataIds);
    BoundedWork work(devices.size(), [&](std::size_t i) {
        // Each index is handed out once, so no two threads touch the same element, and the vector
        // must not change its size while the work runs. A device that was not started holds null,
        // for which reset() does nothing.
        devices[i].device.reset();
        progress.done(i);
    });
    // hardware_concurrency() may return 0 when the number is unknown; it then counts as 1.
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    // Twice the processors, but no more than the devices or the fixed maximum. 100 devices on 8
    // processors give min(100, 16, 64) = 16: 15 helpers and the calling thread, which takes items
    // in finish().
    const std::size_t wanted = std::min({devices.size(), 2 * hardware, kStopThreads});
    work.startHelpers(wanted > 0 ? wanted - 1 : 0);
    // The deadline is set before this thread takes its share of the work, because a destruction
    // that hangs would keep it from getting any further. stopped() comes only once the last device
    // is gone.
    signals.stopping(kStopDeadline, progress);
    console.say("stopping " + devicesText(devices.size()) + " (" + why + ")");
    work.finish();
    signals.stopped();
}

// Uninstalls the sink once the devices are gone.
struct SinkInstalled {
    explicit SinkInstalled(std::shared_ptr<zozhost::EventSink> sink)
    {
        zozhost::setEventSink(std::move(sink));
    }
    ~SinkInstalled() { zozhost::setEventSink(nullptr); }
    SinkInstalled(const SinkInstalled&) = delete;
    SinkInstalled& operator=(const SinkInstalled&) = delete;
};

// Waits until `at`; false when a signal or a failure came first.
bool waitUntil(Clock::time_point at, RunState& state, const SignalWatch& signals)
{
    // A time already past gives true without a look at signals or failures. With --spread 0 each
    // device is therefore started, and a stop that came meanwhile is acted on in waitForStop().
    for (std::uint64_t seen = 0; Clock::now() < at; seen = state.wait(seen, at)) {
        if (state.failed() || signals.received() != 0) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<SignalWatch> watchSignals(Console& console, RunState& state)
{
    try {
        // Only the failure to start the thread is reworded here; run() then says it and ends with
        // 1.
        return std::make_unique<SignalWatch>(console, state);
    } catch (const std::system_error& e) {
        throw Failure(std::string("cannot start the thread that takes signals: ") + e.what());
    }
}

void warnOfDevicesWithoutPeer(const std::vector<SiteEntry>& site, long long rounds,
                              Console& console)
{
    for (const SiteEntry& entry : site) {
        if (!entry.peer.empty()) {
            continue;
        }
        std::string warning =
            "warning: device " + std::to_string(entry.dataId) + " has no peer and polls nothing";
        // A restored cache is the one record such a device sends.
        if (rounds > (entry.hasCache ? 1 : 0)) {
            warning += "; --rounds " + std::to_string(rounds) + " cannot complete";
        }
        console.say(warning);
    }
}

// "device 42 (InitSetting), device 43 (LoadFromCache)".
std::string listFailures(const std::vector<std::string>& failures)
{
    std::string text;
    for (const std::string& failure : failures) {
        text += (text.empty() ? "" : ", ") + failure;
    }
    return text;
}

// Binds every fixed local port the site names before any device opens a
// socket: an ephemeral port of an earlier device could otherwise take one
// (47808 lies in the ephemeral range of many systems). The devices join the
// ports held here.
std::vector<zozhost::HeldLocalPort> holdFixedPorts(const std::vector<SiteEntry>& site)
{
    std::vector<zozhost::HeldLocalPort> held;
    for (const SiteEntry& entry : site) {
        // An entry without a peer opens no socket, and local port 0 leaves the choice to the
        // kernel, so neither has a port to hold.
        if (entry.peer.empty() || entry.transport.localPort == 0) {
            continue;
        }
        try {
            held.emplace_back(entry.transport.localPort);
        } catch (const std::exception& e) {
            throw Failure("device " + std::to_string(entry.dataId) + ": " + e.what());
        }
    }
    return held;
}

// A shared local port whose receive queue the kernel granted smaller than
// asked for its devices (net.core.rmem_max, without CAP_NET_ADMIN) may drop
// replies under load.
void warnOfShortReceiveQueues(Console& console)
{
    for (const zozhost::LocalPortQueue& queue : zozhost::localPortQueues()) {
        if (queue.granted < queue.asked) {
            console.say("local UDP port " + std::to_string(queue.port) + ": receive queue of " +
                        std::to_string(queue.granted) + " octets granted, " +
                        std::to_string(queue.asked) +
                        " asked for its devices (net.core.rmem_max is lower)");
        }
    }
}

// Brings up signals, outputs, limits, site, ports, plug-in and devices in that order, waits for a
// cause to stop, and takes the devices down before the outputs. The locals are ordered for the way
// back too: when an exception leaves the function, they are destroyed in reverse, so the devices
// go before the sink, the plug-in, the held ports and the outputs they depend on.
int runDevices(const Options& options, Console& console, RunState& state)
{
    // Signals are taken from the start: the site file may be a FIFO that
    // never ends.
    const std::unique_ptr<SignalWatch> signals = watchSignals(console, state);
    // Started before the plug-in's thread defaults apply: they may not suit
    // the runner's own threads.
    std::unique_ptr<RunOutputs> outputs;
    try {
        outputs = std::make_unique<RunOutputs>(console, state, options.events, options.csv);
    } catch (const std::system_error& e) {
        throw Failure(std::string("cannot start the threads that write the outputs: ") + e.what());
    }
    applyThreadDefaults(options.threads);
    // Must come before the ports are held and the clients are made, as those open the sockets the
    // higher limit is meant for.
    const rlim_t openFiles = raiseOpenFilesLimit();
    const std::vector<SiteEntry> site = loadSiteFile(options.site);
    // Lives to the end of the function, so the ports stay held while devices use them.
    const std::vector<zozhost::HeldLocalPort> fixedPorts = holdFixedPorts(site);
    // A sampling thread per device, and the runner's own few.
    sizeFutexHash(site.size() + kOwnThreads);
    warnOfDevicesWithoutPeer(site, options.rounds, console);
    const auto sink = std::make_shared<RunnerSink>(console, state, outputs->events());
    sink->setTarget(static_cast<unsigned long long>(options.rounds));
    if (outputs->rows() != nullptr) {
        sink->writeRows(std::make_unique<CsvRows>(*outputs->rows()));
    }

    // Declared before the providers and the devices, so that it is destroyed after them: their
    // destructors are code of the plug-in and need the library still loaded.
    const std::unique_ptr<zozhost::PluginLibrary> library =
        loadPlugin(options.plugin, DUZORIZ_INSTALLED_PLUGIN_DIR);
    std::vector<std::shared_ptr<Provider>> providers = library->providers();
    const ZOZSocketDeviceProvider* factory = zozhost::deviceFactory(providers);
    if (factory == nullptr) {
        throw Failure("the plug-in's get_providers gave no device provider");
    }

    const SinkInstalled installed(sink);
    std::vector<RunningDevice> devices;
    // All controllers are made before the first device starts, so a bad address or a lack of
    // descriptors ends the run before anything is polled.
    for (const SiteEntry& entry : site) {
        devices.push_back({entry.dataId, controllerFor(entry, openFiles), nullptr});
    }
    warnOfShortReceiveQueues(console);
    signals->started();
    std::vector<std::string> failures;
    const Clock::time_point started = Clock::now();
    // The gap between two starts: 5 seconds over 10 devices give 0.5 s, so device i starts at i *
    // 0.5 s and the last at 4.5 s. For an empty site the quotient is not used, as the loop does
    // not run.
    const std::chrono::duration<double> spread(options.spread / static_cast<double>(site.size()));
    for (std::size_t i = 0; i < site.size(); ++i) {
        const auto offset = std::chrono::duration_cast<Clock::duration>(spread * i);
        // The offsets count from one common start, so time spent configuring a device does not add
        // up over the later ones. On a stop, the devices not reached keep their null pointer.
        if (!waitUntil(started + offset, state, *signals)) {
            break;
        }
        devices[i].device.reset(factory->create());
        const std::string failed = configure(devices[i], site[i], console);
        if (!failed.empty()) {
            // A device that failed to configure does not end the run; it is remembered for the
            // verdict, which makes the exit code 1.
            failures.push_back("device " + std::to_string(site[i].dataId) + " (" + failed + ")");
        }
    }
    const Cause cause = waitForStop(*sink, site, options, state, *signals);
    stopDevices(devices, *signals, console, causeText(cause, options, *signals));
    // The devices themselves are gone already; this releases their controllers and clients. The
    // providers follow, while the library is still loaded.
    devices.clear();
    providers.clear();

    // What the run comes to is said before the outputs' last writes.
    const auto verdict = [&] {
        // A failed run is 1 whatever else happened, and the summary lines below are left out.
        if (state.failed()) {
            return 1;
        }
        int result = 0;
        if (!failures.empty()) {
            console.say("settings or restore failed: " + listFailures(failures));
            result = 1;
        }
        if (options.rounds != 0) {
            const std::string shortfall =
                shortOfRounds(*sink, site, static_cast<unsigned long long>(options.rounds));
            if (!shortfall.empty()) {
                const std::string ended =
                    cause == Cause::Duration
                        ? "--duration " + seconds(options.duration) + " ended"
                        : std::string(signalName(signals->received())) + " came";
                console.say(ended + " before --rounds " + std::to_string(options.rounds) + ": " +
                            shortfall);
                result = 1;
            }
        }
        return result;
    };
    const int result = verdict();
    const bool whole = outputs->finish();
    // The state is tested again because the last writes in finish() can fail too:
    // Console::reportFailure() marks the run failed when standard error cannot be written, which
    // may come after the verdict.
    return whole && !state.failed() ? result : 1;
}

int run(const Options& options)
{
    // Declared before the console, which keeps a pointer to it and so must not outlive it.
    RunState state;
    Console console(&state);
    try {
        if (options.check) {
            // The plug-in is handed over as a function that loads it, so checkSite() decides when
            // that happens, and an error in loading is thrown from within that call.
            return checkSite(
                {options.site, options.threads, options.json},
                [&] { return loadPlugin(options.plugin, DUZORIZ_INSTALLED_PLUGIN_DIR); }, console,
                state);
        }
        return runDevices(options, console, state);
    } catch (const SiteFileError& e) {
        // A site file can have several mistakes; each gets a line of its own, so that they can be
        // mended in one go.
        for (const std::string& problem : e.problems()) {
            console.say(problem);
        }
        return 1;
    } catch (const std::exception& e) {
        console.say(e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything opens a descriptor.
    const ClosedStreams closed = reopenClosedStreams();
    // Done before any thread exists, since a new thread inherits the signal mask of the one that
    // creates it.
    blockRunnerSignals();
    // Each notice goes to the stream that still has a reader. When both were closed there is none,
    // and nothing is said.
    if (closed.output && !closed.error) {
        Console(nullptr).say("standard output was closed; the plug-in's log goes to /dev/null");
    }
    if (closed.error && !closed.output) {
        std::cout << "duzoriz-host: standard error was closed; the runner's messages go to "
                     "/dev/null"
                  << std::endl;
    }
    Options options;
    try {
        if (parseOptions(argc, argv, options) == Parsed::Done) {
            // Flushed before the stream is tested, since a write error may show only when the
            // buffer is emptied: "--help" into a full disk then gives 1, not 0.
            std::cout.flush();
            return std::cout ? 0 : 1;
        }
    } catch (const po::error& e) {
        // A console without a run state or outputs writes straight to standard error, which is all
        // that is needed before a run exists.
        Console console(nullptr);
        console.say(e.what());
        console.say(std::string(kUsage) + "; --help for more");
        return 2;
    }
    return run(options);
}

/*
 * Turns the command line into a ProbeOptions or throws a UsageError with a one-line reason. One
 * table of options feeds both the parser and the help text, so the two list the same options.
 * Parsing goes from coarse to fine: Boost checks the syntax, help and version return early, then
 * the mode is settled and combinations that make no sense are refused, and only then are the
 * single values checked and copied. An option not given leaves the default of its ProbeOptions
 * field in place.
 */
#include "probe_options.h"

#include <initializer_list>
#include <sstream>

#include <boost/program_options.hpp>

#include "bacnet/peer.h"
#include "bacnet/route.h"

namespace po = boost::program_options;

namespace probe {
namespace {

// Upper limits for inRange. Each one fits the narrower type its option is cast to, so raising one
// means checking that cast: kMaxPort, for example, is the largest value a std::uint16_t holds.
constexpr long long kMaxDevice = 4194302;
constexpr long long kMaxTimeoutMs = 600000;
constexpr long long kMaxRetries = 100;
constexpr long long kMaxWatchSeconds = 3600;
constexpr long long kMaxPort = 65535;
constexpr long long kMaxJobs = 64;

// Options declared without a po::value are plain flags whose presence is tested with count().
// Numbers are declared without defaults, so count() also tells whether the user gave them.
po::options_description describedOptions()
{
    po::options_description described("options");
    auto add = described.add_options();
    add("help,h", "show this help");
    add("version", "print the version");
    add("discover", "list the devices that answer a Who-Is sent to ADDRESS:PORT, or "
                    "broadcast to port 47808 without it");
    add("device", po::value<long long>()->value_name("N"),
        "ask for and read the device of instance N only");
    add("json", "print the report as one JSON document");
    add("timeout", po::value<long long>()->value_name("MS"),
        "milliseconds to wait for each reply (3000)");
    add("retries", po::value<long long>()->value_name("N"),
        "resends of a request without reply (3)");
    add("watch", po::value<long long>()->value_name("SECONDS"),
        "read every present-value again for SECONDS and warn of those that did not "
        "change");
    add("every", po::value<long long>()->value_name("S"),
        "with --watch: seconds between the reads (1)");
    // Kept as text because parseRouteNetwork does the reading and supplies the error message.
    add("dnet", po::value<std::string>()->value_name("N"),
        "network of a device behind the router at ADDRESS:PORT (with --discover: the "
        "network to ask)");
    add("dadr", po::value<std::string>()->value_name("HEX"),
        "that device's address on it, 1 to 6 octets (\"0c\")");
    add("local-port", po::value<long long>()->value_name("P"),
        "send from UDP port P (for devices that reply only to P)");
    add("site", po::value<std::string>()->value_name("FILE"),
        "probe every device of the runner's site file FILE");
    // Built from kDefaultJobs so that the help shows the default actually used.
    static const std::string jobs =
        "with --site: devices probed at once (" + std::to_string(kDefaultJobs) + ")";
    add("jobs", po::value<long long>()->value_name("N"), jobs.c_str());
    add("report", po::value<std::string>()->value_name("FILE"),
        "also write the report as one HTML page to FILE");
    add("write-site", po::value<std::string>()->value_name("FILE"),
        "with --discover: write a site file of the devices found to FILE");
    add("force", "with --write-site: replace FILE if it exists");
    add("quiet", "show no progress line on a terminal");
    return described;
}

// Numbers are read as long long and checked here, so "-1" is not wrapped
// into a large unsigned value.
long long inRange(const po::variables_map& values, const char* name, long long low, long long high)
{
    // The option must have been given: as() throws on an absent one, and that is not a UsageError.
    // Both limits are allowed, so a local port of 65535 passes and 65536 gives "--local-port must
    // be from 1 to 65535".
    const long long value = values[name].as<long long>();
    if (value < low || value > high) {
        throw UsageError(std::string("--") + name + " must be from " + std::to_string(low) +
                         " to " + std::to_string(high));
    }
    return value;
}

// Options that the mode `mode` takes from elsewhere or has no use for.
void refuseWith(const po::variables_map& values, const char* mode,
                std::initializer_list<const char*> names)
{
    // The first name in the caller's list that was given is the one reported, whatever the order
    // on the command line.
    for (const char* name : names) {
        if (values.count(name) != 0) {
            throw UsageError(std::string("--") + name + " does not go with " + mode);
        }
    }
}

// An option that only means something beside `other`.
void needs(const po::variables_map& values, const char* name, const char* other)
{
    if (values.count(name) != 0 && values.count(other) == 0) {
        throw UsageError(std::string("--") + name + " goes only with --" + other);
    }
}

// An empty name would leave the field equal to its default, as if the option had not been given,
// so it is refused here.
std::string nonEmpty(const po::variables_map& values, const char* name)
{
    const std::string& value = values[name].as<std::string>();
    if (value.empty()) {
        throw UsageError(std::string("--") + name + " needs a file name");
    }
    return value;
}

// A controller's address, or with --discover the address a Who-Is goes to
// (which may be a subnet's broadcast address).
const std::string& checkedPeer(const std::string& peer, bool discover)
{
    // The host and port are parsed only to check the address and are then dropped; the caller gets
    // its own string back by reference, so that string must outlive the use of the result.
    std::string host;
    std::uint16_t port = 0;
    std::string error;
    const bool parsed = discover ? bacnet::parsePeer(peer, host, port, error)
                                 : bacnet::parseControllerPeer(peer, host, port, error);
    if (!parsed) {
        throw UsageError("bad address " + peer + ": " + error);
    }
    return peer;
}

// --dnet and --dadr: both or neither.
bacnet::Route readRoute(const po::variables_map& values)
{
    const bool network = values.count("dnet") != 0;
    const bool address = values.count("dadr") != 0;
    bacnet::Route route;
    if (!network && !address) {
        return route;
    }
    // Neither was ruled out above, so a difference means exactly one was given, and the message
    // names the one that is missing.
    if (network != address) {
        throw UsageError(network ? "--dnet needs --dadr, the device's address on that network"
                                 : "--dadr needs --dnet, the network number of the device");
    }
    std::string error;
    // The network and the address are filled into the same route in turn; a failure of either
    // throws, so no half-filled route is returned.
    if (!bacnet::parseRouteNetwork(values["dnet"].as<std::string>(), route.network, error)) {
        throw UsageError("--dnet " + error);
    }
    if (!bacnet::parseRouteAddress(values["dadr"].as<std::string>(), route, error)) {
        throw UsageError("--dadr " + error);
    }
    return route;
}

}  // namespace

// A const pointer at namespace scope would be local to its file; the extern declaration in the
// header makes it visible to others.
const char* const kUsage =
    "usage: duzoriz-probe ADDRESS:PORT [--device N] [--json] [--timeout MS] [--retries N] "
    "[--watch SECONDS]\n"
    "                     [--every S] [--dnet N --dadr HEX] [--local-port P] [--report FILE] "
    "[--quiet]\n"
    "       duzoriz-probe --site FILE [--jobs N] [--json] [--watch SECONDS [--every S]] "
    "[--report FILE]\n"
    "                     [--quiet]\n"
    "       duzoriz-probe --discover [ADDRESS:PORT] [--dnet N] [--local-port P] [--device N] "
    "[--json]\n"
    "                     [--timeout MS] [--report FILE] [--write-site FILE [--force]] "
    "[--quiet]";

std::string helpText()
{
    std::ostringstream out;
    out << kUsage << "\n"
        << "Reads a BACnet/IP controller the way duzoriz.so polls it (Who-Is, ReadProperty\n"
        << "only) and tells whether it can serve the driver: exit 0 if it can (warnings\n"
        << "listed), 1 if not, 2 for bad arguments. With --discover it lists the devices\n"
        << "that answer a Who-Is: exit 0 if any did, 1 if none. With --site it probes\n"
        << "every device of a site file: exit 0 if every one can serve the driver, 1 if\n"
        << "not, 2 for a bad site file.\n"
        << describedOptions();
    return out.str();
}

ProbeOptions parseProbeOptions(const std::vector<std::string>& args)
{
    po::options_description hidden;
    hidden.add_options()("peer", po::value<std::string>());
    po::options_description all;
    all.add(describedOptions()).add(hidden);
    po::positional_options_description positional;
    // At most one positional argument is taken; a second makes Boost throw, which ends as a
    // UsageError below.
    positional.add("peer", 1);
    po::variables_map values;
    try {
        // No abbreviations: a prefix that names one option today ("--write")
        // would name another once one more option shares it.
        const int style =
            po::command_line_style::default_style & ~po::command_line_style::allow_guessing;
        // Text that is not a number for a numeric option, or a single-valued option given twice,
        // fails here and not in the range checks.
        po::store(
            po::command_line_parser(args).options(all).positional(positional).style(style).run(),
            values);
        po::notify(values);
    } catch (const po::error& e) {
        throw UsageError(e.what());
    }
    ProbeOptions options;
    // Returns before the checks on modes and values, so "--help" works without an address or
    // beside options that do not go together. With both given, help wins.
    if (values.count("help") != 0 || values.count("version") != 0) {
        options.help = values.count("help") != 0;
        options.version = !options.help;
        return options;
    }
    options.discover = values.count("discover") != 0;
    const bool site = values.count("site") != 0;
    if (values.count("peer") == 0 && !options.discover && !site) {
        throw UsageError("missing ADDRESS:PORT of the controller");
    }
    if (options.discover) {
        // --site is refused here, so from this point on at most one of the two modes is active.
        refuseWith(values, "--discover", {"retries", "watch", "dadr", "site"});
    }
    if (site) {
        if (values.count("peer") != 0) {
            throw UsageError("ADDRESS:PORT does not go with --site: the site file gives each "
                             "device's peer");
        }
        refuseWith(values, "--site",
                   {"device", "timeout", "retries", "dnet", "dadr", "local-port"});
        options.site = values["site"].as<std::string>();
    }
    // Together these form chains: --force needs --write-site, which needs --discover. Likewise
    // --every needs --watch, which --discover refuses, so --every cannot be used with --discover
    // either.
    needs(values, "jobs", "site");
    needs(values, "write-site", "discover");
    needs(values, "force", "write-site");
    needs(values, "every", "watch");
    if (values.count("jobs") != 0) {
        options.jobs = static_cast<int>(inRange(values, "jobs", 1, kMaxJobs));
    }
    if (values.count("report") != 0) {
        options.report = nonEmpty(values, "report");
    }
    if (values.count("write-site") != 0) {
        options.writeSite = nonEmpty(values, "write-site");
    }
    options.force = values.count("force") != 0;
    options.quiet = values.count("quiet") != 0;
    if (values.count("peer") != 0) {
        options.peer = checkedPeer(values["peer"].as<std::string>(), options.discover);
    }
    if (values.count("device") != 0) {
        // Instance 0 is valid, which is why the field is an optional and not a number with a
        // reserved value.
        options.device = static_cast<std::uint32_t>(inRange(values, "device", 0, kMaxDevice));
    }
    options.json = values.count("json") != 0;
    if (values.count("timeout") != 0) {
        options.timeoutMs = static_cast<int>(inRange(values, "timeout", 1, kMaxTimeoutMs));
    }
    if (values.count("retries") != 0) {
        options.retries = static_cast<int>(inRange(values, "retries", 0, kMaxRetries));
    }
    if (values.count("watch") != 0) {
        options.watchSeconds = static_cast<int>(inRange(values, "watch", 1, kMaxWatchSeconds));
    }
    if (values.count("every") != 0) {
        // The upper limit is the watch just read, so this must stay after it; needs() has made
        // sure that --watch was given. With "--watch 10", "--every 11" is refused as not being
        // from 1 to 10.
        options.everySeconds = static_cast<int>(inRange(values, "every", 1, options.watchSeconds));
    }
    // Asking a whole network needs no device address, so --dnet stands alone here, whereas
    // readRoute would demand --dadr. In the other case a --site run gets the default route, since
    // both options were refused above.
    if (options.discover && values.count("dnet") != 0) {
        std::string error;
        if (!bacnet::parseRouteNetwork(values["dnet"].as<std::string>(),
                                       options.transport.route.network, error)) {
            throw UsageError("--dnet " + error);
        }
    } else {
        options.transport.route = readRoute(values);
    }
    if (values.count("local-port") != 0) {
        options.transport.localPort =
            static_cast<std::uint16_t>(inRange(values, "local-port", 1, kMaxPort));
    }
    return options;
}

}  // namespace probe

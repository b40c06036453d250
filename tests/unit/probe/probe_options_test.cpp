/*
 * Checks how parseProbeOptions turns a command line into a ProbeOptions value, and which command
 * lines it refuses. Accepted lines are parsed and their fields compared, at the defaults, at the
 * limits and in the combinations for one controller, a site file and discovery. Refused lines
 * stand in the table kBad, where each row runs as a test of its own and must end in a UsageError
 * that holds a given piece of text. The tests share no parsed state, but the limits accepted in
 * one test have their neighbours refused in the table, so a changed range touches both places.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bacnet/route.h"
#include "probe_options.h"

namespace probe::test {
namespace {

using Args = std::vector<std::string>;

// With the address alone, the other fields keep these values. watchSeconds 0 stands for no watch:
// --watch itself refuses 0, so the two cannot be confused.
TEST(ParseProbeOptions, DefaultsLikeTheRunner)
{
    const ProbeOptions options = parseProbeOptions({"192.0.2.10:47808"});
    EXPECT_EQ(options.peer, "192.0.2.10:47808");
    EXPECT_FALSE(options.device);
    EXPECT_FALSE(options.json);
    EXPECT_EQ(options.timeoutMs, 3000);
    EXPECT_EQ(options.retries, 3);
    EXPECT_EQ(options.watchSeconds, 0);
    EXPECT_FALSE(options.discover);
    EXPECT_FALSE(options.help);
    EXPECT_FALSE(options.version);
}

TEST(ParseProbeOptions, TakesEveryOption)
{
    // Mixes both ways to give a value, --timeout=250 and --retries 0, and puts the address last,
    // so neither the form nor the position of the address may matter.
    const ProbeOptions options = parseProbeOptions(
        {"--device", "1001", "--json", "--timeout=250", "--retries", "0", "controller.local"});
    EXPECT_EQ(options.peer, "controller.local");
    EXPECT_EQ(options.device, 1001u);
    EXPECT_TRUE(options.json);
    EXPECT_EQ(options.timeoutMs, 250);
    EXPECT_EQ(options.retries, 0);
}

TEST(ParseProbeOptions, TakesTheLimits)
{
    // The low end of each range. Device 0 is a valid instance and 0 retries a valid count, so
    // neither may be taken for an option that was not given.
    const ProbeOptions low =
        parseProbeOptions({"127.0.0.1:47808", "--device", "0", "--timeout", "1", "--retries", "0"});
    EXPECT_EQ(low.device, 0u);
    EXPECT_EQ(low.timeoutMs, 1);
    // The high end. 4194302 is the largest instance a device can have, since 4194303, all 22 bits
    // set, is BACnet's wildcard; kBad holds it as a refused value.
    const ProbeOptions high = parseProbeOptions(
        {"127.0.0.1:1", "--device", "4194302", "--timeout", "600000", "--retries", "100"});
    EXPECT_EQ(high.device, 4194302u);
    EXPECT_EQ(high.timeoutMs, 600000);
    EXPECT_EQ(high.retries, 100);
}

TEST(ParseProbeOptions, TakesTheRouteOfADeviceBehindARouter)
{
    // 65534 is the last usable network number, 65535 being the global broadcast. Twelve hex digits
    // give the longest address taken, 6 octets; upper and lower case may be mixed, and
    // describeRoute writes them in lower case.
    const ProbeOptions options =
        parseProbeOptions({"127.0.0.1:47808", "--dnet", "65534", "--dadr", "0A1b2C3d4E5f"});
    EXPECT_EQ(options.transport.route.network, 65534);
    EXPECT_EQ(bacnet::describeRoute(options.transport.route),
              "network 65534, address 0a1b2c3d4e5f");
    // Without --dnet and --dadr the route stays unrouted, which is how a device on the local
    // network is told from one behind a router.
    EXPECT_FALSE(parseProbeOptions({"127.0.0.1:47808"}).transport.route.routed());
    EXPECT_EQ(parseProbeOptions({"127.0.0.1:47808", "--local-port", "47808"}).transport.localPort,
              47808);
    // Port 0 means that no local port was asked for. The option refuses 0, so the value can only
    // come from the default.
    EXPECT_EQ(parseProbeOptions({"127.0.0.1:47808"}).transport.localPort, 0);
    // Discovery asks one network, with no device address on it.
    const ProbeOptions discovery = parseProbeOptions({"--discover", "--dnet", "5"});
    // The same --dnet without --dadr is an error when one controller is read, as the row
    // dnet_without_dadr shows; only discovery may leave the address out.
    EXPECT_EQ(discovery.transport.route.network, 5);
}

TEST(ParseProbeOptions, TakesASiteAndTheReportFiles)
{
    // A watch of 4 s read every 2 s keeps the rule that the interval must not exceed the watch;
    // --every 5 would be refused here.
    const ProbeOptions site =
        parseProbeOptions({"--site", "site.json", "--jobs", "3", "--watch", "4", "--every", "2",
                           "--report", "site.html", "--quiet"});
    EXPECT_EQ(site.site, "site.json");
    // A site file takes the place of the address, so peer has to stay empty; giving both is
    // refused.
    EXPECT_TRUE(site.peer.empty());
    EXPECT_EQ(site.jobs, 3);
    EXPECT_EQ(site.watchSeconds, 4);
    EXPECT_EQ(site.everySeconds, 2);
    EXPECT_EQ(site.report, "site.html");
    EXPECT_TRUE(site.quiet);
    // Without --jobs a site run gets kDefaultJobs, compared by the constant so that a new default
    // needs no edit here.
    EXPECT_EQ(parseProbeOptions({"--site", "s.json"}).jobs, kDefaultJobs);
    // A watch without --every reads once a second.
    EXPECT_EQ(parseProbeOptions({"127.0.0.1:1", "--watch", "3"}).everySeconds, 1);
    const ProbeOptions discovery =
        parseProbeOptions({"--discover", "--write-site", "new.json", "--force"});
    EXPECT_EQ(discovery.writeSite, "new.json");
    EXPECT_TRUE(discovery.force);
    // force must be off unless asked for, since it lets the written site file replace an existing
    // one.
    EXPECT_FALSE(parseProbeOptions({"--discover", "--write-site", "new.json"}).force);
}

TEST(ParseProbeOptions, HelpAndVersionNeedNoAddress)
{
    // These lines have no address, which would otherwise be refused as "missing ADDRESS:PORT", so
    // help and version have to be recognised before that check.
    EXPECT_TRUE(parseProbeOptions({"--help"}).help);
    EXPECT_TRUE(parseProbeOptions({"-h"}).help);
    EXPECT_NE(helpText().find(kUsage), std::string::npos);
    const ProbeOptions version = parseProbeOptions({"--version"});
    EXPECT_TRUE(version.version);
    EXPECT_FALSE(version.help);
}

TEST(ParseProbeOptions, WatchTakesItsLimits)
{
    // Both ends of the range are taken; 0 and 3601 are refused in kBad.
    EXPECT_EQ(parseProbeOptions({"127.0.0.1:1", "--watch", "1"}).watchSeconds, 1);
    EXPECT_EQ(parseProbeOptions({"127.0.0.1:1", "--watch", "3600"}).watchSeconds, 3600);
}

// Discovery broadcasts without an address and is directed with one.
TEST(ParseProbeOptions, DiscoverTakesAnOptionalAddress)
{
    const ProbeOptions broadcast = parseProbeOptions({"--discover", "--timeout", "500"});
    EXPECT_TRUE(broadcast.discover);
    // An empty peer is the sign of a broadcast. A caller has to look at discover first, because a
    // site run has an empty peer too.
    EXPECT_EQ(broadcast.peer, "");
    EXPECT_EQ(broadcast.timeoutMs, 500);
    const ProbeOptions directed =
        parseProbeOptions({"--discover", "127.0.0.1:47808", "--json", "--device", "7"});
    EXPECT_TRUE(directed.discover);
    EXPECT_EQ(directed.peer, "127.0.0.1:47808");
    EXPECT_TRUE(directed.json);
    EXPECT_EQ(directed.device, 7u);
}

// One refused command line. The name becomes part of the test's name, so it must be unique in the
// table and hold only letters, digits and underscores.
struct BadCase {
    const char* name;
    Args args;
    // Matched as a substring, so a row can quote just the part that tells its error from others;
    // the rest of the wording may change freely.
    const char* message;  // a piece of the error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParseProbeOptionsBad : public testing::TestWithParam<BadCase> {};

TEST_P(ParseProbeOptionsBad, RefusesWithAMessage)
{
    const BadCase& c = GetParam();
    try {
        parseProbeOptions(c.args);
        // Reached only when the line was accepted. FAIL records the failure and returns from the
        // test; it is no UsageError, so the handler below does not swallow it. An exception of
        // another type is not caught here and fails the test as well.
        FAIL() << "accepted";
    } catch (const UsageError& e) {
        // The whole message is printed on a mismatch, because the expected piece alone would not
        // show which other check refused the line first.
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// Most rows break one rule and keep the others, so that the expected check is the one that
// answers. For example, every_beyond_the_watch gives a valid watch of 2 and an interval of 3, and
// the error names the range 1 to 2, whose upper end is the watch itself.
const BadCase kBad[] = {
    {"no_address", {}, "missing ADDRESS:PORT"},
    {"two_addresses", {"127.0.0.1:1", "127.0.0.1:2"}, "too many positional options"},
    {"port_zero", {"127.0.0.1:0"}, "port must be a number from 1 to 65535"},
    {"bad_ipv4", {"300.1.1.1:47808"}, "invalid IPv4 address"},
    {"ipv6_without_brackets", {"::1:47808"}, "IPv6 address needs brackets"},
    {"device_negative", {"127.0.0.1:1", "--device", "-1"}, "--device must be from 0 to 4194302"},
    {"device_wildcard",
     {"127.0.0.1:1", "--device", "4194303"},
     "--device must be from 0 to 4194302"},
    {"device_text", {"127.0.0.1:1", "--device", "one"}, "device"},
    {"timeout_zero", {"127.0.0.1:1", "--timeout", "0"}, "--timeout must be from 1 to 600000"},
    {"timeout_huge", {"127.0.0.1:1", "--timeout", "600001"}, "--timeout must be from 1 to 600000"},
    {"timeout_fraction", {"127.0.0.1:1", "--timeout", "2.5"}, "timeout"},
    {"timeout_missing_value", {"127.0.0.1:1", "--timeout"}, "timeout"},
    {"retries_negative", {"127.0.0.1:1", "--retries", "-1"}, "--retries must be from 0 to 100"},
    {"retries_huge", {"127.0.0.1:1", "--retries", "101"}, "--retries must be from 0 to 100"},
    {"unknown_option", {"127.0.0.1:1", "--write"}, "unrecognised option"},
    {"json_with_value", {"127.0.0.1:1", "--json=yes"}, "json"},
    {"watch_zero", {"127.0.0.1:1", "--watch", "0"}, "--watch must be from 1 to 3600"},
    {"watch_huge", {"127.0.0.1:1", "--watch", "3601"}, "--watch must be from 1 to 3600"},
    {"discover_bad_address", {"--discover", "127.0.0.1:0"}, "port must be a number"},
    {"discover_with_watch", {"--discover", "--watch", "5"}, "--watch does not go with --discover"},
    {"discover_with_retries",
     {"--discover", "127.0.0.1:1", "--retries", "1"},
     "--retries does not go with --discover"},
    {"ipv6_peer",
     {"[::1]:47808"},
     "bad address [::1]:47808: BACnet/IPv6 peers are not supported; give the controller's IPv4 "
     "address"},
    {"ipv6_peer_with_zone", {"[fe80::1%lo]:47808"}, "BACnet/IPv6 peers are not supported"},
    {"any_address", {"0.0.0.0:47808"}, "0.0.0.0 is no controller's address"},
    {"broadcast_address", {"255.255.255.255"}, "255.255.255.255 is the broadcast address"},
    {"route_in_the_peer", {"127.0.0.1:47808:5:0c"}, "router's ADDRESS:PORT only"},
    {"dnet_without_dadr", {"127.0.0.1:1", "--dnet", "5"}, "--dnet needs --dadr"},
    {"dadr_without_dnet", {"127.0.0.1:1", "--dadr", "0c"}, "--dadr needs --dnet"},
    {"dnet_zero",
     {"127.0.0.1:1", "--dnet", "0", "--dadr", "0c"},
     "--dnet must be a network number from 1 to 65534"},
    {"dnet_global_broadcast",
     {"127.0.0.1:1", "--dnet", "65535", "--dadr", "0c"},
     "--dnet must be a network number from 1 to 65534"},
    {"dadr_odd_digits",
     {"127.0.0.1:1", "--dnet", "5", "--dadr", "c"},
     "--dadr must be the device's address on its network: 1 to 6 octets"},
    {"local_port_zero",
     {"127.0.0.1:1", "--local-port", "0"},
     "--local-port must be from 1 to 65535"},
    {"local_port_too_large",
     {"127.0.0.1:1", "--local-port", "65536"},
     "--local-port must be from 1 to 65535"},
    {"dadr_seven_octets",
     {"127.0.0.1:1", "--dnet", "5", "--dadr", "01020304050607"},
     "--dadr must be"},
    {"site_with_address",
     {"--site", "site.json", "127.0.0.1:1"},
     "ADDRESS:PORT does not go with --site"},
    {"site_with_timeout",
     {"--site", "site.json", "--timeout", "5"},
     "--timeout does not go with --site"},
    {"site_with_local_port",
     {"--site", "site.json", "--local-port", "47808"},
     "--local-port does not go with --site"},
    {"site_with_discover",
     {"--discover", "--site", "site.json"},
     "--site does not go with --discover"},
    {"jobs_without_site", {"127.0.0.1:1", "--jobs", "2"}, "--jobs goes only with --site"},
    {"jobs_zero", {"--site", "site.json", "--jobs", "0"}, "--jobs must be from 1 to 64"},
    {"write_site_without_discover",
     {"127.0.0.1:1", "--write-site", "site.json"},
     "--write-site goes only with --discover"},
    {"force_without_write_site", {"--discover", "--force"}, "--force goes only with --write-site"},
    {"every_without_watch", {"127.0.0.1:1", "--every", "1"}, "--every goes only with --watch"},
    {"every_beyond_the_watch",
     {"127.0.0.1:1", "--watch", "2", "--every", "3"},
     "--every must be from 1 to 2"},
    {"report_empty", {"127.0.0.1:1", "--report", ""}, "--report needs a file name"},
    {"abbreviated_option", {"127.0.0.1:1", "--time", "5"}, "unrecognised option"},
    {"discover_with_dadr",
     {"--discover", "--dnet", "5", "--dadr", "0c"},
     "--dadr does not go with --discover"},
};
// Names each test after its row, as in RefusesWithAMessage/port_zero, so one row can be run alone
// with a filter; otherwise tests would be numbered and shift when rows are added.
INSTANTIATE_TEST_SUITE_P(Probe, ParseProbeOptionsBad, testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace probe::test

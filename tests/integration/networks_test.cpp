// The runner and the probe reaching a device behind a BACnet router: the
// simulator behind its virtual router answers only requests that carry its
// network and address, so every value served is a routed round trip.

#include <arpa/inet.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bacnet/file_descriptor.h"
#include "loopback_socket.h"
#include "support/child_process.h"
#include "support/host_run.h"
#include "support/simulator.h"

namespace it {
namespace {

using namespace std::chrono_literals;

// Builds a site with one device, data id 42. The route is a JSON fragment placed right after the
// peer's closing quote, so it is either empty or starts with a comma: `, "dnet": 5, "dadr": "0C"`
// adds two members to the device. With retries at 0 a request gets no second chance, so one
// unanswered read already counts as a failure.
std::string routedSite(const std::string& peer, const std::string& route)
{
    return R"({"devices": [{"dataId": 42, "peer": ")" + peer + "\"" + route +
           R"(, "bacnet": {"timeoutMs": 300, "retries": 0}}]})";
}

class NetworksTest : public SimulatorTest {};

TEST_F(NetworksTest, ARoundThroughTheRouterSendsWhatTheDeviceServed)
{
    const std::string peer = startSimulator({"--dnet", "5", "--dadr", "0c"}).address();
    WorkDir dir;
    // The site spells the address 0C and the simulator was given 0c: the round completes only if
    // both mean the same byte, whatever the case of the hex digits.
    dir.write("site.json", routedSite(peer, R"(, "dnet": 5, "dadr": "0C")"));
    const HostRun run = runHost(dir, hostArgs({"--rounds", "1", "--duration", "20"}), 30s);
    const SimReport& served = sim().stop();
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    // Fatal on a wrong count, because the loop below indexes served[0] to served[8].
    ASSERT_EQ(served.served.size(), 9u) << served.text();
    const std::vector<Json::Value> sends = run.eventsNamed("SendSP", 42);
    ASSERT_EQ(sends.size(), 1u) << run.context();
    Record record;
    ASSERT_TRUE(recordOf(sends[0], record));
    for (std::size_t i = 0; i < 9; ++i) {
        // The order counts as well as the values: reply i has to be for kInstances[i], which ties
        // element i of the record to that object.
        EXPECT_EQ(served.served[i].instance, kInstances[i]);
        EXPECT_EQ(record.values[i], served.served[i].value) << "element " << i;
    }
    EXPECT_TRUE(run.eventsNamed("BacnetFailure", 42).empty()) << run.context();
}

// The same router without the route: the request is the router's own, which
// it does not answer for the device, and the read says so as a time-out
// instead of reading another object.
TEST_F(NetworksTest, WithoutTheRouteNothingIsServed)
{
    const std::string peer = startSimulator({"--dnet", "5", "--dadr", "0c"}).address();
    WorkDir dir;
    dir.write("site.json", routedSite(peer, ""));
    // A read gives up after 300 ms without a resend, so a failure is reported well within the 3
    // seconds the run is given.
    const HostRun run = runHost(dir, hostArgs({"--rounds", "1", "--duration", "3"}), 15s);
    const SimReport& served = sim().stop();
    EXPECT_TRUE(served.served.empty()) << served.text();
    const std::vector<Json::Value> failures = run.eventsNamed("BacnetFailure", 42);
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(failures.empty()) << run.context();
    for (const Json::Value& failure : failures) {
        EXPECT_EQ(failure["kind"].asString(), "timeout") << run.context();
    }
    EXPECT_TRUE(run.eventsNamed("SendSP", 42).empty()) << run.context();
}

// The status is optional because the wait has a limit; callers test that it is set before they
// look at the exit code.
struct RunOutput {
    std::optional<ExitStatus> status;
    std::string out;
    std::string err;
};

RunOutput runProbe(const std::vector<std::string>& args)
{
    // The program's path goes first as argv[0], then the caller's arguments. Output is collected
    // after the wait, so a probe that ended in time has written all of it.
    ChildProcess::Options options;
    options.argv = {DUZORIZ_PROBE_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    ChildProcess probe(options);
    RunOutput run;
    run.status = probe.wait(30s);
    run.out = probe.text(ChildProcess::Stream::Out);
    run.err = probe.text(ChildProcess::Stream::Err);
    return run;
}

TEST_F(NetworksTest, TheProbeReadsTheDeviceBehindTheRouter)
{
    const std::string peer = startSimulator({"--dnet", "5", "--dadr", "0c"}).address();
    const RunOutput run =
        runProbe({peer, "--dnet", "5", "--dadr", "0c", "--timeout", "500", "--retries", "1"});
    ASSERT_TRUE(run.status && run.status->exited && run.status->code == 0) << run.out << run.err;
    // Nine replies are one for each input; a read answered twice, after a resend, would raise the
    // count.
    EXPECT_EQ(sim().stop().served.size(), 9u);
}

// One element of the devices array, without a separator, so the caller joins elements with commas.
// Devices given the same port number share that local port.
std::string sharedPortDevice(unsigned dataId, const std::string& peer, std::uint16_t port)
{
    return R"({"dataId": )" + std::to_string(dataId) + R"(, "peer": ")" + peer +
           R"(", "bacnet": {"timeoutMs": 1000, "retries": 2, "localPort": )" +
           std::to_string(port) + "}}";
}

// Two devices on one local port, each against its own controller, and a
// third behind the first one's address (the same controller twice): every
// record holds what its controller served.
TEST(SharedPortRun, DevicesOnOneLocalPortSendTheirOwnRecords)
{
    Simulator first;
    Simulator second;
    const std::uint16_t port = bacnet::test::unusedFixedPort();
    WorkDir dir;
    dir.write("site.json", R"({"devices": [)" + sharedPortDevice(1, first.address(), port) + ", " +
                               sharedPortDevice(2, second.address(), port) + ", " +
                               sharedPortDevice(3, first.address(), port) + "]}");
    const HostRun run = runHost(dir, hostArgs({"--rounds", "2", "--duration", "25"}), 35s);
    const SimReport& servedFirst = first.stop();
    const SimReport& servedSecond = second.stop();
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    // No data id is given here, so a failure of any of the three devices counts.
    EXPECT_TRUE(run.eventsNamed("BacnetFailure").empty()) << run.context();
    // Devices 1 and 3 both read the first controller: 2 devices x 2 rounds x 9 objects = 36
    // replies. Device 2 alone reads the second: 2 x 9 = 18.
    EXPECT_EQ(servedFirst.served.size(), 36u) << servedFirst.text();
    ASSERT_EQ(servedSecond.served.size(), 18u) << servedSecond.text();
    for (const unsigned dataId : {1u, 2u, 3u}) {
        const std::vector<Json::Value> sends = run.eventsNamed("SendSP", dataId);
        ASSERT_EQ(sends.size(), 2u) << run.context();
        for (const Json::Value& send : sends) {
            Record record;
            ASSERT_TRUE(recordOf(send, record));
            EXPECT_EQ(record.dataId, dataId);
            const SimReport& served = dataId == 2 ? servedSecond : servedFirst;
            for (std::size_t i = 0; i < 9; ++i) {
                // Replies to devices 1 and 3 can interleave in the first controller's report, so a
                // reply's position does not tell whose it is. Each element is looked up among the
                // values served for its own instance instead.
                const std::vector<float> values = served.valuesOf(kInstances[i]);
                EXPECT_NE(std::find(values.begin(), values.end(), record.values[i]), values.end())
                    << "device " << dataId << " element " << i;
            }
        }
    }
}

TEST(SharedPortRun, APortInUseIsNamedAtStart)
{
    // The holder keeps the port taken until the test ends, so it has to outlive the run below.
    const bacnet::FileDescriptor holder(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    // Port and address stay zero: the bind takes any local address and the kernel picks a free
    // port, which getsockname then reads back.
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    ASSERT_EQ(bind(holder.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(getsockname(holder.get(), reinterpret_cast<sockaddr*>(&local), &length), 0);
    const std::uint16_t port = ntohs(local.sin_port);
    WorkDir dir;
    // No simulator is needed at the peer, since the run is expected to end when it cannot bind the
    // port.
    dir.write("site.json",
              R"({"devices": [)" + sharedPortDevice(7, "127.0.0.1:47808", port) + "]}");
    const HostRun run = runHost(dir, hostArgs({"--rounds", "1", "--duration", "10"}), 20s);
    EXPECT_TRUE(run.exitedWith(1)) << run.context();
    EXPECT_TRUE(hasLineWith(run.err, "device 7: local UDP port " + std::to_string(port) +
                                         " is in use by another program: Address already in use"))
        << run.context();
}

// The fixed local ports are bound as soon as the site is read: before the
// plug-in is loaded, and so before any device opens an ephemeral socket that
// could take one of them (the first device here has one).
TEST(SharedPortRun, FixedPortsAreBoundBeforeThePlugInLoads)
{
    const std::uint16_t port = bacnet::test::unusedFixedPort();
    WorkDir dir;
    // Device 1 names no local port and comes first in the list; device 2 has the fixed one.
    dir.write("site.json", R"({"devices": [{"dataId": 1, "peer": "127.0.0.1:47808"}, )" +
                               sharedPortDevice(2, "127.0.0.1:47808", port) + "]}");
    ChildProcess::Options options;
    // The library's constructor runs on loading and tries to bind the port itself: "address in
    // use" makes it print "bound at load", otherwise "free at load".
    options.argv = {DUZORIZ_HOST_PATH, "--plugin", DUZORIZ_PORT_CHECK_PLUGIN_PATH, "--site",
                    "site.json"};
    options.workDir = dir.path().string();
    // The library reads the port from the environment and prints nothing if the variable is not
    // set.
    options.env = {{"DUZORIZ_CHECKED_PORT", std::to_string(port)}};
    ChildProcess host(options);
    // The library holds nothing but that constructor, so the test asks only that the host ends in
    // time, not how it exits.
    ASSERT_TRUE(host.wait(20s));
    const std::vector<std::string>& err = host.lines(ChildProcess::Stream::Err);
    EXPECT_TRUE(hasLineWith(err, "port " + std::to_string(port) + " bound at load"))
        << ::testing::PrintToString(err);
}

TEST_F(NetworksTest, TheProbeReadsFromAFixedLocalPort)
{
    const std::string peer = startSimulator().address();
    // Exit 0 and nine replies show that answers come back to the fixed port as they do to an
    // ephemeral one.
    const RunOutput run =
        runProbe({peer, "--local-port", std::to_string(bacnet::test::unusedFixedPort()),
                  "--timeout", "500", "--retries", "1"});
    ASSERT_TRUE(run.status && run.status->exited && run.status->code == 0) << run.out << run.err;
    EXPECT_EQ(sim().stop().served.size(), 9u);
}

}  // namespace
}  // namespace it

// The runner and the probe reaching a device behind a BACnet router: the
// simulator behind its virtual router answers only requests that carry its
// network and address, so every value served is a routed round trip.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/host_run.h"
#include "support/simulator.h"

namespace it {
namespace {

using namespace std::chrono_literals;

std::string routedSite(const std::string& peer, const std::string& route)
{
    return R"({"devices": [{"dataId": 42, "peer": ")" + peer + "\"" + route +
           R"(, "bacnet": {"timeoutMs": 300, "retries": 0}}]})";
}

class RoutedTest : public SimulatorTest {};

TEST_F(RoutedTest, ARoundThroughTheRouterSendsWhatTheDeviceServed)
{
    const std::string peer = startSimulator({"--dnet", "5", "--dadr", "0c"}).address();
    WorkDir dir;
    dir.write("site.json", routedSite(peer, R"(, "dnet": 5, "dadr": "0C")"));
    const HostRun run = runHost(dir, hostArgs({"--rounds", "1", "--duration", "20"}), 30s);
    const SimReport& served = sim().stop();
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    ASSERT_EQ(served.served.size(), 9u) << served.text();
    const std::vector<Json::Value> sends = run.eventsNamed("SendSP", 42);
    ASSERT_EQ(sends.size(), 1u) << run.context();
    Record record;
    ASSERT_TRUE(recordOf(sends[0], record));
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(served.served[i].instance, kInstances[i]);
        EXPECT_EQ(record.values[i], served.served[i].value) << "element " << i;
    }
    EXPECT_TRUE(run.eventsNamed("BacnetFailure", 42).empty()) << run.context();
}

// The same router without the route: the request is the router's own, which
// it does not answer for the device, and the read says so as a time-out
// instead of reading another object.
TEST_F(RoutedTest, WithoutTheRouteNothingIsServed)
{
    const std::string peer = startSimulator({"--dnet", "5", "--dadr", "0c"}).address();
    WorkDir dir;
    dir.write("site.json", routedSite(peer, ""));
    const HostRun run = runHost(dir, hostArgs({"--rounds", "1", "--duration", "3"}), 15s);
    const SimReport& served = sim().stop();
    EXPECT_TRUE(served.served.empty()) << served.text();
    const std::vector<Json::Value> failures = run.eventsNamed("BacnetFailure", 42);
    ASSERT_FALSE(failures.empty()) << run.context();
    for (const Json::Value& failure : failures) {
        EXPECT_EQ(failure["kind"].asString(), "timeout") << run.context();
    }
    EXPECT_TRUE(run.eventsNamed("SendSP", 42).empty()) << run.context();
}

struct RunOutput {
    std::optional<ExitStatus> status;
    std::string out;
    std::string err;
};

RunOutput runProbe(const std::vector<std::string>& args)
{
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

TEST_F(RoutedTest, TheProbeReadsTheDeviceBehindTheRouter)
{
    const std::string peer = startSimulator({"--dnet", "5", "--dadr", "0c"}).address();
    const RunOutput run =
        runProbe({peer, "--dnet", "5", "--dadr", "0c", "--timeout", "500", "--retries", "1"});
    ASSERT_TRUE(run.status && run.status->exited && run.status->code == 0) << run.out << run.err;
    EXPECT_EQ(sim().stop().served.size(), 9u);
}

}  // namespace
}  // namespace it

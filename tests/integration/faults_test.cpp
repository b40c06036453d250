// Faults on the wire: lost replies, error replies and late replies from the
// simulator, and what the rounds make of them.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_run.h"
#include "support/simulator.h"

namespace it {
namespace {

using namespace std::chrono_literals;

// A fault on the first round's request for object `failsAt`; the fault is
// spent by then, so the second round completes.
struct FailedRoundCase {
    const char* name;
    std::vector<std::string> faults;
    int timeoutMs;
    int retries;
    std::size_t failsAt;
    std::vector<unsigned> dropped;
    std::vector<unsigned> errors;
};

void PrintTo(const FailedRoundCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailedRound : public SimulatorTest, public ::testing::WithParamInterface<FailedRoundCase> {};

TEST_P(FailedRound, EndsTheRoundAndTheNextOneCompletes)
{
    const FailedRoundCase& c = GetParam();
    const std::string peer = startSimulator(c.faults).address();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer, c.timeoutMs, c.retries)}));
    // The second round starts five seconds after the first one ended.
    const HostRun run = runHost(dir, hostArgs({"--rounds", "1", "--duration", "12"}), 30s);
    const SimReport& report = sim().stop();
    ASSERT_TRUE(run.exitedWith(0)) << run.context();

    // The failed round's reads before the fault, then a whole round.
    EXPECT_EQ(report.dropped, c.dropped) << report.text();
    EXPECT_EQ(report.errors, c.errors) << report.text();
    ASSERT_EQ(report.served.size(), c.failsAt + 9) << report.text();
    for (std::size_t k = 0; k < report.served.size(); ++k) {
        const std::size_t element = k < c.failsAt ? k : k - c.failsAt;
        EXPECT_EQ(report.served[k].instance, kInstances[element]) << "reply " << k;
    }

    std::vector<std::string> expectedOut = {"duzoriz::RefreshStatus"};
    for (std::size_t k = 0; k < c.failsAt; ++k) {
        expectedOut.push_back(valueLine(peer, report.served[k].instance, report.served[k].value));
    }
    expectedOut.push_back("receive failed");
    expectedOut.push_back("duzoriz::RefreshStatus");
    for (std::size_t k = c.failsAt; k < report.served.size(); ++k) {
        expectedOut.push_back(valueLine(peer, report.served[k].instance, report.served[k].value));
    }
    expectedOut.push_back("rvSize is 0");
    EXPECT_EQ(roundLines(run.out), expectedOut) << run.context();

    // Only the second round reached the host, with its own values throughout.
    const std::vector<Json::Value> sends = run.eventsNamed("SendSP", 42);
    ASSERT_EQ(sends.size(), 1u) << run.context();
    EXPECT_EQ(run.eventsNamed("SaveDeviceHistory", 42).size(), 1u) << run.context();
    Record record;
    ASSERT_TRUE(recordOf(sends[0], record));
    EXPECT_EQ(record.dataId, 42u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(record.values[i], report.served[c.failsAt + i].value) << "element " << i;
    }
    EXPECT_TRUE(stampIsEventTime(record, sends[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedRound,
    ::testing::Values(
        // The request and its one resend are lost: the fifth read times out.
        FailedRoundCase{"DroppedReply", {"--drop", "22232:2"}, 300, 1, 4, {22232, 22232}, {}},
        // An Error reply fails the third read at once, without a resend; a
        // client that waited out the 15 s time-out would complete no round
        // before --duration.
        FailedRoundCase{"ErrorReply", {"--error", "22226:1"}, 15000, 1, 2, {}, {22226}}),
    [](const ::testing::TestParamInfo<FailedRoundCase>& info) { return info.param.name; });

using LateReplyTest = SimulatorTest;

// The first request for 22232 is answered after 800 ms: past the 500 ms
// time-out, so the resend's reply completes that read, and the late reply
// arrives while 22235 is awaited (whose own first reply is late as well).
// Every element still holds a value of its own instance.
TEST_F(LateReplyTest, LateRepliesNeverBecomeAnotherObjectsValue)
{
    const std::string peer =
        startSimulator({"--delay", "22232:800:1", "--delay", "22235:600:1"}).address();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer, 500, 1)}));
    const HostRun run = runHost(dir, hostArgs({"--rounds", "1", "--duration", "20"}), 30s);
    const SimReport& report = sim().stop();
    ASSERT_TRUE(run.exitedWith(0)) << run.context();

    // The late reply and the resend's were sent for 22232. (The late reply
    // for 22235 may fall after the runner stopped.)
    EXPECT_EQ(report.valuesOf(22232).size(), 2u) << report.text();
    EXPECT_TRUE(report.dropped.empty() && report.errors.empty()) << report.text();

    // The first round completed.
    const std::vector<std::string> lines = roundLines(run.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "duzoriz::RefreshStatus"), 1) << run.context();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "receive failed"), 0) << run.context();
    const std::vector<Json::Value> sends = run.eventsNamed("SendSP", 42);
    ASSERT_EQ(sends.size(), 1u) << run.context();
    Record record;
    ASSERT_TRUE(recordOf(sends[0], record));
    EXPECT_EQ(record.dataId, 42u);
    for (std::size_t i = 0; i < 9; ++i) {
        const std::vector<float> own = report.valuesOf(kInstances[i]);
        EXPECT_NE(std::find(own.begin(), own.end(), record.values[i]), own.end())
            << "element " << i << " = " << record.values[i] << " was not served for instance "
            << kInstances[i] << "\n"
            << report.text();
    }
}

}  // namespace
}  // namespace it

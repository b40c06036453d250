// The real runner and the real probe against one scripted controller whose
// every ReadProperty reply the driver refuses (the value's closing tag is
// missing): the runner's reads time out naming why, and the probe says the
// controller cannot serve the driver (exit 1), for the same reason.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/host_run.h"
#include "udp_responder.h"

namespace it {
namespace {

using namespace std::chrono_literals;
using bacnet::test::Bytes;
using bacnet::test::Outgoing;

constexpr int kMaxRequests = 256;
const std::string kWhy = "time-out after 1 attempt of 200 ms; 1 reply from the peer could not be "
                         "decoded: the APDU breaks the ReadProperty reply's grammar";

// Each ReadProperty answered with its ACK (21.5) cut before the closing tag
// [3]; a Who-Is is not answered.
std::vector<Outgoing> refusedReplies(const std::vector<Bytes>& requests)
{
    const Bytes& request = requests.back();
    if (request.size() < 8 || request.at(6) != 0x00) {
        return {};
    }
    Bytes cut = bacnet::test::ackFor(request, 21.5f);
    cut.pop_back();
    return {{bacnet::test::withBvlcLength(cut, cut.size())}};
}

TEST(ReadPathEndToEnd, TheRunnerAndTheProbeRefuseTheSameReplies)
{
    {
        bacnet::test::UdpResponder controller(refusedReplies, kMaxRequests);
        WorkDir dir;
        dir.write("site.json", siteText({polling(42, controller.peer(), 200, 0)}));
        const HostRun run = runHost(dir, hostArgs({"--duration", "2"}), 15s);
        const std::vector<Json::Value> failures = run.eventsNamed("BacnetFailure", 42);
        ASSERT_FALSE(failures.empty()) << run.context();
        EXPECT_EQ(failures[0]["kind"].asString(), "timeout") << run.context();
        EXPECT_EQ(failures[0]["reason"].asString(), kWhy) << run.context();
        EXPECT_TRUE(run.eventsNamed("SendSP", 42).empty()) << run.context();
    }
    bacnet::test::UdpResponder controller(refusedReplies, kMaxRequests);
    ChildProcess::Options options;
    options.argv = {DUZORIZ_PROBE_PATH, controller.peer(), "--timeout", "200", "--retries", "0"};
    ChildProcess probe(options);
    const std::optional<ExitStatus> status = probe.wait(30s);
    const std::vector<std::string> out = probe.lines(ChildProcess::Stream::Out);
    std::string text;
    for (const std::string& line : out) {
        text += line + "\n";
    }
    ASSERT_TRUE(status && status->exited && status->code == 1) << text;
    EXPECT_TRUE(hasLineWith(out, "present-value unreadable: " + kWhy)) << text;
    EXPECT_TRUE(hasLineWith(out, "verdict: the controller cannot serve the driver (exit 1)"))
        << text;
}

}  // namespace
}  // namespace it

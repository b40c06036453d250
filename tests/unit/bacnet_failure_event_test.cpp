// A failed read as the host sees it: the plug-in, loaded as the host loads
// it, polls a scripted peer on loopback through the host's UDP client; the
// host reports why the read failed as one BacnetFailure event, and the
// plug-in's own log line stays as it was.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bacnet/udp_responder.h"
#include "support/host_fixture.h"
#include "support/plugin.h"
#include "zozhost/udp_bacnet_client.h"

namespace {

using namespace std::chrono_literals;
using bacnet::test::Bytes;
using bacnet::test::Outgoing;

// Answers the first `good` requests with a value, every later one with
// `reply` (nothing when it is null). What the client sends besides its
// requests (the 9-octet Abort of a segmented reply) gets no answer.
bacnet::test::Script answerThen(std::size_t good, Bytes (*reply)(const Bytes&))
{
    constexpr std::size_t kAbortLength = 9;
    return [good, reply](const std::vector<Bytes>& requests) {
        if (requests.back().size() <= kAbortLength) {
            return std::vector<Outgoing>{};
        }
        if (requests.size() <= good) {
            return std::vector<Outgoing>{{bacnet::test::ackFor(requests.back(), 1.5f)}};
        }
        return reply == nullptr ? std::vector<Outgoing>{}
                                : std::vector<Outgoing>{{reply(requests.back())}};
    };
}

Bytes unsignedValue(const Bytes& request)
{
    return bacnet::test::ackWithValuesFor(request, "21 05");
}

// An ACK whose BVLC length is not the datagram's.
Bytes badBvlcLength(const Bytes& request)
{
    return bacnet::test::withBvlcLength(bacnet::test::ackFor(request, 1.5f), 10);
}

struct FailureEventCase {
    const char* name;
    bacnet::test::Script script;
    bool broadcastPeer;  // a peer the kernel will not send to
    int timeoutMs;
    int retries;
    const char* logLine;
    unsigned instance;
    const char* kind;
    const char* reason;
};

void PrintTo(const FailureEventCase& c, std::ostream* out)
{
    *out << c.name;
}

const FailureEventCase kFailureEvents[] = {
    {"error_on_the_first_object", answerThen(0, bacnet::test::errorFor), false, 5000, 3,
     "receive failed", 22220, "error", "Error object/unknown-object"},
    {"unsigned_value_on_the_third_object", answerThen(2, unsignedValue), false, 5000, 3,
     "receive failed", 22226, "type", "value is Unsigned, expected REAL"},
    {"reject_on_the_ninth_object", answerThen(8, bacnet::test::rejectFor), false, 5000, 3,
     "receive failed", 22244, "reject", "Reject unrecognized-service"},
    {"timeout_on_the_second_object", answerThen(1, nullptr), false, 100, 1, "receive failed", 22223,
     "timeout", "time-out after 2 attempts of 100 ms"},
    {"segmented_reply_on_the_fourth_object", answerThen(3, bacnet::test::segmentedAckFor), false,
     5000, 3, "receive failed", 22229, "abort", "segmented reply, not accepted"},
    {"undecodable_replies_on_the_fifth_object", answerThen(4, badBvlcLength), false, 100, 1,
     "receive failed", 22232, "timeout",
     "time-out after 2 attempts of 100 ms; 2 replies from the peer could not be decoded: BVLC "
     "length 10 for a datagram of 23"},
    {"send_refused_by_the_kernel", answerThen(0, nullptr), true, 5000, 0, "send failed", 22220,
     "send", nullptr},
};

class FailureEvent : public HostFixture, public testing::WithParamInterface<FailureEventCase> {};

TEST_P(FailureEvent, SaysWhyBesideTheUnchangedLogLine)
{
    const FailureEventCase& c = GetParam();
    bacnet::test::UdpResponder responder(c.script);
    const std::string peer = c.broadcastPeer ? "255.255.255.255:47808" : responder.peer();
    Json::Value settings;
    settings["peer"] = peer;
    auto controller = std::make_shared<zozhost::StaticController>(
        settings, std::make_shared<zozhost::UdpBacnetClient>(peer, c.timeoutMs, c.retries));
    Plugin plugin;
    auto device = plugin.create();
    device->Init(controller, 42, Json::Value());
    ASSERT_TRUE(device->InitSetting(Json::Value(Json::objectValue)));
    ASSERT_TRUE(sink->waitForCount("BacnetFailure", 1, 10s));
    ASSERT_TRUE(log.waitFor(c.logLine, 1, 5s));
    device.reset();

    const auto failures = sink->named("BacnetFailure");
    ASSERT_EQ(failures.size(), 1u);
    const Json::Value& args = failures[0].args;
    EXPECT_EQ(failures[0].dataId, 42u);
    EXPECT_EQ(args["peer"].asString(), peer);
    EXPECT_EQ(args["objectType"].asUInt(), 0u);
    EXPECT_EQ(args["instance"].asUInt(), c.instance);
    EXPECT_EQ(args["property"].asUInt(), 85u);
    EXPECT_EQ(args["kind"].asString(), c.kind);
    if (c.reason != nullptr) {
        EXPECT_EQ(args["reason"].asString(), c.reason);
    } else {
        EXPECT_EQ(args["reason"].asString().rfind("send error: ", 0), 0u)
            << args["reason"].asString();
    }
    EXPECT_EQ(args.getMemberNames().size(), 6u);
    EXPECT_EQ(sink->count("SendSP"), 0u);
    // The round's lines: the values read before the failure, then its line.
    auto lines = log.lines();
    const auto first = std::find(lines.begin(), lines.end(), "duzoriz::RefreshStatus");
    ASSERT_NE(first, lines.end());
    lines.erase(lines.begin(), first + 1);
    std::vector<std::string> expected;
    for (unsigned instance = 22220; instance < c.instance; instance += 3) {
        expected.push_back(peer + " get 0 " + std::to_string(instance) + " value:1.5");
    }
    expected.push_back(c.logLine);
    EXPECT_EQ(lines, expected);
}

INSTANTIATE_TEST_SUITE_P(Host, FailureEvent, testing::ValuesIn(kFailureEvents),
                         [](const auto& info) { return std::string(info.param.name); });

// A client that keeps no reasons (the scripted one's plain failures) makes
// the host report nothing: the plug-in's line is the only trace.
using ReasonlessFailure = HostFixture;

TEST_F(ReasonlessFailure, MakesNoEvent)
{
    Plugin plugin;
    auto device = plugin.create();
    hostInit(*device, 42);
    client->pushSend(1);
    client->pushReceive(0);
    ASSERT_TRUE(device->InitSetting(Json::Value(Json::objectValue)));
    ASSERT_TRUE(log.waitFor("receive failed", 1, 5s));
    device.reset();
    EXPECT_EQ(sink->count("BacnetFailure"), 0u);
}

}  // namespace

// Complete polling rounds: the runner with the plug-in against the simulator,
// the records it sends checked against what the simulator served.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_run.h"
#include "support/simulator.h"

namespace it {
namespace {

using namespace std::chrono_literals;

// The names of the device's events after InitSetting, in order.
std::vector<std::string> eventNames(const HostRun& run, unsigned dataId)
{
    // InitSetting comes once per run while the other events repeat with each round. Leaving it out
    // makes the result a plain repetition of one round's names, which the caller can build by
    // appending.
    std::vector<std::string> names;
    for (const Json::Value& event : run.events) {
        if (event["dataId"].asUInt() == dataId && event["event"].asString() != "InitSetting") {
            names.push_back(event["event"].asString());
        }
    }
    return names;
}

// One profile set-up and the output it must lead to. A null ini means that no file is written,
// which differs from writing an empty one.
struct ProfileCase {
    const char* name;
    const char* ini;  // ./ini/42.ini, or none
    std::vector<std::string> profileLines;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// its messages instead of the object's bytes.
void PrintTo(const ProfileCase& c, std::ostream* out)
{
    *out << c.name;
}

// The parameter comes in through WithParamInterface because SimulatorTest is already a test
// fixture; TestWithParam would bring in a second testing::Test base.
class NormalRun : public SimulatorTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(NormalRun, TwoRoundsSendWhatTheSimulatorServed)
{
    const std::string peer = startSimulator().address();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer)}));
    if (GetParam().ini != nullptr) {
        dir.write("ini/42.ini", GetParam().ini);
    }
    // The run normally ends with its second round. The 25 s bound a run that doesn't get there,
    // and the 35 s for the process leave it ten more seconds to shut down.
    const HostRun run = runHost(dir, hostArgs({"--rounds", "2", "--duration", "25"}), 35s);
    const SimReport& served = sim().stop();
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    EXPECT_TRUE(run.badEventLines.empty()) << run.context();

    // Two rounds of nine reads in instance order, and nothing more.
    ASSERT_EQ(served.served.size(), 18u) << served.text();
    for (std::size_t k = 0; k < served.served.size(); ++k) {
        // The index wraps after each round: reply 10 gives 10 % 9 = 1, the second input of the
        // second round.
        EXPECT_EQ(served.served[k].instance, kInstances[k % 9]) << "reply " << k;
    }
    EXPECT_TRUE(served.dropped.empty() && served.errors.empty()) << served.text();

    const std::vector<Json::Value> sends = run.eventsNamed("SendSP", 42);
    const std::vector<Json::Value> saves = run.eventsNamed("SaveDeviceHistory", 42);
    ASSERT_EQ(sends.size(), 2u) << run.context();
    // Both counts are asserted because the loop uses one round index for the two lists.
    ASSERT_EQ(saves.size(), 2u) << run.context();
    for (std::size_t round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        const Json::Value& send = sends[round];
        EXPECT_EQ(send["type"], 5156);
        EXPECT_EQ(send["flag"], false);
        // What is saved as history must be the very record that was sent.
        EXPECT_EQ(saves[round]["data"], send["data"]);
        EXPECT_EQ(saves[round]["length"], 47);
        Record record;
        ASSERT_TRUE(recordOf(send, record));
        // The record opens with the dataId as four little-endian bytes: 42 is 0x2a, hence 2a 00 00
        // 00.
        EXPECT_EQ(toHex(record.bytes.substr(0, 4)), "2a000000");
        for (std::size_t i = 0; i < 9; ++i) {
            // Skips the replies of earlier rounds: element 2 of the second round is compared with
            // reply 9 * 1 + 2 = 11.
            EXPECT_EQ(record.values[i], served.served[9 * round + i].value) << "element " << i;
        }
        EXPECT_TRUE(stampIsEventTime(record, send));
    }

    // The host calls of a round, in order; InitSetting reached the host once.
    const std::vector<std::string> perRound = {"SendSP", "Reset", "DoBatchCheckThreshold",
                                               "SaveDeviceHistory"};
    std::vector<std::string> expectedEvents = perRound;
    expectedEvents.insert(expectedEvents.end(), perRound.begin(), perRound.end());
    EXPECT_EQ(eventNames(run, 42), expectedEvents);
    for (const Json::Value& check : run.eventsNamed("DoBatchCheckThreshold", 42)) {
        EXPECT_EQ(check["size"], 0);
    }
    const std::vector<Json::Value> inits = run.eventsNamed("InitSetting", 42);
    ASSERT_EQ(inits.size(), 1u) << run.context();
    EXPECT_EQ(inits[0]["result"], true);

    // Per round: the round's first line, nine value lines in instance order,
    // and the batch size after RoundDone.
    std::vector<std::string> expectedOut;
    // Builds 2 x (1 + 9 + 1) = 22 lines. The value lines are made from the simulator's report, so
    // a value that was printed wrongly fails even if the record was right.
    for (std::size_t round = 0; round < 2; ++round) {
        expectedOut.push_back("duzoriz::RefreshStatus");
        for (std::size_t i = 0; i < 9; ++i) {
            const Served& reply = served.served[9 * round + i];
            expectedOut.push_back(valueLine(peer, reply.instance, reply.value));
        }
        expectedOut.push_back("rvSize is 0");
    }
    // Comparing whole lists also catches an extra, missing or reordered line. The profile's lines
    // are not part of this list and are looked for below.
    EXPECT_EQ(roundLines(run.out), expectedOut) << run.context();

    // The profile is looked up under ./ini/ of the runner's working directory.
    for (const std::string& line : GetParam().profileLines) {
        EXPECT_TRUE(run.outHas(line)) << "missing: " << line << "\n" << run.context();
    }
}

// Without a file the runner must say so and print an empty file name. With one, the text after the
// equals sign is split at the comma: "AI0222200,Room temperature" gives the second and the name of
// the last expected line.
INSTANTIATE_TEST_SUITE_P(
    Profiles, NormalRun,
    ::testing::Values(ProfileCase{"NoProfile",
                                  nullptr,
                                  {"data_id:42 model:duzoriz b ini not found",
                                   "parse ini/yaml filename:"}},
                      ProfileCase{"ProfileInIniFolder",
                                  "[AI]\ntemperature = AI0222200,Room temperature\n"
                                  "[ALARM]\noverTemperature = AL0222201,Room too hot\n",
                                  {"parse ini/yaml filename:./ini/42.ini",
                                   "alarmSignalIdMap_ overTemperature : AL0222201", "AI 42",
                                   "first:temperature second:AI0222200 name:Room temperature"}}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

using PollingTest = SimulatorTest;

// Two devices poll one simulator; every reply goes to exactly one of them.
TEST_F(PollingTest, TwoDevicesInOneHostSendTheirOwnRecords)
{
    startSimulator();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, sim().address()), polling(43, sim().address())}));
    const HostRun run = runHost(dir, hostArgs({"--rounds", "2", "--duration", "25"}), 35s);
    const SimReport& served = sim().stop();
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    // Two devices, two rounds and nine reads make 36 replies.
    ASSERT_EQ(served.served.size(), 36u) << served.text();

    // Gathers by element what the records of both devices hold; with two devices and two rounds,
    // each inner list ends up with four values.
    std::vector<std::vector<float>> received(9);
    for (unsigned dataId : {42u, 43u}) {
        SCOPED_TRACE("device " + std::to_string(dataId));
        const std::vector<Json::Value> sends = run.eventsNamed("SendSP", dataId);
        ASSERT_EQ(sends.size(), 2u) << run.context();
        EXPECT_EQ(run.eventsNamed("SaveDeviceHistory", dataId).size(), 2u);
        for (const Json::Value& send : sends) {
            Record record;
            ASSERT_TRUE(recordOf(send, record));
            EXPECT_EQ(record.dataId, dataId);
            EXPECT_TRUE(stampIsEventTime(record, send));
            for (std::size_t i = 0; i < 9; ++i) {
                received[i].push_back(record.values[i]);
            }
        }
    }
    // Both lists are sorted because the order in which the two devices were served isn't fixed.
    // Equal lists then mean that the served values and the recorded ones match one to one: a value
    // taken by both devices would appear twice and push another one out.
    for (std::size_t i = 0; i < 9; ++i) {
        std::vector<float> values = served.valuesOf(kInstances[i]);
        std::sort(values.begin(), values.end());
        std::sort(received[i].begin(), received[i].end());
        EXPECT_EQ(received[i], values) << "element " << i << " (instance " << kInstances[i] << ")";
    }
}

// Seconds of the day of an event's "time" (HH:MM:SS.mmm after the date).
double secondsOfDay(const Json::Value& event)
{
    // The date and its separator fill positions 0 to 10, so hours start at 11, minutes at 14 and
    // seconds with their milliseconds at 17. 10:20:30.250 gives 36000 + 1200 + 30.25 = 37230.25.
    // As the date is dropped, a difference of two results holds within one day.
    const std::string time = event["time"].asString();
    return std::stod(time.substr(11, 2)) * 3600 + std::stod(time.substr(14, 2)) * 60 +
           std::stod(time.substr(17, 6));
}

// --spread starts the devices one after the other over the given time.
TEST_F(PollingTest, SpreadStartsTheDevicesApart)
{
    startSimulator();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, sim().address()), polling(43, sim().address())}));
    const HostRun run =
        runHost(dir, hostArgs({"--rounds", "1", "--duration", "25", "--spread", "4"}), 35s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    const auto first = run.eventsNamed("InitSetting", 42);
    const auto second = run.eventsNamed("InitSetting", 43);
    ASSERT_EQ(first.size(), 1u) << run.context();
    ASSERT_EQ(second.size(), 1u) << run.context();
    // Device 43 starts half the spread after device 42.
    const double apart = secondsOfDay(second[0]) - secondsOfDay(first[0]);
    // Two devices over 4 s should start 4 / 2 = 2 s apart. The lower bound allows a tenth of a
    // second for timing, and the upper one stays below 4 s, so waiting for the whole spread would
    // fail.
    EXPECT_GE(apart, 1.9);
    EXPECT_LT(apart, 3.5);
}

}  // namespace
}  // namespace it

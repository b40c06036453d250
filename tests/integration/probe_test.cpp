// The real duzoriz-probe binary against the simulator on loopback, against a
// closed port, and with bad arguments.
//
// The simulator of today answers Who-Is and each input's present-value,
// and an Error for every other property. Assertions about that are kept in
// the tests named TodaysSimulator*, apart from those that hold for any
// simulator that serves the driver's nine REALs; a simulator with the
// Device object, names, units, status-flags and out-of-service turns those
// into a run that exits 0.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "support/child_process.h"
#include "support/host_run.h"
#include "support/simulator.h"

namespace it {
namespace {

using namespace std::chrono_literals;

struct ProbeRun {
    std::optional<ExitStatus> status;
    std::vector<std::string> out;
    std::vector<std::string> err;

    bool exitedWith(int code) const { return status && status->exited && status->code == code; }
    std::string text() const
    {
        std::string joined = "status: " + (status ? describe(*status) : "did not exit") + "\n";
        for (const std::string& line : out) {
            joined += "out: " + line + "\n";
        }
        for (const std::string& line : err) {
            joined += "err: " + line + "\n";
        }
        return joined;
    }
};

ProbeRun runProbe(const std::vector<std::string>& args, std::chrono::seconds limit = 30s)
{
    ChildProcess::Options options;
    options.argv = {DUZORIZ_PROBE_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    ChildProcess probe(options);
    ProbeRun run;
    run.status = probe.wait(limit);
    run.out = probe.lines(ChildProcess::Stream::Out);
    run.err = probe.lines(ChildProcess::Stream::Err);
    return run;
}

// The table's row of an input: the line that starts with its instance.
std::string rowOf(const std::vector<std::string>& out, unsigned instance)
{
    const std::string start = "  " + std::to_string(instance) + " ";
    for (const std::string& line : out) {
        if (line.rfind(start, 0) == 0) {
            return line;
        }
    }
    return "";
}

Json::Value parseJson(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        ADD_FAILURE() << "not JSON: " << errors << "\n" << text;
    }
    return value;
}

using ProbeTest = SimulatorTest;

// Holds for any simulator that serves the driver: every present-value read
// as the REAL the simulator reports it served.
TEST_F(ProbeTest, ReadsTheNinePresentValuesTheSimulatorServes)
{
    const std::string peer = startSimulator().address();
    const ProbeRun run = runProbe({peer, "--json", "--timeout", "2000", "--retries", "1"});
    const SimReport& report = sim().stop();
    ASSERT_TRUE(run.exitedWith(0) || run.exitedWith(1)) << run.text();
    const Json::Value json = parseJson(run.out);
    EXPECT_EQ(json["peer"].asString(), peer);
    EXPECT_FALSE(json["iAm"].isNull()) << run.text();
    ASSERT_EQ(json["inputs"].size(), 9u) << run.text();
    for (Json::ArrayIndex k = 0; k < 9; ++k) {
        const Json::Value& input = json["inputs"][k];
        EXPECT_EQ(input["instance"].asUInt(), kInstances[k]);
        ASSERT_EQ(input["presentValue"]["type"].asString(), "REAL") << run.text();
        const std::vector<float> served = report.valuesOf(kInstances[k]);
        ASSERT_EQ(served.size(), 1u) << report.text();
        EXPECT_EQ(input["presentValue"]["value"].asFloat(), served[0]) << kInstances[k];
        EXPECT_EQ(std::count(input["marks"].begin(), input["marks"].end(), "not-real"), 0);
    }
    EXPECT_EQ(json["verdict"]["exitCode"].asInt(), run.status->code);
}

// What today's simulator serves: present-value only, an Error for names,
// units, status-flags and out-of-service. So the probe cannot check any
// input's status and exits 1, with the names unreadable.
TEST_F(ProbeTest, TodaysSimulatorLeavesTheStatusUncheckedAndExits1)
{
    const std::string peer = startSimulator().address();
    const ProbeRun run = runProbe({peer, "--timeout", "2000", "--retries", "1"});
    ASSERT_TRUE(run.exitedWith(1)) << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "  I-Am         device 1001, vendor id 999")) << run.text();
    EXPECT_TRUE(
        hasLineWith(run.out, "  object-name  ? (unreadable: Error property/unknown-property)"))
        << run.text();
    for (unsigned instance : kInstances) {
        const std::string row = rowOf(run.out, instance);
        EXPECT_NE(row.find("UNCHECKED"), std::string::npos) << run.text();
        // object-name, units, flags and out-of-service are all "?".
        const std::string unread = std::to_string(instance) + "     ?            ?      ?      ?";
        EXPECT_EQ(row.substr(0, unread.size() + 2), "  " + unread) << run.text();
    }
    EXPECT_TRUE(hasLineWith(
        run.out,
        "  all nine analog inputs: status-flags unreadable: Error property/unknown-property"))
        << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "verdict: the controller cannot serve the driver (exit 1)"))
        << run.text();
}

// Holds for any simulator: an input whose present-value answers with an
// Error is marked and the verdict is 1.
TEST_F(ProbeTest, AnInputAnsweringWithAnErrorIsMarked)
{
    const std::string peer = startSimulator({"--error", "22229"}).address();
    const ProbeRun run = runProbe({peer, "--timeout", "2000", "--retries", "1"});
    ASSERT_TRUE(run.exitedWith(1)) << run.text();
    EXPECT_NE(rowOf(run.out, 22229).find("UNREADABLE"), std::string::npos) << run.text();
    EXPECT_TRUE(
        hasLineWith(run.out, "analog-input 22229: present-value unreadable: Error property/other"))
        << run.text();
}

TEST(ProbeWithoutPeer, AClosedPortIsNoAnswerAndExits1)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length), 0);
    close(fd);
    const std::string peer = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));

    const ProbeRun run = runProbe({peer, "--timeout", "300", "--retries", "0"}, 15s);
    ASSERT_TRUE(run.exitedWith(1)) << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "  no answer from " + peer + ": ")) << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "verdict: the controller cannot serve the driver (exit 1)"))
        << run.text();
}

struct BadArgumentsCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const BadArgumentsCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProbeBadArguments : public ::testing::TestWithParam<BadArgumentsCase> {};

TEST_P(ProbeBadArguments, Exit2WithAMessage)
{
    const BadArgumentsCase& c = GetParam();
    const ProbeRun run = runProbe(c.args, 15s);
    ASSERT_TRUE(run.exitedWith(2)) << run.text();
    ASSERT_FALSE(run.err.empty()) << run.text();
    EXPECT_EQ(run.err[0].rfind("duzoriz-probe: ", 0), 0u) << run.text();
    EXPECT_NE(run.err[0].find(c.message), std::string::npos) << run.text();
    EXPECT_TRUE(run.out.empty()) << run.text();
}

const BadArgumentsCase kBadArguments[] = {
    {"no_address", {}, "missing ADDRESS:PORT"},
    {"bad_port", {"127.0.0.1:70000"}, "port must be a number from 1 to 65535"},
    {"bad_timeout", {"127.0.0.1:47808", "--timeout", "0"}, "--timeout must be from 1"},
    {"bad_retries", {"127.0.0.1:47808", "--retries", "x"}, "retries"},
    {"bad_device", {"127.0.0.1:47808", "--device", "4194303"}, "--device must be from 0"},
    {"unknown_option", {"127.0.0.1:47808", "--write-property"}, "unrecognised option"},
};
INSTANTIATE_TEST_SUITE_P(Probe, ProbeBadArguments, ::testing::ValuesIn(kBadArguments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeHelp, PrintsTheUsageAndExits0)
{
    const ProbeRun run = runProbe({"--help"}, 15s);
    ASSERT_TRUE(run.exitedWith(0)) << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "usage: duzoriz-probe ADDRESS:PORT")) << run.text();
}

}  // namespace
}  // namespace it

// The runner itself: bad arguments, site files and plug-ins; a profile that
// throws in InitSetting; stopping by signal.

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_run.h"
#include "support/simulator.h"

namespace it {
namespace {

using namespace std::chrono_literals;

constexpr const char* kValidSite = R"({"devices":[{"dataId":42}]})";
// Arrays in arrays, far past the runner's nesting limit.
const std::string kDeepSite(100000, '[');

struct RunnerErrorCase {
    const char* name;
    const char* site;               // ./site.json; none when null
    std::vector<std::string> args;  // @PLUGIN@ and @HOSTLIB@ stand for the built libraries
    int exitCode;
    const char* message;  // part of standard error
};

void PrintTo(const RunnerErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

class RunnerError : public ::testing::TestWithParam<RunnerErrorCase> {};

TEST_P(RunnerError, ExitsWithAMessageAndStartsNoDevice)
{
    const RunnerErrorCase& c = GetParam();
    WorkDir dir;
    if (c.site != nullptr) {
        dir.write("site.json", c.site);
    }
    dir.write("not-a-library.so", std::string(200, '#') + "\nnot a shared object\n");
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(arg == "@PLUGIN@"    ? DUZORIZ_PLUGIN_PATH
                       : arg == "@HOSTLIB@" ? DUZORIZ_HOST_LIBRARY_PATH
                                            : arg);
    }
    // --duration bounds a runner that would wrongly go on.
    args.insert(args.end(), {"--duration", "3"});
    const HostRun run = runHost(dir, args, 15s);
    ASSERT_TRUE(run.exitedWith(c.exitCode)) << run.context();
    EXPECT_TRUE(hasLineWith(run.err, c.message)) << "expected: " << c.message << "\n"
                                                 << run.context();
    EXPECT_FALSE(run.outHas("duzoriz::RefreshStatus")) << run.context();
    EXPECT_TRUE(run.events.empty()) << run.context();
}

const std::vector<std::string> kSiteArgs = {"--plugin",  "@PLUGIN@", "--site",
                                            "site.json", "--events", "events.jsonl"};

std::vector<std::string> withSiteArgs(std::vector<std::string> extra)
{
    std::vector<std::string> args = kSiteArgs;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerError,
    ::testing::Values(
        RunnerErrorCase{"MissingSite", kValidSite, {"--plugin", "@PLUGIN@"}, 2, "--site"},
        RunnerErrorCase{"MissingPlugin", kValidSite, {"--site", "site.json"}, 2, "--plugin"},
        RunnerErrorCase{"ZeroRounds", kValidSite, withSiteArgs({"--rounds", "0"}), 2, "--rounds"},
        RunnerErrorCase{"UnknownOption", kValidSite, withSiteArgs({"--colour", "red"}), 2,
                        "colour"},
        RunnerErrorCase{"UnreadableSite",
                        nullptr,
                        {"--plugin", "@PLUGIN@", "--site", "absent.json"},
                        1,
                        "cannot read absent.json: No such file or directory"},
        RunnerErrorCase{"SiteIsAFolder",
                        nullptr,
                        {"--plugin", "@PLUGIN@", "--site", "."},
                        1,
                        "cannot read .: Is a directory"},
        RunnerErrorCase{"SiteWithoutEnd",
                        nullptr,
                        {"--plugin", "@PLUGIN@", "--site", "/dev/zero"},
                        1,
                        "/dev/zero: larger than 4 MiB"},
        RunnerErrorCase{"MalformedJson", R"({"devices": [)", kSiteArgs, 1,
                        "site.json: not valid JSON: line 1, column 14: Syntax error: value, "
                        "object or array expected."},
        RunnerErrorCase{"TrailingComma", "{\"devices\": [\n  {\"dataId\": 42},\n]}", kSiteArgs, 1,
                        "site.json: not valid JSON: line 3, column 1: Syntax error: value, "
                        "object or array expected. (a trailing comma is not allowed)"},
        RunnerErrorCase{"TextAfterTheDocument", R"({"devices":[{"dataId":42}]} {})", kSiteArgs, 1,
                        "site.json: not valid JSON: line 1, column 29: Extra non-whitespace after "
                        "JSON value."},
        RunnerErrorCase{"DuplicateKey", R"({"devices":[{"dataId":42,"dataId":43}]})", kSiteArgs, 1,
                        "site.json: not valid JSON: line 1, column 26: Duplicate key: 'dataId'"},
        RunnerErrorCase{"NestedTooDeep", kDeepSite.c_str(), kSiteArgs, 1,
                        "site.json: arrays and objects nested more than 100 deep"},
        RunnerErrorCase{"DocumentNotAnObject", "[]", kSiteArgs, 1, "site.json: must be an object"},
        RunnerErrorCase{"UnknownMemberOfTheDocument", R"({"devices":[{"dataId":42}],"device":[]})",
                        kSiteArgs, 1,
                        "site.json: device: unknown member (did you mean \"devices\"?)"},
        RunnerErrorCase{"UnknownMemberOfADevice",
                        R"({"devices":[{"dataId":42,"peeer":"192.0.2.10:47808"}]})", kSiteArgs, 1,
                        "site.json: devices[0].peeer: unknown member (did you mean \"peer\"?)"},
        RunnerErrorCase{"UnknownMemberOfBacnet",
                        R"({"devices":[{"dataId":42},{"dataId":43,"bacnet":{"timeout":10}}]})",
                        kSiteArgs, 1,
                        "site.json: devices[1].bacnet.timeout: unknown member (did you mean "
                        "\"timeoutMs\"?)"},
        RunnerErrorCase{"UnknownMemberNearNone", R"({"devices":[{"dataId":42,"colour":"red"}]})",
                        kSiteArgs, 1,
                        "site.json: devices[0].colour: unknown member (known: dataId, peer, "
                        "bacnet, config, aoSettings, cache)"},
        RunnerErrorCase{"DevicesNotAnArray", R"({"devices": {}})", kSiteArgs, 1,
                        "site.json: devices: "},
        RunnerErrorCase{"DevicesEmpty", R"({"devices": []})", kSiteArgs, 1,
                        "site.json: devices: is empty; list at least one device"},
        RunnerErrorCase{"DataIdText", R"({"devices":[{"dataId":"x"}]})", kSiteArgs, 1,
                        "site.json: devices[0].dataId: "},
        RunnerErrorCase{"TimeoutZero", R"({"devices":[{"dataId":42,"bacnet":{"timeoutMs":0}}]})",
                        kSiteArgs, 1, "site.json: devices[0].bacnet.timeoutMs: "},
        RunnerErrorCase{"RetriesNegativeOfSecondDevice",
                        R"({"devices":[{"dataId":42},{"dataId":43,"bacnet":{"retries":-1}}]})",
                        kSiteArgs, 1, "site.json: devices[1].bacnet.retries: "},
        RunnerErrorCase{"PeerPortNotANumber",
                        R"({"devices":[{"dataId":42,"peer":"127.0.0.1:port"}]})", kSiteArgs, 1,
                        "site.json: devices[0].peer: "},
        RunnerErrorCase{"PeerNotText", R"({"devices":[{"dataId":42,"peer":47808}]})", kSiteArgs, 1,
                        "site.json: devices[0].peer: "},
        RunnerErrorCase{"CacheNotHex", R"({"devices":[{"dataId":42,"cache":"xyz"}]})", kSiteArgs, 1,
                        "site.json: devices[0].cache: "},
        RunnerErrorCase{"DataIdTwice", R"({"devices":[{"dataId":42},{"dataId":42}]})", kSiteArgs, 1,
                        "site.json: devices[1].dataId: "},
        RunnerErrorCase{"PluginNotALibrary",
                        kValidSite,
                        {"--plugin", "./not-a-library.so", "--site", "site.json"},
                        1,
                        "cannot load the plug-in: ./not-a-library.so: "},
        RunnerErrorCase{"PluginAbsent",
                        kValidSite,
                        {"--plugin", "./absent.so", "--site", "site.json"},
                        1,
                        "cannot load the plug-in: ./absent.so: "},
        RunnerErrorCase{"PluginWithoutGetProviders",
                        kValidSite,
                        {"--plugin", "@HOSTLIB@", "--site", "site.json"},
                        1,
                        "the plug-in has no get_providers"}),
    [](const ::testing::TestParamInfo<RunnerErrorCase>& info) { return info.param.name; });

using HostKeepsDevicesTest = SimulatorTest;

// A profile without its AI section makes InitSetting throw; the runner
// reports it, keeps the device (whose sampling goes on) and runs on to
// --duration.
TEST_F(HostKeepsDevicesTest, ProfileThatThrowsIsReportedAndTheDeviceStays)
{
    const std::string peer = startSimulator().address();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer)}));
    dir.write("ini/42.ini", "[ALARM]\noverTemperature = AL0222201,Room too hot\n");
    const HostRun run = runHost(dir, hostArgs({"--duration", "3"}), 20s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    EXPECT_NE(std::find(run.err.begin(), run.err.end(),
                        "duzoriz-host: device 42: InitSetting failed: No such node (AI)"),
              run.err.end())
        << run.context();
    // The exception left before the host base's InitSetting.
    EXPECT_TRUE(run.eventsNamed("InitSetting", 42).empty()) << run.context();
    const std::vector<Json::Value> sends = run.eventsNamed("SendSP", 42);
    ASSERT_FALSE(sends.empty()) << run.context();
    Record record;
    ASSERT_TRUE(recordOf(sends[0], record));
    EXPECT_EQ(record.dataId, 42u);
}

class StopSignal : public SimulatorTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, StopsTheRunnerCleanlyAfterItsFirstRound)
{
    const std::string peer = startSimulator().address();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer)}));
    const auto host = startHost(dir, hostArgs({"--duration", "30"}));
    const auto firstRound = host->waitForLine(
        ChildProcess::Stream::Err,
        [](const std::string& line) {
            return line.rfind("duzoriz-host: device 42 round 1: ", 0) == 0;
        },
        15s);
    ASSERT_TRUE(firstRound) << host->text(ChildProcess::Stream::Err);
    host->signal(GetParam());
    const HostRun run = finishHost(*host, dir, 10s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    // Stopped before the second round, five seconds after the first.
    EXPECT_EQ(run.eventsNamed("SendSP", 42).size(), 1u) << run.context();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

}  // namespace
}  // namespace it

// The runner itself: bad arguments, site files and plug-ins; a profile that
// throws in InitSetting; stopping by signal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bacnet/file_descriptor.h"
#include "support/host_run.h"
#include "support/scenario_site.h"
#include "support/simulator.h"
#include "zozhost/testing/wait_until.h"

namespace it {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr const char* kValidSite = R"({"devices":[{"dataId":42}]})";
// Arrays in arrays, far past the runner's nesting limit.
const std::string kDeepSite(100000, '[');

// More polling devices, each with a socket of its own, than 16 open files
// allow. Nothing is sent: the sockets are all opened before any device starts.
std::string manyPollingDevices()
{
    std::vector<DeviceEntry> devices;
    for (unsigned id = 1; id <= 40; ++id) {
        devices.push_back(polling(id, "127.0.0.1:9"));
    }
    return siteText(devices);
}
const std::string kManyDevicesSite = manyPollingDevices();

struct RunnerErrorCase {
    const char* name;
    const char* site;               // ./site.json; none when null
    std::vector<std::string> args;  // @PLUGIN@ and @HOSTLIB@ stand for the built libraries
    int exitCode;
    const char* message;  // part of standard error
    int openFiles = 0;    // the runner's limit of open files, when not 0
};

void PrintTo(const RunnerErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

class RunnerError : public ::testing::TestWithParam<RunnerErrorCase> {};

TEST_P(RunnerError, ExitsWithAMessageAndStartsNoDevice)
{
    const RunnerErrorCase& c = GetParam();
    if (c.openFiles != 0 && kSanitized) {
        // Their runtime probes memory through a pipe of its own, which a spent
        // limit denies.
        GTEST_SKIP() << "the sanitizers need file descriptors of their own";
    }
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
    const std::string limit = "ulimit -n " + std::to_string(c.openFiles) + " && exec \"$0\" \"$@\"";
    const HostRun run = c.openFiles == 0
                            ? runHost(dir, args, 15s)
                            : finishHost(*startHostThrough(dir, limit, args), dir, 15s);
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
        RunnerErrorCase{"NegativeSpread", kValidSite, withSiteArgs({"--spread", "-1"}), 2,
                        "duzoriz-host: --spread must be a number of seconds from 0 to 1e9"},
        RunnerErrorCase{"TinyThreadStack", kValidSite, withSiteArgs({"--thread-stack", "8"}), 2,
                        "duzoriz-host: --thread-stack must be from 64 to 1048576 KiB"},
        RunnerErrorCase{"NoMallocArena", kValidSite, withSiteArgs({"--malloc-arenas", "0"}), 2,
                        "duzoriz-host: --malloc-arenas must be from 1 to 1024"},
        RunnerErrorCase{"NegativeRounds", kValidSite, withSiteArgs({"--rounds", "-1"}), 2,
                        "duzoriz-host: --rounds must be from 1 to 1000000000"},
        RunnerErrorCase{"OptionWhereAFileNameBelongs", kValidSite,
                        withSiteArgs({"--events", "--rounds", "1"}), 2,
                        "duzoriz-host: --events needs a file name, not the option --rounds"},
        RunnerErrorCase{"UnknownOption", kValidSite, withSiteArgs({"--colour", "red"}), 2,
                        "colour"},
        RunnerErrorCase{"StrayArgument", kValidSite, withSiteArgs({"--rounds", "1", "2"}), 2,
                        "duzoriz-host: unexpected argument \"2\""},
        RunnerErrorCase{
            "EventsInAbsentFolder",
            kValidSite,
            {"--plugin", "@PLUGIN@", "--site", "site.json", "--events", "absent/events.jsonl"},
            1,
            "duzoriz-host: cannot write absent/events.jsonl: No such file or directory"},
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
        RunnerErrorCase{
            "UnknownMemberNearNone", R"({"devices":[{"dataId":42,"colour":"red"}]})", kSiteArgs, 1,
            "site.json: devices[0].colour: unknown member (known: dataId, peer, dnet, dadr, "
            "bacnet, config, aoSettings, cache)"},
        RunnerErrorCase{"DevicesNotAnArray", R"({"devices": {}})", kSiteArgs, 1,
                        "site.json: devices: "},
        RunnerErrorCase{"DevicesEmpty", R"({"devices": []})", kSiteArgs, 1,
                        "site.json: devices: is empty; list at least one device"},
        RunnerErrorCase{"DataIdText", R"({"devices":[{"dataId":"x"}]})", kSiteArgs, 1,
                        "site.json: devices[0].dataId: "},
        RunnerErrorCase{"TimeoutZero", R"({"devices":[{"dataId":42,"bacnet":{"timeoutMs":0}}]})",
                        kSiteArgs, 1, "site.json: devices[0].bacnet.timeoutMs: "},
        RunnerErrorCase{"TimeoutPastItsRange",
                        R"({"devices":[{"dataId":42,"bacnet":{"timeoutMs":999999999999}}]})",
                        kSiteArgs, 1,
                        "site.json: devices[0].bacnet.timeoutMs: must be a whole number from 1 to "
                        "600000"},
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
                        "the plug-in has no get_providers"},
        // A bare name is taken from the working directory, not the library path.
        RunnerErrorCase{"PluginInTheWorkingDirectoryNamedBare",
                        kValidSite,
                        {"--plugin", "not-a-library.so", "--site", "site.json"},
                        1,
                        "so the library path was searched; the one in the working directory is "
                        "loaded only as ./not-a-library.so)"},
        RunnerErrorCase{"PluginNamedNowhere",
                        kValidSite,
                        {"--plugin", "absent.so", "--site", "site.json"},
                        1,
                        "cannot load the plug-in: absent.so: cannot open shared object file: No "
                        "such file or directory (no absent.so in " DUZORIZ_INSTALLED_PLUGIN_DIR
                        ", so the library path was searched)"},
        RunnerErrorCase{"OpenFilesLimit", kManyDevicesSite.c_str(), kSiteArgs, 1,
                        "cannot open BACnet UDP socket: Too many open files (the limit of open "
                        "files is 16)",
                        16}),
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
    // The run goes on as the field host's would, and ends naming the device.
    ASSERT_TRUE(run.exitedWith(1)) << run.context();
    EXPECT_NE(std::find(run.err.begin(), run.err.end(),
                        "duzoriz-host: device 42: InitSetting failed: No such node (AI)"),
              run.err.end())
        << run.context();
    EXPECT_EQ(run.err.back(), "duzoriz-host: settings or restore failed: device 42 (InitSetting)")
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

// Device 43 waits for a peer that never answers when the signal comes: its
// read, cancelled by the stop, is no failed read and leaves no line.
TEST_P(StopSignal, StopsTheRunnerCleanlyAfterItsFirstRound)
{
    const std::string peer = startSimulator().address();
    const SilentPeer silent;
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer), polling(43, silent.peer(), 20000, 0)}));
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
    EXPECT_EQ(run.eventsNamed("BacnetFailure", 43).size(), 1u) << run.context();
    EXPECT_FALSE(run.outHas("receive failed")) << run.context();
    EXPECT_FALSE(run.outHas("send failed")) << run.context();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "Sigterm"
                                                : info.param == SIGINT ? "Sigint"
                                                                       : "Sighup");
                         });

class Help : public ::testing::TestWithParam<const char*> {};

TEST_P(Help, ShowsValueNamesTheSiteFileAndTheExitCodes)
{
    WorkDir dir;
    const HostRun run = runHost(dir, {GetParam()}, 10s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    for (const char* piece :
         {"-h [ --help ]", "--plugin PATH", "--site FILE", "--rounds N", "--duration SECONDS",
          "--events FILE", "site file: {\"devices\": [", "exit codes: 0 "}) {
        EXPECT_TRUE(hasLineWith(run.out, piece)) << piece << "\n" << run.context();
    }
    EXPECT_FALSE(hasLineWith(run.out, " arg ")) << run.context();
    EXPECT_TRUE(run.err.empty()) << run.context();
}

INSTANTIATE_TEST_SUITE_P(Options, Help, ::testing::Values("-h", "--help"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[1] == 'h' ? "Short" : "Long");
                         });

TEST(Version, IsPrintedOnStandardOutput)
{
    WorkDir dir;
    const HostRun run = runHost(dir, {"--version"}, 10s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    ASSERT_EQ(run.out.size(), 1u) << run.context();
    const std::string prefix = "duzoriz-host ";
    EXPECT_EQ(run.out[0].rfind(prefix, 0), 0u) << run.context();
    EXPECT_GT(run.out[0].size(), prefix.size()) << run.context();
    EXPECT_NE(std::string("0123456789").find(run.out[0][prefix.size()]), std::string::npos)
        << run.context();
}

using RoundsTest = SimulatorTest;

// Device 42 completes its first round at once, its second would come five
// seconds later; device 43 has no peer and sends nothing.
TEST_F(RoundsTest, ADurationThatEndsFirstFailsAndNamesTheDevicesShort)
{
    const std::string peer = startSimulator().address();
    WorkDir dir;
    DeviceEntry idle;
    idle.dataId = 43;
    dir.write("site.json", siteText({polling(42, peer), idle}));
    const HostRun run = runHost(dir, hostArgs({"--rounds", "2", "--duration", "2"}), 20s);
    ASSERT_TRUE(run.exitedWith(1)) << run.context();
    EXPECT_EQ(run.eventsNamed("SendSP", 42).size(), 1u) << run.context();
    EXPECT_TRUE(run.eventsNamed("SendSP", 43).empty()) << run.context();
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(),
                         "duzoriz-host: --duration 2 s ended before --rounds 2: device 42 sent 1 "
                         "of 2 rounds, device 43 sent 0 of 2 rounds"),
              1)
        << run.context();
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(),
                         "duzoriz-host: warning: device 43 has no peer and polls nothing; "
                         "--rounds 2 cannot complete"),
              1)
        << run.context();
    EXPECT_TRUE(hasLineWith(run.err, "duzoriz-host: stopping 2 devices (--duration 2 s passed)"))
        << run.context();
}

// /dev/full takes the open, then fails the first flush with ENOSPC.
TEST(EventsFile, AFailedWriteIsReportedAndStopsTheRun)
{
    WorkDir dir;
    dir.write("site.json", kValidSite);
    const HostRun run = runHost(dir,
                                {"--plugin", DUZORIZ_PLUGIN_PATH, "--site", "site.json", "--events",
                                 "/dev/full", "--duration", "30"},
                                10s);
    ASSERT_TRUE(run.exitedWith(1)) << run.context();
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(),
                         "duzoriz-host: cannot write /dev/full: No space left on device (event "
                         "lines from here on are not written)"),
              1)
        << run.context();
    EXPECT_TRUE(hasLineWith(run.err, "duzoriz-host: stopping 1 device (after the failure above)"))
        << run.context();
}

// A pipe of the test's own, inherited by the runner; closed by the object.
struct TestPipe {
    int read = -1;
    int write = -1;

    TestPipe()
    {
        int ends[2];
        if (pipe(ends) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        read = ends[0];
        write = ends[1];
    }
    ~TestPipe()
    {
        closeEnd(read);
        closeEnd(write);
    }
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;

    static void closeEnd(int& fd)
    {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
};

class ClosedOutput : public ::testing::TestWithParam<int> {};

// The runner's standard output (or error) is a pipe whose reader is gone:
// its first write there fails with EPIPE instead of killing it by SIGPIPE.
TEST_P(ClosedOutput, StopsTheRunnerWithOneMessageOnTheOtherStream)
{
    const bool out = GetParam() == STDOUT_FILENO;
    WorkDir dir;
    dir.write("site.json", kValidSite);
    TestPipe closed;
    TestPipe::closeEnd(closed.read);
    const std::string script =
        std::string("exec \"$0\" \"$@\" ") + (out ? ">&" : "2>&") + std::to_string(closed.write);
    const auto host = startHostThrough(dir, script, hostArgs({"--duration", "30"}));
    TestPipe::closeEnd(closed.write);
    const HostRun run = finishHost(*host, dir, 15s);
    ASSERT_TRUE(run.exitedWith(1)) << run.context();
    const std::vector<std::string>& other = out ? run.err : run.out;
    const std::string message = std::string("duzoriz-host: cannot write standard ") +
                                (out ? "output" : "error") + ": Broken pipe";
    EXPECT_EQ(std::count(other.begin(), other.end(), message), 1) << run.context();
    EXPECT_TRUE(hasLineWith(other, "duzoriz-host: stopping 1 device (after the failure above)"))
        << run.context();
    // The device ran: its configuration reached the host.
    EXPECT_EQ(run.eventsNamed("InitSetting", 42).size(), 1u) << run.context();
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedOutput, ::testing::Values(STDOUT_FILENO, STDERR_FILENO),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == STDOUT_FILENO ? "Output" : "Error");
                         });

// Signals are taken from the start: the site file is a FIFO whose writer
// never comes, and SIGTERM ends the runner at once.
TEST(EarlySignal, EndsARunnerThatIsStillReadingItsSiteFile)
{
    WorkDir dir;
    const std::string site = (dir.path() / "site.json").string();
    ASSERT_EQ(mkfifo(site.c_str(), 0600), 0) << std::strerror(errno);
    const auto host = startHost(dir, hostArgs({}));
    // Its signal thread and its output thread run once it is waiting for the
    // site file.
    const std::filesystem::path tasks = "/proc/" + std::to_string(host->pid()) + "/task";
    std::error_code error;
    for (int i = 0; i < 500 && std::distance(std::filesystem::directory_iterator(tasks, error),
                                             std::filesystem::directory_iterator()) < 3;
         ++i) {
        std::this_thread::sleep_for(10ms);
    }
    host->signal(SIGTERM);
    const auto ended = host->wait(5s);
    ASSERT_TRUE(ended && ended->exited && ended->code == 128 + SIGTERM)
        << host->text(ChildProcess::Stream::Err);
    EXPECT_EQ(
        host->lines(ChildProcess::Stream::Err),
        (std::vector<std::string>{"duzoriz-host: SIGTERM before the devices started: ending"}));
}

class ClosedAtStart : public SimulatorTest, public ::testing::WithParamInterface<int> {};

// Standard output (or error) is closed when the runner starts: it is opened
// on /dev/null before any socket, so no line can reach the controller, and
// the runner says so on the other stream. The rounds run as usual.
TEST_P(ClosedAtStart, OpensDevNullAndSaysSoOnTheOtherStream)
{
    const bool out = GetParam() == STDOUT_FILENO;
    const std::string peer = startSimulator().address();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer)}));
    const auto host =
        startHostThrough(dir, out ? "exec \"$0\" \"$@\" >&-" : "exec \"$0\" \"$@\" 2>&-",
                         hostArgs({"--rounds", "2", "--duration", "20"}));
    const auto firstRound = host->waitForLine(
        out ? ChildProcess::Stream::Err : ChildProcess::Stream::Out,
        [&](const std::string& line) {
            return out ? line.rfind("duzoriz-host: device 42 round 1: ", 0) == 0
                       : line == "rvSize is 0";
        },
        15s);
    ASSERT_TRUE(firstRound) << host->text(ChildProcess::Stream::Err);
    const std::string stream = "/proc/" + std::to_string(host->pid()) + "/fd/" +
                               std::to_string(out ? STDOUT_FILENO : STDERR_FILENO);
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(stream, error), "/dev/null") << error.message();
    const HostRun run = finishHost(*host, dir, 30s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    const std::vector<std::string>& other = out ? run.err : run.out;
    const std::string message = out ? "duzoriz-host: standard output was closed; the plug-in's log "
                                      "goes to /dev/null"
                                    : "duzoriz-host: standard error was closed; the runner's "
                                      "messages go to /dev/null";
    EXPECT_EQ(std::count(other.begin(), other.end(), message), 1) << run.context();
    EXPECT_EQ(run.eventsNamed("SendSP", 42).size(), 2u) << run.context();
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedAtStart, ::testing::Values(STDOUT_FILENO, STDERR_FILENO),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == STDOUT_FILENO ? "Output" : "Error");
                         });

// A sampling thread that cannot start (here its stack does not fit in the
// address space) names the limits, and the run fails.
TEST(ThreadLimit, ASamplingThreadThatCannotStartIsNamedAndTheRunFails)
{
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
    }
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, "127.0.0.1:9")}));
    const HostRun run =
        finishHost(*startHostThrough(dir, "ulimit -v 700000 && exec \"$0\" \"$@\"",
                                     hostArgs({"--duration", "1", "--thread-stack", "1048576"})),
                   dir, 15s);
    ASSERT_TRUE(run.exitedWith(1)) << run.context();
    EXPECT_TRUE(hasLineWith(run.err,
                            "duzoriz-host: cannot start the sampling thread of device 42: "
                            "Resource temporarily unavailable (the limit of processes is "))
        << run.context();
    EXPECT_TRUE(hasLineWith(run.err, "the address space is limited to 700000 KiB)"))
        << run.context();
    EXPECT_EQ(run.err.back(), "duzoriz-host: settings or restore failed: device 42 (InitSetting)")
        << run.context();
}

// Fills the pipe through a description of its own that does not block, so
// that the runner's next write to it blocks.
void fillPipe(int writeEnd)
{
    const std::string path = "/proc/self/fd/" + std::to_string(writeEnd);
    const bacnet::FileDescriptor fd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(fd) << path << ": " << std::strerror(errno);
    const std::string block(4096, '.');
    while (write(fd.get(), block.data(), block.size()) > 0) {
    }
    while (write(fd.get(), ".", 1) > 0) {
    }
    EXPECT_EQ(errno, EAGAIN) << std::strerror(errno);
}

// Waits for device 42's first round.
void awaitFirstRound(ChildProcess& host)
{
    const auto firstRound = host.waitForLine(
        ChildProcess::Stream::Err,
        [](const std::string& line) {
            return line.rfind("duzoriz-host: device 42 round 1: ", 0) == 0;
        },
        15s);
    ASSERT_TRUE(firstRound) << host.text(ChildProcess::Stream::Err);
}

// The number N of "duzoriz-host: standard output stalled: N lines dropped",
// or -1 without such a line.
long droppedLines(const std::vector<std::string>& err)
{
    const std::string prefix = "duzoriz-host: standard output stalled: ";
    for (const std::string& line : err) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

// Whether a thread of process `pid` waits in a write
// (/proc/PID/task/TID/syscall starts with the call's number), on two looks
// a moment apart, so that a write on its way through does not count.
bool blockedInAWrite(pid_t pid)
{
    const auto looks = [pid] {
        const std::string writing = std::to_string(SYS_write) + " ";
        std::error_code error;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream call(task.path() / "syscall");
            std::string line;
            if (std::getline(call, line) && line.rfind(writing, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    if (!looks()) {
        return false;
    }
    std::this_thread::sleep_for(100ms);
    return looks();
}

struct StalledCase {
    const char* name;
    bool fullFromTheStart;  // else from after the first round
    int signal;             // 0: --duration stops the run
};

void PrintTo(const StalledCase& c, std::ostream* out)
{
    *out << c.name;
}

class StalledOutput : public SimulatorTest, public ::testing::WithParamInterface<StalledCase> {};

// Standard output is a pipe that nobody reads, from the start or from after
// the first round. The plug-in's lines are dropped after a bounded wait, so
// the devices and the runner's control go on: --duration or a signal stops
// the run at once, and the run fails, saying how many lines were lost.
TEST_P(StalledOutput, HoldsNothingUpAndTheRunFailsSayingWhatWasDropped)
{
    const StalledCase c = GetParam();
    const std::string peer = startSimulator().address();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer, 200, 0), polling(43, peer, 200, 0)}));
    TestPipe stalled;
    if (c.fullFromTheStart) {
        fillPipe(stalled.write);
    }
    const std::vector<std::string> extra =
        c.signal == 0 ? std::vector<std::string>{"--duration", "7"} : std::vector<std::string>{};
    const auto host = startHostThrough(dir, "exec \"$0\" \"$@\" >&" + std::to_string(stalled.write),
                                       hostArgs(extra));
    ASSERT_NO_FATAL_FAILURE(awaitFirstRound(*host));
    if (!c.fullFromTheStart) {
        fillPipe(stalled.write);
    }
    if (c.signal != 0) {
        // The next round's lines are the ones that cannot be written.
        std::this_thread::sleep_for(6s);
        host->signal(c.signal);
    }
    const auto stopAsked = std::chrono::steady_clock::now();
    const HostRun run = finishHost(*host, dir, 20s);
    ASSERT_TRUE(run.exitedWith(1)) << run.context();
    const std::string why = c.signal == 0 ? "--duration 7 s passed" : "SIGTERM; ";
    EXPECT_TRUE(hasLineWith(run.err, "duzoriz-host: stopping 2 devices (" + why)) << run.context();
    EXPECT_GT(droppedLines(run.err), 0) << run.context();
    EXPECT_FALSE(hasLineWith(run.err, "did not stop")) << run.context();
    // Both devices went on polling and sent their records.
    EXPECT_GE(run.eventsNamed("SendSP", 42).size(), 1u) << run.context();
    EXPECT_GE(run.eventsNamed("SendSP", 43).size(), 1u) << run.context();
    // The stop comes at the latest 7 s after the start and has a deadline of
    // its own of 2.2 s (one 200 ms attempt and the margin), which the checks
    // above hold: a runner that waits for its standard output takes the 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 10s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StalledOutput,
    ::testing::Values(StalledCase{"FullFromTheStartStoppedBySigterm", true, SIGTERM},
                      StalledCase{"StalledAfterTheFirstRoundStoppedByDuration", false, 0}),
    [](const ::testing::TestParamInfo<StalledCase>& info) { return std::string(info.param.name); });

// A FIFO in the working directory that the test opens for reading and, on
// stall(), fills and stops reading.
class StalledFifo {
public:
    StalledFifo(const WorkDir& dir, const std::string& name) : path_((dir.path() / name).string())
    {
        if (mkfifo(path_.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo: " + std::string(std::strerror(errno)));
        }
        read_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~StalledFifo() { TestPipe::closeEnd(read_); }

    // Reads what is there, then fills the FIFO.
    void stall()
    {
        char buffer[4096];
        while (::read(read_, buffer, sizeof buffer) > 0) {
        }
        const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path_ << ": " << std::strerror(errno);
        const std::string block(4096, '.');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, ".", 1) > 0) {
        }
        close(fd);
    }

private:
    std::string path_;
    int read_ = -1;
};

// The output that nobody reads, and how.
enum class Stalled { StandardError, EventsFifo, CsvFifo };

struct StalledStreamCase {
    const char* name;
    Stalled stalled;
    const char* dropped;  // the line that names the output; none for standard error
};

void PrintTo(const StalledStreamCase& c, std::ostream* out)
{
    *out << c.name;
}

class StalledStream : public SimulatorTest,
                      public ::testing::WithParamInterface<StalledStreamCase> {};

// Standard error, --events or --csv stops being read after the first round:
// the device goes on with its rounds, the stop at SIGTERM is not held by
// the output, and the run fails naming the output and the lines it lost.
TEST_P(StalledStream, HoldsNeitherTheDevicesNorTheStop)
{
    const StalledStreamCase c = GetParam();
    const std::string peer = startSimulator().address();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer, 200, 0)}));
    TestPipe errorPipe;
    std::unique_ptr<StalledFifo> fifo;
    std::vector<std::string> extra;
    std::string wrapper = "exec \"$0\" \"$@\"";
    if (c.stalled == Stalled::StandardError) {
        fillPipe(errorPipe.write);
        wrapper += " 2>&" + std::to_string(errorPipe.write);
    } else {
        const bool events = c.stalled == Stalled::EventsFifo;
        fifo = std::make_unique<StalledFifo>(dir, events ? "events.jsonl" : "rows.csv");
        if (!events) {
            extra = {"--csv", "rows.csv"};
        }
    }
    const auto host = startHostThrough(dir, wrapper, hostArgs(extra));
    if (fifo) {
        ASSERT_NO_FATAL_FAILURE(awaitFirstRound(*host));
        ASSERT_NO_FATAL_FAILURE(fifo->stall());
    } else {
        // Round 1 in the events file.
        ASSERT_TRUE(zozhost::waitUntil(
            [&] {
                std::ifstream events(dir.path() / "events.jsonl");
                std::string line;
                while (std::getline(events, line)) {
                    if (line.find("\"event\":\"SendSP\"") != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            15s));
    }
    // The next round's lines are the ones that cannot be written; no thread
    // waits in a write for them.
    std::this_thread::sleep_for(6s);
    EXPECT_FALSE(blockedInAWrite(host->pid()));
    host->signal(SIGTERM);
    const auto stopAsked = std::chrono::steady_clock::now();
    const auto ended = host->wait(20s);
    const auto stopTook = std::chrono::steady_clock::now() - stopAsked;
    ASSERT_TRUE(ended && ended->exited && ended->code == 1)
        << host->text(ChildProcess::Stream::Err);
    // The stop ends within its 2 s deadline whatever the output does; a stop
    // held by the output would take until the wait's 20 s. 10 s leaves room
    // for a loaded machine under a sanitizer.
    EXPECT_LT(stopTook, 10s);
    const std::string err = host->text(ChildProcess::Stream::Err);
    if (*c.dropped != '\0') {
        EXPECT_NE(err.find("duzoriz-host: stopping 1 device (SIGTERM; "), std::string::npos) << err;
        EXPECT_NE(err.find(std::string("duzoriz-host: ") + c.dropped), std::string::npos) << err;
        EXPECT_NE(err.find("duzoriz-host: device 42 round 2: "), std::string::npos) << err;
        EXPECT_EQ(err.find("did not stop"), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, StalledStream,
    ::testing::Values(StalledStreamCase{"StandardError", Stalled::StandardError, ""},
                      StalledStreamCase{"EventsFifo", Stalled::EventsFifo,
                                        "events.jsonl stalled: "},
                      StalledStreamCase{"CsvFifo", Stalled::CsvFifo, "rows.csv stalled: "}),
    [](const ::testing::TestParamInfo<StalledStreamCase>& info) {
        return std::string(info.param.name);
    });

class SignalsTogether : public SimulatorTest, public ::testing::WithParamInterface<int> {};

// Signals that come within a second of the first count as that one (timeout
// signals the runner and then its process group): the stop is the first's,
// and the run ends as a stop by one signal does.
TEST_P(SignalsTogether, CountAsTheFirst)
{
    const std::string peer = startSimulator().address();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer, 200, 0)}));
    const auto host = startHost(dir, hostArgs({}));
    ASSERT_NO_FATAL_FAILURE(awaitFirstRound(*host));
    host->signal(GetParam());
    host->signal(GetParam());
    const HostRun run = finishHost(*host, dir, 10s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    EXPECT_EQ(std::count_if(run.err.begin(), run.err.end(),
                            [](const std::string& line) {
                                return line.rfind("duzoriz-host: stopping 1 device (", 0) == 0;
                            }),
              1)
        << run.context();
    EXPECT_FALSE(hasLineWith(run.err, "during the stop")) << run.context();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsTogether, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "Sigterm"
                                                : info.param == SIGINT ? "Sigint"
                                                                       : "Sighup");
                         });

class UnopenedFifo : public SimulatorTest, public ::testing::WithParamInterface<const char*> {};

// A --csv or --events FIFO that nobody opens does not hold the start: the
// rounds are done, and their lines wait in the FIFO.
TEST_P(UnopenedFifo, DoesNotHoldTheStart)
{
    const std::string peer = startSimulator().address();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer, 200, 0)}));
    const std::string fifo = (dir.path() / "lines").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const HostRun run = runHost(dir,
                                {"--plugin", DUZORIZ_PLUGIN_PATH, "--site", "site.json", GetParam(),
                                 "lines", "--rounds", "2"},
                                30s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    EXPECT_TRUE(hasLineWith(run.err, "duzoriz-host: device 42 round 2: ")) << run.context();
}

INSTANTIATE_TEST_SUITE_P(Options, UnopenedFifo, ::testing::Values("--csv", "--events"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 2);
                         });

}  // namespace
}  // namespace it

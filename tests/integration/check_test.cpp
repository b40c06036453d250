// duzoriz-host --check: every device configured without BACnet traffic,
// what it loaded and each commissioning mistake reported, exit 0 or 1.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "support/host_run.h"
#include "support/simulator.h"

namespace it {
namespace {

using namespace std::chrono_literals;

// Profile text shared by several tests. Their expected lines depend on it: "2 signals, 1 alarm",
// the signals sorted by name (humidity before temperature, unlike here), and the alarm as
// AL0222201 without the text after its comma. Changing an entry means changing those lines too.
const char* const kProfile = "[AI]\n"
                             "temperature = AI0222200,Room temperature\n"
                             "humidity = AI0222230,Room humidity\n"
                             "[ALARM]\n"
                             "overTemperature = AL0222201,Room too hot\n";

// A bare object member without a comma at either end, so it can follow "peer" and take further
// members after it, as GoodSite and TypoInAoSettings do. The mode is a JSON string, not a number.
const char* const kModeOne = R"("config": {"appSetting": {"b_mode": "1"}})";

struct CheckCase {
    const char* name;
    // Pasted right after the comma that follows the peer, so it must hold at least one member and
    // must not start with a comma; otherwise the site file is no valid JSON.
    std::string members;                                     // of device 42, beside dataId and peer
    std::vector<std::pair<std::string, std::string>> files;  // below the working directory
    int exitCode;
    // A subset of the output, in no checked order; the two leading spaces count. TypoInAppSetting
    // names one PROBLEM but expects "2 problems", because the misspelt member also leaves b_mode
    // missing.
    std::vector<std::string> lines;  // each a whole line of standard output
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// CheckCase. Without it a failing case is shown as a dump of the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

// Gives a new vector per call, so a test can append options such as --json without touching other
// tests. "site.json" is relative: the host has to run in the WorkDir the test wrote it to.
std::vector<std::string> checkArgs()
{
    return {"--plugin", DUZORIZ_PLUGIN_PATH, "--site", "site.json", "--check"};
}

// Compares whole lines, indentation included. hasLineWith serves where a piece of a line is
// enough, or where no line may contain a piece.
bool hasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// WithParamInterface rather than TestWithParam: SimulatorTest already brings the ::testing::Test
// base, and a fixture may have it just once.
class Check : public SimulatorTest, public ::testing::WithParamInterface<CheckCase> {};

// The device's peer is a live simulator: it must serve nothing.
TEST_P(Check, ReportsWhatTheDeviceLoadedAndEveryMistakeWithoutTraffic)
{
    const CheckCase& c = GetParam();
    // Started before the site file is written, because the address goes both into the JSON and
    // into the expected header line.
    const std::string peer = startSimulator().address();
    WorkDir dir;
    // The pieces join to {"devices": [{"dataId": 42, "peer": "ADDRESS", MEMBERS}]}, with the quote
    // that closes the address coming from the ordinary string literal after it.
    dir.write("site.json",
              R"({"devices": [{"dataId": 42, "peer": ")" + peer + "\", " + c.members + "}]}");
    for (const auto& [name, text] : c.files) {
        dir.write(name, text);
    }
    const HostRun run = runHost(dir, checkArgs(), 20s);
    // Stops here on another exit status, since comparing the lines of a run that ended differently
    // would only bury the cause.
    ASSERT_TRUE(run.exitedWith(c.exitCode)) << run.context();
    // The device header must be the very first line, so nothing the plug-in or the host prints may
    // come before it.
    EXPECT_EQ(run.out.front(), "device 42 (peer " + peer + ")") << run.context();
    for (const std::string& line : c.lines) {
        EXPECT_TRUE(hasLine(run.out, line)) << line << "\n" << run.context();
    }
    // The plug-in's own lines are read by the check, not passed on.
    for (const char* piece : {"parse ini/yaml filename:", "duzoriz::RefreshStatus", "AI 42"}) {
        EXPECT_FALSE(hasLineWith(run.out, piece)) << piece << "\n" << run.context();
    }
    // The host has exited by now, so the report covers the whole run. The local name hides the
    // member function sim() from its own initializer on, which is why the call needs this->.
    const SimReport& sim = this->sim().stop();
    // A datagram the simulator received but did not answer is traffic as well, so dropped and
    // errors must be empty along with served.
    EXPECT_TRUE(sim.served.empty() && sim.dropped.empty() && sim.errors.empty()) << sim.text();
}

// Last line for a single device with a single problem. Both nouns are singular; cases with two
// mistakes spell out their own summary.
const std::string kOneProblem = "checked 1 device: 1 problem in 1 device";

// Case names become part of the test names, so they must be unique and made of letters and digits.
// GoodSite alone expects exit 0. In MobileIdWithoutField the id is three parts, each closed by
// ';': "N1;", "7;" and an empty ";" for the missing SignalNumber, giving "N1;7;;". In
// CacheOfWrongLength the 8 hex digits make 4 bytes, where a record of 47 bytes needs 94.
INSTANTIATE_TEST_SUITE_P(
    Sites, Check,
    ::testing::Values(
        CheckCase{"GoodSite",
                  std::string(kModeOne) +
                      R"(, "aoSettings": {"AI0622201": {"absEnable": true, "absDelta": 0.5}})",
                  {{"ini/42.ini", kProfile}},
                  0,
                  {"  mode 1: INI profile", "  profile ./ini/42.ini: 2 signals, 1 alarm",
                   "  signal humidity = AI0222230,Room humidity",
                   "  signal temperature = AI0222200,Room temperature",
                   "  alarm overTemperature = AL0222201", "  no problem found",
                   "checked 1 device: no problem found"}},
        CheckCase{"ProfileWithoutAi",
                  kModeOne,
                  {{"ini/42.ini", "[ALARM]\noverTemperature = AL0222201,Room too hot\n"}},
                  1,
                  {"  profile ./ini/42.ini: not loaded (InitSetting failed)",
                   "  PROBLEM: InitSetting failed: No such node (AI)", kOneProblem}},
        CheckCase{"YamlBesideIni",
                  kModeOne,
                  {{"ini/42.yaml", "AI: {}\n"}, {"ini/42.ini", kProfile}},
                  1,
                  {"  profile ./ini/42.yaml: not read (no reader for .yaml)",
                   "  PROBLEM: ./ini/42.yaml shadows ./ini/42.ini: the .yaml is chosen first and "
                   "never read, so no signal is loaded",
                   kOneProblem}},
        CheckCase{"NoProfile",
                  kModeOne,
                  {},
                  1,
                  {"  PROBLEM: no profile: none of 42.yaml, 42.ini, duzoriz.yaml, duzoriz.ini is "
                   "in ./ini/ or ./ini/zavuva/ of the working directory; no signal is loaded",
                   kOneProblem}},
        CheckCase{"ModeMissing",
                  R"("config": {"appSetting": {}})",
                  {{"ini/42.ini", kProfile}},
                  1,
                  {"  PROBLEM: config.appSetting.b_mode is missing: the mode stays 1; give \"1\", "
                   "\"3\" or \"5\"",
                   kOneProblem}},
        CheckCase{"ModeSeven",
                  R"("config": {"appSetting": {"b_mode": "7"}})",
                  {{"ini/42.ini", kProfile}},
                  1,
                  {"  mode 7: nothing loaded",
                   "  PROBLEM: config.appSetting.b_mode \"7\" is mode 7, which loads nothing (0 "
                   "none, 1 INI profile, 3 mobile alarm ids, 5 four-level thresholds)",
                   kOneProblem}},
        CheckCase{"TypoInConfig",
                  R"("config": {"appSettings": {"b_mode": "1"}})",
                  {{"ini/42.ini", kProfile}},
                  1,
                  {"  PROBLEM: config.appSetting.b_mode is missing (there is no "
                   "config.appSetting): the mode stays 1; give \"1\", \"3\" or \"5\"",
                   "  PROBLEM: config.appSettings: unknown member (did you mean \"appSetting\"?)",
                   "checked 1 device: 2 problems in 1 device"}},
        CheckCase{"TypoInAppSetting",
                  R"("config": {"appSetting": {"bmode": "1"}})",
                  {{"ini/42.ini", kProfile}},
                  1,
                  {"  PROBLEM: config.appSetting.bmode: unknown member (did you mean \"b_mode\"?)",
                   "checked 1 device: 2 problems in 1 device"}},
        CheckCase{"TypoInAoSettings",
                  std::string(kModeOne) + R"(, "aoSettings": {"AI0622201": {"absEnabel": true}})",
                  {{"ini/42.ini", kProfile}},
                  1,
                  {"  PROBLEM: aoSettings.AI0622201.absEnabel: unknown member (did you mean "
                   "\"absEnable\"?)",
                   kOneProblem}},
        CheckCase{"CacheOfWrongLength",
                  std::string(kModeOne) + R"(, "cache": "2a000000")",
                  {{"ini/42.ini", kProfile}},
                  1,
                  {"  profile ./ini/42.ini: 2 signals, 1 alarm",
                   "  PROBLEM: cache of 4 bytes not taken (a record is 47 bytes)", kOneProblem}},
        CheckCase{"MobileIdWithoutField",
                  R"("config": {"appSetting": {"b_mode": "3"}, "thresholdSetting": )"
                  R"({"smoke": {"SignalName": "Smoke", "NMAlarmID": "N1", "ID": "7"}}})",
                  {},
                  1,
                  {"  mode 3: mobile alarm ids", "  mobile alarm id smoke = N1;7;;",
                   "  PROBLEM: config.thresholdSetting.smoke.SignalNumber is missing: its part of "
                   "the mobile alarm id stays empty",
                   kOneProblem}},
        CheckCase{"ThresholdsMissing",
                  R"("config": {"appSetting": {"b_mode": "5"}})",
                  {},
                  1,
                  {"  PROBLEM: config.thresholdSetting is missing: no thresholds are loaded; give "
                   "{\"NAME\": {...}, ...}",
                   kOneProblem}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// Compares the complete output, so a missing, extra or misplaced line fails here, which the Check
// cases would let pass.
TEST(CheckSite, ReportsEachDeviceInOrderAndCountsTheirProblems)
{
    WorkDir dir;
    // Device 42 has no profile of its own and falls back to this one. Device 43 does not: its own
    // .yaml is chosen before the shared file, although it loads nothing.
    dir.write("ini/duzoriz.ini", kProfile);
    dir.write("ini/43.yaml", "AI: {}\n");
    // Device 43 has two mistakes, no peer and an unreadable profile. Device 44 shows that mode 0
    // without a profile is no problem.
    dir.write("site.json", R"({"devices": [
        {"dataId": 42, "peer": "127.0.0.1:1", "config": {"appSetting": {"b_mode": "1"}}},
        {"dataId": 43, "config": {"appSetting": {"b_mode": "1"}}},
        {"dataId": 44, "peer": "127.0.0.1:1", "config": {"appSetting": {"b_mode": "0"}}}]})");
    const HostRun run = runHost(dir, checkArgs(), 20s);
    // One faulty device makes the whole check fail, even though the devices before and after it
    // have no problem.
    ASSERT_TRUE(run.exitedWith(1)) << run.context();
    const std::vector<std::string> expected = {
        "device 42 (peer 127.0.0.1:1)",
        "  mode 1: INI profile",
        "  profile ./ini/duzoriz.ini: 2 signals, 1 alarm",
        "  signal humidity = AI0222230,Room humidity",
        "  signal temperature = AI0222200,Room temperature",
        "  alarm overTemperature = AL0222201",
        "  no problem found",
        "device 43",
        "  mode 1: INI profile",
        "  profile ./ini/43.yaml: not read (no reader for .yaml)",
        "  PROBLEM: no peer: the device polls nothing",
        "  PROBLEM: ./ini/43.yaml is chosen, but a .yaml profile is never read: no signal is "
        "loaded",
        "device 44 (peer 127.0.0.1:1)",
        "  mode 0: no profile",
        "  no problem found",
        "checked 3 devices: 2 problems in 1 device"};
    EXPECT_EQ(run.out, expected) << run.context();
}

// Bad usage is exit 2, while problems found are exit 1. This device has no peer, which a check
// would report with exit 1, so 2 also shows that the options are refused before the site is
// checked.
TEST(CheckSite, OptionsOfARunAreBadUsage)
{
    WorkDir dir;
    dir.write("site.json", R"({"devices": [{"dataId": 42}]})");
    // The values are well formed, so the complaint must be about the option going with --check and
    // not about its value.
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{"--rounds", "1"},
                                               {"--duration", "5"},
                                               {"--events", "events.jsonl"},
                                               {"--csv", "rows.csv"},
                                               {"--spread", "5"}}) {
        // Starts from fresh arguments in each pass; otherwise the options would pile up and the
        // message might name an earlier one.
        std::vector<std::string> args = checkArgs();
        args.insert(args.end(), extra.begin(), extra.end());
        const HostRun run = runHost(dir, args, 20s);
        EXPECT_TRUE(run.exitedWith(2)) << extra.front() << "\n" << run.context();
        EXPECT_TRUE(hasLineWith(run.err, "--check runs no rounds: " + extra.front() +
                                             " does not go with it"))
            << run.context();
        EXPECT_TRUE(run.out.empty()) << run.context();
    }
}

// An unknown member directly in the device ends the check before a device is reported: the message
// goes to standard error and standard output stays empty. An unknown member inside config or
// aoSettings is instead a PROBLEM line of its device, as in TypoInConfig.
TEST(CheckSite, ABrokenSiteFileFailsAsARunDoes)
{
    WorkDir dir;
    dir.write("site.json", R"({"devices": [{"dataId": 42, "peers": "127.0.0.1:1"}]})");
    const HostRun run = runHost(dir, checkArgs(), 20s);
    EXPECT_TRUE(run.exitedWith(1)) << run.context();
    EXPECT_TRUE(hasLineWith(run.err, "devices[0].peers: unknown member (did you mean \"peer\"?)"))
        << run.context();
    EXPECT_TRUE(run.out.empty()) << run.context();
}

// What a run refuses of a peer before it sends, the check finds, in the
// same words.
TEST(CheckSite, FindsThePeersARunRefuses)
{
    for (const char* peer : {"224.0.0.1:47808", "239.255.255.250"}) {
        WorkDir dir;
        // Mode 0 needs no profile, so the peer is the one thing that can make the check fail.
        dir.write("site.json", std::string(R"({"devices": [{"dataId": 42, "peer": ")") + peer +
                                   R"(", "config": {"appSetting": {"b_mode": "0"}}}]})");
        const std::string address = std::string(peer).substr(0, std::string(peer).find(':'));
        // Shared by both expectations below, so the wording cannot drift apart: the check puts "
        // PROBLEM: " before it on standard output, the run "device 42: " on standard error.
        const std::string reason = std::string("peer ") + peer + ": " + address +
                                   " is a multicast address; give the controller's own address";
        const HostRun check = runHost(dir, checkArgs(), 20s);
        EXPECT_TRUE(check.exitedWith(1)) << check.context();
        EXPECT_TRUE(hasLine(check.out, "  PROBLEM: " + reason)) << check.context();
        // Same directory and site file, but a real run of one round in place of --check.
        const HostRun run = runHost(
            dir, {"--plugin", DUZORIZ_PLUGIN_PATH, "--site", "site.json", "--rounds", "1"}, 20s);
        EXPECT_TRUE(run.exitedWith(1)) << run.context();
        EXPECT_TRUE(hasLineWith(run.err, "device 42: " + reason)) << run.context();
    }
}

// Every mistake of the site file in one run, on standard error as a run
// says them; with --json as the report's problems on standard output.
TEST(CheckSite, ListsEverySiteFileMistakeInOneRun)
{
    WorkDir dir;
    dir.write("site.json", R"({"devices": [{"dataId": 42, "peers": "127.0.0.1:1",
        "bacnet": {"timeoutMs": 0}, "cahce": "00"}, {"dataId": 42}]})");
    // In the order of the JSON report, which is compared by index below. The unknown members come
    // first, cahce before peers although the file has them the other way round, then the bad
    // value, then the next device.
    const std::vector<std::string> problems = {
        "site.json: devices[0].cahce: unknown member (did you mean \"cache\"?)",
        "site.json: devices[0].peers: unknown member (did you mean \"peer\"?)",
        "site.json: devices[0].bacnet.timeoutMs: must be a whole number from 1 to 600000",
        "site.json: devices[1].dataId: the data id 42 is used by an earlier device"};
    const HostRun text = runHost(dir, checkArgs(), 20s);
    EXPECT_TRUE(text.exitedWith(1)) << text.context();
    for (const std::string& problem : problems) {
        // Looks for presence alone; the order is left to the JSON half of the test.
        EXPECT_TRUE(hasLine(text.err, "duzoriz-host: " + problem)) << problem << text.context();
    }
    std::vector<std::string> args = checkArgs();
    args.push_back("--json");
    const HostRun json = runHost(dir, args, 20s);
    EXPECT_TRUE(json.exitedWith(1)) << json.context();
    std::string document;
    for (const std::string& line : json.out) {
        // The captured output is split into lines, so the line ends are put back to parse it as
        // one document.
        document += line + "\n";
    }
    Json::Value root;
    std::istringstream in(document);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr))
        << json.context();
    EXPECT_TRUE(root["devices"].empty()) << json.context();
    // Must hold before the loop, which runs to the report's size and uses the same index in the
    // expected list.
    ASSERT_EQ(root["problems"].size(), problems.size()) << json.context();
    for (Json::ArrayIndex i = 0; i < root["problems"].size(); ++i) {
        // The texts are those of standard error without the "duzoriz-host: " prefix.
        EXPECT_EQ(root["problems"][i]["text"].asString(), problems[i]);
    }
}

// --check --json of a sound site: one object per device, nothing else on
// standard output.
TEST(CheckSite, JsonReportOfASoundSite)
{
    WorkDir dir;
    dir.write("ini/42.ini", kProfile);
    dir.write("site.json", std::string(R"({"devices": [{"dataId": 42, "peer": "127.0.0.1:1", )") +
                               kModeOne + "}]}");
    std::vector<std::string> args = checkArgs();
    args.push_back("--json");
    const HostRun run = runHost(dir, args, 20s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    std::string document;
    for (const std::string& line : run.out) {
        document += line + "\n";
    }
    Json::Value root;
    std::istringstream in(document);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr))
        << run.context();
    ASSERT_EQ(root["devices"].size(), 1u);
    EXPECT_EQ(root["devices"][0]["dataId"], 42);
    // The facts are the lines of the text report without their indentation and in the same order,
    // so the profile comes second, after the mode.
    EXPECT_EQ(root["devices"][0]["facts"][1], "profile ./ini/42.ini: 2 signals, 1 alarm");
    EXPECT_TRUE(root["problems"].empty());
}

// A library in the working directory runs no code for a bare --plugin name:
// the name is looked for where plug-ins are installed, then on the library
// path; as ./NAME it is the file given.
TEST(CheckSite, ABarePluginNameNeverLoadsALibraryOfTheWorkingDirectory)
{
    WorkDir dir;
    dir.write("site.json", R"({"devices": [{"dataId": 42}]})");
    // Both runs see this same file; the "./" in the argument is the one difference between them.
    std::filesystem::copy_file(DUZORIZ_PLANTED_PLUGIN_PATH, dir.path() / "planted.so");
    // A name without a slash is not taken as a path by the dynamic loader but looked up in its
    // search path, so the copy beside site.json must not be found.
    const HostRun bare =
        runHost(dir, {"--plugin", "planted.so", "--site", "site.json", "--check"}, 20s);
    EXPECT_TRUE(bare.exitedWith(1)) << bare.context();
    EXPECT_FALSE(hasLineWith(bare.err, "PLANTED CODE RAN")) << bare.context();
    // The macro must expand to a string literal, as it is joined with the literals around it at
    // compile time.
    EXPECT_TRUE(hasLineWith(bare.err, "(no planted.so in " DUZORIZ_INSTALLED_PLUGIN_DIR
                                      ", so the library path was searched; the one in the "
                                      "working directory is loaded only as ./planted.so)"))
        << bare.context();
    // The counterpart that gives the first run its meaning: it shows that the library does print
    // the text once loaded, so its absence above means it was not loaded.
    const HostRun named =
        runHost(dir, {"--plugin", "./planted.so", "--site", "site.json", "--check"}, 20s);
    // Exit 1 here too, because the library lacks get_providers. The exit status cannot tell the
    // two runs apart; the messages do.
    EXPECT_TRUE(named.exitedWith(1)) << named.context();
    EXPECT_TRUE(hasLineWith(named.err, "PLANTED CODE RAN")) << named.context();
    EXPECT_TRUE(hasLineWith(named.err, "the plug-in has no get_providers")) << named.context();
}

// A writer end of the FIFO `path`, once the runner opened it to read; -1
// when it did not within the time-out.
int writerOnceRead(const std::string& path, std::chrono::milliseconds timeout)
{
    // A steady clock, so that setting the system time cannot stretch or cut the wait.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // With O_NONBLOCK, opening a FIFO to write fails at once while nobody reads it; a blocking
        // open could hang the test. O_CLOEXEC keeps the descriptor out of child processes, where
        // an open writer would hold back the reader's end of file.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // At least one attempt is made even with a zero time-out. The caller owns the descriptor
        // returned and has to close it.
        if (fd >= 0 || std::chrono::steady_clock::now() >= end) {
            return fd;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// The first device's profile is a FIFO that the test holds back: SIGTERM
// comes while the device is configured, and the check ends after it.
TEST(CheckSite, ASignalEndsItAfterTheDeviceBeingConfigured)
{
    WorkDir dir;
    // A sound profile, so device 2 would be reported if it were reached. This also has to come
    // before mkfifo, which does not create the ini directory itself.
    dir.write("ini/2.ini", kProfile);
    const std::string fifo = (dir.path() / "ini" / "1.ini").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    dir.write("site.json", R"({"devices": [
        {"dataId": 1, "peer": "127.0.0.1:1", "config": {"appSetting": {"b_mode": "1"}}},
        {"dataId": 2, "peer": "127.0.0.1:1", "config": {"appSetting": {"b_mode": "1"}}}]})");
    // Started without waiting for its end, because the signal and the profile have to be delivered
    // while it runs.
    const std::unique_ptr<ChildProcess> host = startHost(dir, checkArgs());
    // Success means the host has the FIFO open to read, so the signal below arrives in the middle
    // of configuring device 1 and not before it.
    const int writer = writerOnceRead(fifo, 10s);
    ASSERT_GE(writer, 0) << "the runner never read its first profile";
    host->signal(SIGTERM);
    // Nothing happens while the device waits for its profile: the check goes on.
    EXPECT_FALSE(host->wait(500ms).has_value());
    const std::string profile = kProfile;
    // The profile is far smaller than a pipe's buffer, so a single write takes it whole although
    // the descriptor does not block.
    EXPECT_EQ(write(writer, profile.data(), profile.size()), static_cast<ssize_t>(profile.size()));
    // The reader sees the end of the profile once the last writer is closed; left open, the host
    // would keep waiting.
    close(writer);
    const HostRun run = finishHost(*host, dir, 20s);
    // An interrupted check counts as failed even though the one device it finished has no problem.
    ASSERT_TRUE(run.exitedWith(1)) << run.context();
    EXPECT_EQ(run.out.front(), "device 1 (peer 127.0.0.1:1)") << run.context();
    EXPECT_TRUE(hasLine(run.out, "  profile ./ini/1.ini: 2 signals, 1 alarm")) << run.context();
    EXPECT_FALSE(hasLineWith(run.out, "device 2")) << run.context();
    EXPECT_TRUE(hasLine(run.out, "checked 1 device: no problem found")) << run.context();
    EXPECT_TRUE(hasLineWith(run.err, "SIGTERM came: 1 of 2 devices checked")) << run.context();
}

}  // namespace
}  // namespace it

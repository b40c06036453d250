// duzoriz-probe --site against a site of simulators, one per fault scenario,
// and a controller that never answers; the probe's output that cannot be
// written; a bad site file refused with the runner's own message.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include "support/description.h"
#include "support/host_run.h"
#include "support/probe_run.h"
#include "support/scenario_site.h"
#include "support/simulator.h"
#include "udp_responder.h"

namespace it {
namespace {

using namespace std::chrono_literals;

using ProbeSite = ScenarioSite;

std::string readText(const std::string& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every device a section under its data id, a row in the site's table with
// its standing, and the site's verdict: one cannot serve, one is
// unreachable, so exit 1. The JSON says the same, with the watch's samples.
TEST_F(ProbeSite, ProbesEveryDeviceAndSumsUpTheSite)
{
    const ProbeRun table = runProbe({"--site", site(), "--watch", "2"}, 40s);
    ASSERT_TRUE(table.exitedWith(1)) << table.text();
    EXPECT_TRUE(table.err.empty()) << table.text();
    const std::map<std::string, std::string> standingTexts = {
        {"serves", "can serve the driver"},
        {"servesWithWarnings", "can serve the driver, with warnings"},
        {"cannot", "cannot serve the driver"},
        {"unreachable", "unreachable"}};
    for (const Scenario& scenario : kScenarios) {
        const std::string id = std::to_string(scenario.dataId);
        EXPECT_EQ(std::count(table.out.begin(), table.out.end(),
                             "== data id " + id + " (" + id + " of 5) =="),
                  1)
            << table.text();
        const auto row = std::find_if(table.out.begin(), table.out.end(), [&](const auto& line) {
            return line.rfind("  " + id + " ", 0) == 0;
        });
        ASSERT_NE(row, table.out.end()) << table.text();
        EXPECT_EQ(row->substr(row->size() - standingTexts.at(scenario.standing).size()),
                  standingTexts.at(scenario.standing))
            << *row;
    }
    EXPECT_EQ(table.out.back(), "verdict: 3 of 5 devices can serve the driver (2 with warnings), "
                                "1 cannot, 1 unreachable (exit 1)")
        << table.text();

    const ProbeRun json =
        runProbe({"--site", site(), "--json", "--watch", "2", "--jobs", "2"}, 40s);
    ASSERT_TRUE(json.exitedWith(1)) << json.text();
    const Json::Value document = parseJson(json.out);
    ASSERT_EQ(document["devices"].size(), 5u) << json.text();
    for (Json::ArrayIndex i = 0; i < 5; ++i) {
        const Json::Value& device = document["devices"][i];
        EXPECT_EQ(device["dataId"].asUInt(), kScenarios[i].dataId);
        EXPECT_EQ(device["standing"].asString(), kScenarios[i].standing) << device;
        if (std::string(kScenarios[i].standing) == "unreachable") {
            EXPECT_FALSE(device["stopped"].asString().empty()) << device;
            continue;
        }
        ASSERT_EQ(device["inputs"].size(), 9u) << device;
        for (const Json::Value& input : device["inputs"]) {
            // The first read at 0 s, then one each second of the watch.
            ASSERT_EQ(input["samples"].size(), 3u) << input;
            EXPECT_EQ(input["samples"][0]["seconds"].asDouble(), 0.0);
            EXPECT_GE(input["samples"][2]["seconds"].asDouble(), 2.0) << input;
            EXPECT_TRUE(input["samples"][2]["value"].isDouble()) << input;
        }
    }
    EXPECT_EQ(document["summary"]["devices"].asUInt(), 5u);
    EXPECT_EQ(document["summary"]["serves"].asUInt(), 1u);
    EXPECT_EQ(document["summary"]["servesWithWarnings"].asUInt(), 2u);
    EXPECT_EQ(document["summary"]["cannot"].asUInt(), 1u);
    EXPECT_EQ(document["summary"]["unreachable"].asUInt(), 1u);
    EXPECT_EQ(document["verdict"]["exitCode"].asInt(), 1);
}

// A site where every device can serve the driver exits 0.
TEST(ProbeSiteHealthy, EveryDeviceServesExit0)
{
    Simulator first;
    Simulator second;
    WorkDir dir;
    dir.write("site.json", probeSiteText({{7, first.address()}, {8, second.address()}}));
    const ProbeRun run = runProbe({"--site", (dir.path() / "site.json").string()});
    ASSERT_TRUE(run.exitedWith(0)) << run.text();
    EXPECT_EQ(run.out.back(), "verdict: 2 of 2 devices can serve the driver (0 with warnings), 0 "
                              "cannot, 0 unreachable (exit 0)");
}

// The site file is read by the runner's rules: the probe's message is the
// runner's, after the program's name, and the exit is 2.
TEST(ProbeSiteFile, ABadSiteFileIsRefusedAsTheRunnerRefusesIt)
{
    const char* const kBad[] = {
        R"({"devices": []})",
        R"({"devices": [{"dataId": 1, "peer": "127.0.0.1:0"}]})",
        R"({"devices": [{"dataId": 1, "peers": "127.0.0.1:47808"}]})",
        R"({"devices": [{"dataId": 1}, {"dataId": 1}]})",
        R"({"devices": [{"dataId": 1, "dnet": 5}]})",
        "not json",
    };
    for (const char* text : kBad) {
        WorkDir dir;
        dir.write("site.json", text);
        const ProbeRun probe = runProbe({"--site", (dir.path() / "site.json").string()});
        ASSERT_TRUE(probe.exitedWith(2)) << probe.text();
        ASSERT_FALSE(probe.err.empty()) << probe.text();
        EXPECT_TRUE(probe.out.empty()) << probe.text();
        const HostRun host =
            runHost(dir, {"--plugin", DUZORIZ_PLUGIN_PATH, "--site", "site.json", "--check"}, 20s);
        const std::string prefix = "duzoriz-probe: ";
        ASSERT_EQ(probe.err[0].rfind(prefix, 0), 0u) << probe.text();
        // Each line the probe says, the runner says: the runner names the
        // file as it was given, here "site.json".
        for (std::size_t i = 0; i < probe.err.size(); ++i) {
            const std::string message = i == 0 ? probe.err[0].substr(prefix.size()) : probe.err[i];
            const std::size_t named = message.find("site.json: ");
            const std::string relative = message.substr(named == std::string::npos ? 0 : named);
            EXPECT_NE(std::find_if(host.err.begin(), host.err.end(),
                                   [&](const std::string& line) {
                                       return line.size() >= relative.size() &&
                                              line.compare(line.size() - relative.size(),
                                                           relative.size(), relative) == 0;
                                   }),
                      host.err.end())
                << text << "\n"
                << probe.text() << host.context();
        }
    }
    const ProbeRun missing = runProbe({"--site", "no-such-site.json"});
    EXPECT_TRUE(missing.exitedWith(2)) << missing.text();
    EXPECT_EQ(missing.err, std::vector<std::string>{"duzoriz-probe: cannot read "
                                                    "no-such-site.json: No such file or "
                                                    "directory"});
}

// A peer a run refuses before it sends (a multicast address) is not asked:
// the device is unreachable with the runner's reason.
TEST(ProbeSiteFile, APeerARunRefusesIsNotAsked)
{
    WorkDir dir;
    dir.write("site.json", R"({"devices": [{"dataId": 1, "peer": "224.0.0.1:47808"}]})");
    const ProbeRun run = runProbe({"--site", (dir.path() / "site.json").string()});
    ASSERT_TRUE(run.exitedWith(1)) << run.text();
    EXPECT_NE(run.text().find("peer 224.0.0.1:47808: 224.0.0.1 is a multicast address; give "
                              "the controller's own address"),
              std::string::npos)
        << run.text();
    EXPECT_EQ(run.out.back(), "verdict: 0 of 1 device can serve the driver (0 with warnings), 0 "
                              "cannot, 1 unreachable (exit 1)");
}

// A report that cannot be written is an error: exit 1 with the reason,
// whatever the controller's verdict; a closed standard output too.
TEST(ProbeOutput, AReportThatCannotBeWrittenExits1WithTheReason)
{
    Simulator sim;
    const std::string full = "exec \"$0\" \"$@\" >/dev/full";
    const std::string closed = "exec \"$0\" \"$@\" >&-";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{sim.address()}, full},
        {{sim.address(), "--json"}, full},
        {{"--discover", sim.address(), "--timeout", "300"}, full},
        {{"--version"}, full},
        {{sim.address()}, closed},
    };
    // The page to a folder that does not exist.
    const ProbeRun report = runProbe({sim.address(), "--report", "absent/report.html"});
    EXPECT_TRUE(report.exitedWith(1)) << report.text();
    EXPECT_EQ(report.err, std::vector<std::string>{"duzoriz-probe: cannot write "
                                                   "absent/report.html: No such file or "
                                                   "directory"});
    for (const auto& [args, shell] : cases) {
        const ProbeRun run = runProbe(args, 30s, shell);
        ASSERT_TRUE(run.exitedWith(1)) << shell << "\n" << run.text();
        const std::string reason =
            shell == full ? "No space left on device" : "Bad file descriptor";
        EXPECT_EQ(run.err, std::vector<std::string>{"duzoriz-probe: cannot write standard "
                                                    "output: " +
                                                    reason})
            << shell << "\n"
            << run.text();
    }
}

// The site file a discovery writes: one device per I-Am, routed devices
// with dnet and dadr; the runner refuses it until the data ids are set, then
// its check passes. An existing file is kept unless --force is given.
TEST(ProbeWriteSite, WritesWhatTheRunnerChecksOnceTheIdsAreSet)
{
    Simulator routed({"--dnet", "5", "--dadr", "0c", "--device-id", "2002"});
    WorkDir dir;
    // The example profile, which the check loads for data id 42.
    std::filesystem::create_directories(dir.path() / "ini");
    std::filesystem::copy_file(std::filesystem::path(DUZORIZ_README_PATH).parent_path() /
                                   "examples" / "ini" / "42.ini",
                               dir.path() / "ini" / "42.ini");
    const std::string file = (dir.path() / "site.json").string();
    const std::vector<std::string> args = {"--discover", routed.address(), "--timeout",
                                           "500",        "--write-site",   file};
    const ProbeRun run = runProbe(args);
    ASSERT_TRUE(run.exitedWith(0)) << run.text();
    ASSERT_EQ(run.err.size(), 1u) << run.text();
    EXPECT_NE(run.err[0].find("wrote " + file +
                              " with 1 device: devices[0] is device 2002; set "
                              "each \"dataId\" (null now)"),
              std::string::npos)
        << run.text();
    Json::Value site = readJsonFile(file);
    ASSERT_EQ(site["devices"].size(), 1u) << site;
    const Json::Value& device = site["devices"][0];
    EXPECT_TRUE(device["dataId"].isNull()) << site;
    EXPECT_EQ(device["peer"].asString(), routed.address());
    EXPECT_EQ(device["dnet"].asInt(), 5);
    EXPECT_EQ(device["dadr"].asString(), "0c");

    const std::vector<std::string> check = {"--plugin", DUZORIZ_PLUGIN_PATH, "--site", "site.json",
                                            "--check"};
    const HostRun refused = runHost(dir, check, 20s);
    EXPECT_TRUE(refused.exitedWith(2) || refused.exitedWith(1)) << refused.context();
    EXPECT_FALSE(refused.err.empty()) << refused.context();
    site["devices"][0]["dataId"] = 42;
    dir.write("site.json", Json::writeString(Json::StreamWriterBuilder(), site));
    const HostRun accepted = runHost(dir, check, 20s);
    EXPECT_TRUE(accepted.exitedWith(0)) << accepted.context();

    const ProbeRun kept = runProbe(args);
    EXPECT_TRUE(kept.exitedWith(1)) << kept.text();
    EXPECT_EQ(kept.err, std::vector<std::string>{"duzoriz-probe: cannot write " + file +
                                                 ": the file exists (--force replaces it)"});
    EXPECT_EQ(readJsonFile(file), site);
    std::vector<std::string> forced = args;
    forced.push_back("--force");
    EXPECT_TRUE(runProbe(forced).exitedWith(0));
    EXPECT_TRUE(readJsonFile(file)["devices"][0]["dataId"].isNull());
    // A folder that does not exist: the reason, exit 1.
    const std::string absent = (dir.path() / "absent" / "site.json").string();
    const ProbeRun failed =
        runProbe({"--discover", routed.address(), "--timeout", "500", "--write-site", absent});
    EXPECT_TRUE(failed.exitedWith(1)) << failed.text();
    EXPECT_EQ(failed.err, std::vector<std::string>{"duzoriz-probe: cannot write " + absent +
                                                   ": No such file or directory"});
}

// The page of one controller and of a discovery.
TEST(ProbeReport, OneControllerAndADiscoveryHaveTheirPage)
{
    Simulator sim;
    WorkDir dir;
    const std::string one = (dir.path() / "one.html").string();
    const ProbeRun probed = runProbe({sim.address(), "--report", one});
    ASSERT_TRUE(probed.exitedWith(0)) << probed.text();
    std::string page = readText(one);
    EXPECT_NE(page.find("<title>Controller survey: " + sim.address() + "</title>"),
              std::string::npos);
    EXPECT_NE(page.find("the controller can serve the driver (exit 0)"), std::string::npos);
    EXPECT_NE(page.find("--report " + one), std::string::npos);
    const std::string found = (dir.path() / "found.html").string();
    const ProbeRun discovered =
        runProbe({"--discover", sim.address(), "--timeout", "300", "--report", found});
    ASSERT_TRUE(discovered.exitedWith(0)) << discovered.text();
    page = readText(found);
    EXPECT_NE(page.find("1 device answered within 300 ms (exit 0)"), std::string::npos) << page;
}

// Runs the probe with its standard error on a pseudo-terminal and its
// standard output to /dev/null; what the terminal received, and the exit.
std::pair<std::string, int> onTerminal(const std::vector<std::string>& args)
{
    int terminal = -1;
    int side = -1;
    if (::openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    std::vector<std::string> words = {DUZORIZ_PROBE_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(side, STDERR_FILENO);
        ::close(terminal);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(side);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) {
            break;  // EIO: the probe closed its side
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// On a terminal one line says what is read, rewritten in place (no new
// line) and erased at the end; --quiet shows none.
TEST(ProbeProgress, OneLineOnATerminalErasedWhenDone)
{
    Simulator sim;
    const auto [watched, code] = onTerminal({sim.address(), "--watch", "2"});
    EXPECT_EQ(code, 0) << watched;
    for (const std::string& piece :
         {"\r\033[K" + sim.address() + ": Who-Is",
          "\r\033[K" + sim.address() + ": analog-input 22244",
          "\r\033[K" + sim.address() + ": watch, 2 s left",
          "\r\033[K" + sim.address() + ": analog-input 22220, watch 0 s left"}) {
        EXPECT_NE(watched.find(piece), std::string::npos) << piece << "\n" << watched;
    }
    EXPECT_EQ(watched.find('\n'), std::string::npos) << watched;
    ASSERT_GE(watched.size(), 4u);
    EXPECT_EQ(watched.substr(watched.size() - 4), "\r\033[K");

    WorkDir dir;
    dir.write("site.json", probeSiteText({{7, sim.address()}, {8, sim.address()}}));
    const std::string site = (dir.path() / "site.json").string();
    const auto [surveyed, siteCode] = onTerminal({"--site", site, "--jobs", "1"});
    EXPECT_EQ(siteCode, 0) << surveyed;
    EXPECT_NE(surveyed.find("0 of 2 done; device 1 of 2 (data id 7, " + sim.address() +
                            "): analog-input 22220"),
              std::string::npos)
        << surveyed;
    EXPECT_NE(surveyed.find("1 of 2 done; device 2 of 2 (data id 8, " + sim.address() + "): "),
              std::string::npos)
        << surveyed;
    EXPECT_EQ(onTerminal({"--site", site, "--quiet"}), std::make_pair(std::string(), 0));
}

// Nothing answered: no file, and the reason.
TEST(ProbeWriteSite, NoDeviceNoFile)
{
    WorkDir dir;
    const std::string file = (dir.path() / "site.json").string();
    const ProbeRun run = runProbe({"--discover", bacnet::test::closedLoopbackPeer(), "--timeout",
                                   "300", "--write-site", file});
    EXPECT_TRUE(run.exitedWith(1)) << run.text();
    EXPECT_EQ(run.err, std::vector<std::string>{"duzoriz-probe: no device answered; " + file +
                                                " is not written"});
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace it

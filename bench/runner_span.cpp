// The span of a round as the controller sees it: the host runner with the
// plug-in, one device each, polls a responder on loopback, and the responder
// takes the time of every request it receives; a round's span is the time
// from its first request to its ninth. Beside it in the same run, a second
// process of this program makes the nine plain UDP exchanges of the floor
// against the same responder. Each runner and the floor have a slot of their
// own in the five-second period, so that their rounds alternate and never
// overlap. Prints each runner's median span over the floor's, pairing every
// runner round with the floor round that follows it, and with --baseline
// FILE exits 1 when the first runner's median passes the stored limit.
//
// runner_span [--rounds N] [--baseline FILE] RUNNER PLUGIN [RUNNER PLUGIN ...]
// runner_span --floor ROUNDS ADDRESS   (the floor's process)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "floor_peer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPeriod = std::chrono::seconds(5);
// Requests of one client closer than this belong to one round.
constexpr auto kRoundGap = std::chrono::milliseconds(500);
constexpr std::size_t kReads = 9;
const char* const kLimitKey = "runner round span / UDP floor, median, limit";

struct Client {
    std::string name;
    pid_t pid = -1;
    std::uint16_t port = 0;
    std::vector<double> spans;  // us, one per complete round, in order
    std::vector<Clock::time_point> starts;
};

pid_t spawn(const std::vector<std::string>& words, const std::string& directory)
{
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + words[0]);
    }
    return pid;
}

// The port of the first client the responder heard that is not in `known`,
// waiting up to `patience` for it.
std::optional<std::uint16_t> newPort(const floorbench::Responder& responder,
                                     const std::set<std::uint16_t>& known,
                                     std::chrono::seconds patience)
{
    const auto end = Clock::now() + patience;
    while (Clock::now() < end) {
        for (const floorbench::Arrival& arrival : responder.arrivals()) {
            if (known.count(arrival.port) == 0) {
                return arrival.port;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// Splits a client's arrivals into rounds; a round of nine has a span.
void readRounds(const std::vector<floorbench::Arrival>& arrivals, Client& client)
{
    std::vector<Clock::time_point> round;
    const auto close = [&] {
        if (round.size() == kReads) {
            client.starts.push_back(round.front());
            client.spans.push_back(
                std::chrono::duration<double, std::micro>(round.back() - round.front()).count());
        }
        round.clear();
    };
    for (const floorbench::Arrival& arrival : arrivals) {
        if (arrival.port != client.port) {
            continue;
        }
        if (!round.empty() && arrival.at - round.back() > kRoundGap) {
            close();
        }
        round.push_back(arrival.at);
    }
    close();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

// Each round of `runner` over the floor round that follows it in the period.
std::vector<double> pairedRatios(const Client& runner, const Client& floor)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < runner.starts.size(); ++i) {
        for (std::size_t j = 0; j < floor.starts.size(); ++j) {
            const auto gap = floor.starts[j] - runner.starts[i];
            if (gap > Clock::duration::zero() && gap < kPeriod) {
                ratios.push_back(runner.spans[i] / floor.spans[j]);
                break;
            }
        }
    }
    return ratios;
}

int floorRounds(int rounds, const std::string& address)
{
    floorbench::BareClient client(address);
    auto next = Clock::now();
    for (int i = 0; i < rounds; ++i, next += kPeriod) {
        std::this_thread::sleep_until(next);
        if (!client.round()) {
            return 1;
        }
    }
    return 0;
}

// The stored limit of the first runner's median, 0 when none is stored.
double storedLimit(const std::string& path)
{
    std::ifstream in(path);
    Json::Value baseline;
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &baseline, &errors)) {
        throw std::runtime_error(path + ": " + errors);
    }
    return baseline.get(kLimitKey, 0.0).asDouble();
}

std::string writeSite(const std::string& directory, const std::string& address)
{
    const std::string path = directory + "/site.json";
    std::ofstream site(path);
    site << "{\"devices\": [{\"dataId\": 1, \"peer\": \"" << address
         << "\", \"bacnet\": {\"timeoutMs\": 2000, \"retries\": 1}}]}\n";
    return path;
}

int measure(int rounds, const std::string& baseline, const std::vector<std::string>& runners,
            const std::string& self)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "runner_span.XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    const std::string directory = made;
    floorbench::Responder responder(1, true);
    const std::string site = writeSite(directory, responder.address());
    std::vector<Client> clients;
    std::set<std::uint16_t> known;
    // Runner i starts in slot i of the period, the floor in the last slot;
    // each runner makes one round more than the floor, so that every floor
    // round follows a runner round.
    const std::size_t slots = runners.size() / 2 + 1;
    const auto slot = kPeriod / slots;
    const auto start = Clock::now();
    for (std::size_t i = 0; i <= runners.size() / 2; ++i) {
        std::this_thread::sleep_until(start + slot * i);
        Client client;
        if (i < runners.size() / 2) {
            client.name = runners[2 * i];
            client.pid = spawn({runners[2 * i], "--plugin", runners[2 * i + 1], "--site", site,
                                "--rounds", std::to_string(rounds + 1)},
                               directory);
        } else {
            client.name = "UDP floor (two processes)";
            client.pid =
                spawn({self, "--floor", std::to_string(rounds), responder.address()}, directory);
        }
        const std::optional<std::uint16_t> port = newPort(responder, known, kPeriod);
        if (!port) {
            throw std::runtime_error(client.name + " sent no request");
        }
        client.port = *port;
        known.insert(*port);
        clients.push_back(std::move(client));
    }
    int status = 0;
    for (Client& client : clients) {
        int exited = 0;
        waitpid(client.pid, &exited, 0);
        if (!WIFEXITED(exited) || WEXITSTATUS(exited) != 0) {
            std::fprintf(stderr, "runner_span: %s ended with status %d\n", client.name.c_str(),
                         exited);
            status = 1;
        }
    }
    const std::vector<floorbench::Arrival> arrivals = responder.arrivals();
    for (Client& client : clients) {
        readRounds(arrivals, client);
    }
    std::remove(site.c_str());
    rmdir(directory.c_str());

    const Client& floor = clients.back();
    std::printf("%-40s %6s %9s %7s %7s %7s\n", "client", "rounds", "span us", "x floor", "p10",
                "p90");
    std::printf("%-40s %6zu %9.1f\n", floor.name.c_str(), floor.spans.size(),
                percentile(floor.spans, 0.5));
    const double limit = baseline.empty() ? 0 : storedLimit(baseline);
    for (std::size_t i = 0; i + 1 < clients.size(); ++i) {
        const std::vector<double> ratios = pairedRatios(clients[i], floor);
        const double median = percentile(ratios, 0.5);
        std::printf("%-40s %6zu %9.1f %7.3f %7.3f %7.3f", clients[i].name.c_str(),
                    clients[i].spans.size(), percentile(clients[i].spans, 0.5), median,
                    percentile(ratios, 0.1), percentile(ratios, 0.9));
        if (i == 0 && limit > 0) {
            const bool passed = !ratios.empty() && median <= limit;
            std::printf("  limit %.2f%s", limit, passed ? "" : "  (PASSED THE LIMIT)");
            status = passed ? status : 1;
        }
        std::printf("\n");
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "--floor") {
            return floorRounds(std::stoi(args[1]), args[2]);
        }
        int rounds = 12;
        std::string baseline;
        std::vector<std::string> runners;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--rounds" && i + 1 < args.size()) {
                rounds = std::stoi(args[++i]);
            } else if (args[i] == "--baseline" && i + 1 < args.size()) {
                baseline = args[++i];
            } else {
                // The runners start in a directory of their own.
                runners.push_back(std::filesystem::absolute(args[i]).string());
            }
        }
        if (runners.empty() || runners.size() % 2 != 0 || rounds < 1) {
            std::fprintf(stderr, "usage: runner_span [--rounds N] [--baseline FILE] RUNNER "
                                 "PLUGIN [RUNNER PLUGIN ...]\n");
            return 2;
        }
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) {
            throw std::runtime_error("cannot find this program's own path");
        }
        return measure(rounds, baseline, runners,
                       std::string(self, static_cast<std::size_t>(length)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "runner_span: %s\n", e.what());
        return 2;
    }
}

// The cost of a round against its floor, in one run: the span of a device
// round through the real BACnet client (log lines written to /dev/null)
// against nine plain UDP exchanges with the same responder, and the heap
// allocations per round and per read. Prints each figure beside its goal
// and, with --baseline FILE, exits 1 when one regresses past the stored
// value by more than its tolerance.
//
// round_cost [--repeat N] [--baseline FILE]
// round_cost --serve              (the responder alone; prints its address)
// round_cost --rounds N ADDRESS   (N device rounds alone, for a syscall count)
// round_cost --bare N ADDRESS     (N bare clients polling as N devices do;
//                                  prints their CPU per round in us)

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "bacnet/file_descriptor.h"
#include "floor_peer.h"
#include "support/test_device.h"
#include "zozhost/events.h"
#include "zozhost/static_controller.h"
#include "zozhost/udp_bacnet_client.h"

namespace {

std::atomic<unsigned long long> allocations{0};

}  // namespace

// Every allocation of the process is counted, the plug-in's included. gcc
// takes the replaced operators' malloc and free, once inlined, for a
// mismatched pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;

// Takes what the runner takes without an events file: the rounds and the
// failed reads.
class NullSink : public zozhost::EventSink {
public:
    void onEvent(const zozhost::Event&) override {}
    bool wants(const char* name) const override
    {
        return std::strcmp(name, "SendSP") == 0 || std::strcmp(name, "BacnetFailure") == 0;
    }
    bool wantsArguments(const char* name) const override
    {
        return std::strcmp(name, "SendSP") != 0;
    }
};

// A device of the driver polling `address` through the real client.
struct PollingDevice {
    explicit PollingDevice(const std::string& address)
        : client(std::make_shared<zozhost::UdpBacnetClient>(address, 1000, 0))
    {
        Json::Value settings;
        settings["peer"] = address;
        device.Init(std::make_shared<zozhost::StaticController>(settings, client), 42,
                    Json::Value());
    }
    std::shared_ptr<zozhost::UdpBacnetClient> client;
    DuzorizProbe device;
};

double secondsOf(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

template <class F>
double timed(F&& f)
{
    const auto start = Clock::now();
    f();
    return secondsOf(Clock::now() - start);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

struct Figure {
    std::string name;
    double value;
    double goal;  // at most
    std::string unit;
};

// Rounds with their log lines on standard output, as the plug-in writes them.
void sendStdoutToDevNull()
{
    const bacnet::FileDescriptor null(open("/dev/null", O_WRONLY));
    dup2(null.get(), STDOUT_FILENO);
}

std::vector<Figure> measure(int repeat)
{
    floorbench::Responder responder;
    floorbench::BareClient bare(responder.address());
    PollingDevice polling(responder.address());
    for (int i = 0; i < 3; ++i) {
        bare.round();
        polling.device.do_sample();
    }
    std::vector<double> ratios;
    std::vector<double> floors;
    for (int i = 0; i < repeat; ++i) {
        const double floor = timed([&] { bare.round(); });
        const double device = timed([&] { polling.device.do_sample(); });
        floors.push_back(floor);
        ratios.push_back(device / floor);
    }
    const unsigned long long before = allocations.load();
    constexpr int kCounted = 20;
    for (int i = 0; i < kCounted; ++i) {
        polling.device.do_sample();
    }
    const double perRound = static_cast<double>(allocations.load() - before) / kCounted;
    const unsigned long long beforeReads = allocations.load();
    float value = 0;
    for (int i = 0; i < kCounted * 9; ++i) {
        polling.client->sendReadProperty(0, 22220, 85, 4294967295u);
        polling.client->receive(value);
    }
    const double perRead = static_cast<double>(allocations.load() - beforeReads) / (kCounted * 9);
    return {
        {"round span / UDP floor, median", percentile(ratios, 0.5), 1.10, "x"},
        {"round span / UDP floor, p10", percentile(ratios, 0.1), 0, "x"},
        {"round span / UDP floor, p90", percentile(ratios, 0.9), 0, "x"},
        {"UDP floor round, median", percentile(floors, 0.5) * 1e6, 0, "us"},
        {"allocations per read (client)", perRead, 0, ""},
        {"allocations per device round", perRound, 0, "(events of the host emulation)"},
    };
}

// Tolerance of each kind of figure against the stored baseline.
bool regressed(const Figure& figure, const Json::Value& baseline)
{
    if (!baseline.isMember(figure.name) || figure.unit == "us") {
        return false;
    }
    const double stored = baseline[figure.name].asDouble();
    // Ratios vary with the machine's load; counts do not.
    const double tolerance = figure.unit == "x" ? 0.25 * stored : 0.5;
    return figure.value > stored + tolerance;
}

int report(const std::vector<Figure>& figures, const std::string& baselinePath)
{
    Json::Value baseline;
    if (!baselinePath.empty()) {
        std::ifstream in(baselinePath);
        Json::CharReaderBuilder builder;
        std::string errors;
        if (!Json::parseFromStream(builder, in, &baseline, &errors)) {
            std::cerr << "round_cost: " << baselinePath << ": " << errors << std::endl;
            return 2;
        }
    }
    int status = 0;
    for (const Figure& f : figures) {
        std::fprintf(stderr, "%-36s %10.3f %-4s", f.name.c_str(), f.value, f.unit.c_str());
        if (f.name.find("p10") == std::string::npos && f.name.find("p90") == std::string::npos &&
            (f.goal > 0 || f.unit.empty())) {
            std::fprintf(stderr, "  goal <= %.2f%s", f.goal,
                         f.value <= f.goal ? "" : "  (not met)");
        }
        if (regressed(f, baseline)) {
            std::fprintf(stderr, "  REGRESSED past baseline %.3f", baseline[f.name].asDouble());
            status = 1;
        }
        std::fprintf(stderr, "\n");
    }
    return status;
}

int serve()
{
    // Four threads, so that the responder is not what limits thousands of
    // devices started in step.
    floorbench::Responder responder(4);
    std::printf("%s\n", responder.address().c_str());
    std::fflush(stdout);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}

int rounds(int n, const std::string& address)
{
    PollingDevice polling(address);
    for (int i = 0; i < n; ++i) {
        polling.device.do_sample();
    }
    return 0;
}

// CPU time of the whole process so far in ns, from the scheduler's account
// the scale script reads for the runner's threads (softirq work done on a
// thread's behalf included).
unsigned long long processCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
           static_cast<unsigned long long>(now.tv_nsec);
}

// N bare clients shaped as the runner's devices: a thread and a socket each,
// a round every period, started evenly over one period.
// Prints the process's CPU per round in us between two moments two periods
// apart, after every client's first round.
int bare(int n, const std::string& address)
{
    constexpr auto kPeriod = std::chrono::seconds(5);
    // The stack the runner gives the plug-in's threads.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
    std::atomic<bool> stop{false};
    std::atomic<unsigned long long> rounds{0};
    std::atomic<int> lost{0};
    // Every thread is made before the first round is due.
    const auto start =
        Clock::now() + std::chrono::milliseconds(500) + std::chrono::microseconds(100) * n;
    std::vector<std::thread> clients;
    clients.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto offset = std::chrono::microseconds(kPeriod) * i / n;
        clients.emplace_back([&, offset] {
            floorbench::BareClient client(address);
            for (auto next = start + offset; !stop; next += kPeriod) {
                std::this_thread::sleep_until(next);
                if (stop) {
                    break;
                }
                if (client.round()) {
                    rounds.fetch_add(1, std::memory_order_relaxed);
                } else {
                    lost.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    // Every client's first round is done one period and a second after the
    // start; t2 two periods after t1.
    std::this_thread::sleep_until(start + kPeriod + std::chrono::seconds(1));
    const unsigned long long cpu1 = processCpuNs();
    const unsigned long long rounds1 = rounds.load();
    std::this_thread::sleep_until(start + 3 * kPeriod + std::chrono::seconds(1));
    const unsigned long long cpu2 = processCpuNs();
    const unsigned long long rounds2 = rounds.load();
    stop = true;
    for (std::thread& client : clients) {
        client.join();
    }
    if (lost.load() != 0) {
        std::fprintf(stderr, "round_cost: %d bare rounds lost a reply\n", lost.load());
    }
    if (rounds2 == rounds1) {
        return 1;
    }
    std::printf("%.1f\n",
                static_cast<double>(cpu2 - cpu1) / 1000.0 / static_cast<double>(rounds2 - rounds1));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    zozhost::setEventSink(std::make_shared<NullSink>());
    if (args.size() == 1 && args[0] == "--serve") {
        return serve();
    }
    if (args.size() == 3 && args[0] == "--bare") {
        return bare(std::stoi(args[1]), args[2]);
    }
    if (args.size() == 3 && args[0] == "--rounds") {
        sendStdoutToDevNull();
        return rounds(std::stoi(args[1]), args[2]);
    }
    int repeat = 41;
    std::string baseline;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--repeat") {
            repeat = std::stoi(args[i + 1]);
        } else if (args[i] == "--baseline") {
            baseline = args[i + 1];
        }
    }
    sendStdoutToDevNull();
    const int status = report(measure(repeat), baseline);
    zozhost::setEventSink(nullptr);
    return status;
}

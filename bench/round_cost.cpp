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

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "floor_peer.h"
#include "support/test_device.h"
#include "zozhost/bacnet/udp_client.h"
#include "zozhost/events.h"
#include "zozhost/static_controller.h"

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
class NullSink : public host::EventSink {
public:
    void onEvent(const host::Event&) override {}
    bool wants(const char* name) const override
    {
        return std::strcmp(name, "SendSP") == 0 || std::strcmp(name, "BacnetFailure") == 0;
    }
};

// A device of the driver polling `address` through the real client.
struct PollingDevice {
    explicit PollingDevice(const std::string& address)
        : client(std::make_shared<bacnet::UdpClient>(address, 1000, 0))
    {
        Json::Value settings;
        settings["peer"] = address;
        device.Init(std::make_shared<host::StaticController>(settings, client), 42, Json::Value());
    }
    std::shared_ptr<bacnet::UdpClient> client;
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
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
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
    floorbench::Responder responder;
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

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    host::setEventSink(std::make_shared<NullSink>());
    if (args.size() == 1 && args[0] == "--serve") {
        return serve();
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
    host::setEventSink(nullptr);
    return status;
}

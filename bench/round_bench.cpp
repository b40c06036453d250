// Cost of the work a device does per round on the sampling thread: the
// polling round against a scripted client (no network), and RoundDone with
// profiles of growing size. The host emulation's own work (building each
// event) is included; the event sink is a no-op.

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "profile/ini_profile.h"
#include "support/test_device.h"
#include "zozhost/events.h"
#include "zozhost/static_controller.h"
#include "zozhost/testing/scripted_client.h"

namespace {

// Takes no event, so the host emulation builds no event arguments and the
// figures are the plug-in's own work.
class NullSink : public zozhost::EventSink {
public:
    void onEvent(const zozhost::Event&) override {}
    bool wants(const char*) const override { return false; }
};

// Seconds per entry of a benchmark over `entries` entries an iteration.
benchmark::Counter perEntry(int entries)
{
    return benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
}

// Keeps the plug-in's log lines out of the figures' output.
class QuietOutput {
public:
    QuietOutput() : previous_(std::cout.rdbuf(nullptr)) {}
    ~QuietOutput() { std::cout.rdbuf(previous_); }

private:
    std::streambuf* previous_;
};

void BM_PollingRound(benchmark::State& state)
{
    zozhost::setEventSink(std::make_shared<NullSink>());
    QuietOutput quiet;
    auto client = std::make_shared<zozhost::ScriptedClient>();
    Json::Value settings;
    settings["peer"] = "127.0.0.1:47808";
    DuzorizProbe device;
    device.Init(std::make_shared<zozhost::StaticController>(settings, client), 42, Json::Value());
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 9; ++i) {
            client->pushRead(20.5f + static_cast<float>(i));
        }
        state.ResumeTiming();
        device.do_sample();
    }
    zozhost::setEventSink(nullptr);
}
BENCHMARK(BM_PollingRound);

void BM_RoundDoneMode1(benchmark::State& state)
{
    zozhost::setEventSink(std::make_shared<NullSink>());
    QuietOutput quiet;
    TestDevice device;
    const int signals = static_cast<int>(state.range(0));
    for (int i = 0; i < signals; ++i) {
        const std::string key = "signal" + std::to_string(i);
        device.aiSignalMap_[key] = {"AI0" + std::to_string(100000 + i), key};
        device.jsonData_[key] = 20.0 + i;
    }
    for (auto _ : state) {
        device.RoundDone();
    }
    state.counters["per_entry"] = perEntry(signals);
    zozhost::setEventSink(nullptr);
}
BENCHMARK(BM_RoundDoneMode1)->Arg(10)->Arg(1000)->Arg(100000);

void BM_RoundDoneMode5(benchmark::State& state)
{
    zozhost::setEventSink(std::make_shared<NullSink>());
    QuietOutput quiet;
    TestDevice device;
    device.b_mode_ = 5;
    const int signals = static_cast<int>(state.range(0));
    for (int i = 0; i < signals; ++i) {
        const std::string key = "signal" + std::to_string(i);
        device.upThresholdMap_[key] = ThresholdEntry("100001", 30.0f, 28.0f, false, 2);
        device.lowThresholdMap_[key] = ThresholdEntry("100003", 10.0f, 12.0f, false, 2);
        device.jsonData_[key] = 25.0;
    }
    for (auto _ : state) {
        device.RoundDone();
    }
    // Each signal stands in two tables.
    state.counters["per_entry"] = perEntry(2 * signals);
    state.counters["goal_us"] = 1.0;
    zozhost::setEventSink(nullptr);
}
BENCHMARK(BM_RoundDoneMode5)->Arg(5)->Arg(500)->Arg(50000);

// Loading an INI profile of N "AI" and N "ALARM" entries.
void BM_LoadIniProfile(benchmark::State& state)
{
    QuietOutput quiet;
    const int entries = static_cast<int>(state.range(0));
    std::string text = "[AI]\n";
    for (int i = 0; i < entries; ++i) {
        text += "signal" + std::to_string(i) + " = AI0" + std::to_string(100000 + i) + ",Signal " +
                std::to_string(i) + "\n";
    }
    text += "[ALARM]\n";
    for (int i = 0; i < entries; ++i) {
        text += "alarm" + std::to_string(i) + " = AL0" + std::to_string(100000 + i) + ",Alarm\n";
    }
    for (auto _ : state) {
        std::istringstream in(text);
        AiSignalMap ai;
        AlarmSignalIdMap alarms;
        loadIniProfile(in, ai, alarms);
        benchmark::DoNotOptimize(ai.size() + alarms.size());
    }
    state.counters["per_entry"] = perEntry(2 * entries);
    state.counters["goal_us"] = 2.0;
}
BENCHMARK(BM_LoadIniProfile)->Arg(5)->Arg(500)->Arg(50000);

}  // namespace

BENCHMARK_MAIN();

// Cost of the work a device does per round on the sampling thread: the
// polling round against a scripted client (no network), and RoundDone with
// profiles of growing size. The host emulation's own work (building each
// event) is included; the event sink is a no-op.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "support/test_device.h"
#include "zozhost/events.h"
#include "zozhost/static_controller.h"
#include "zozhost/testing/scripted_client.h"

namespace {

class NullSink : public host::EventSink {
public:
    void onEvent(const host::Event&) override {}
};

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
    host::setEventSink(std::make_shared<NullSink>());
    QuietOutput quiet;
    auto client = std::make_shared<host::ScriptedClient>();
    Json::Value settings;
    settings["peer"] = "127.0.0.1:47808";
    DuzorizProbe device;
    device.Init(std::make_shared<host::StaticController>(settings, client), 42, Json::Value());
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 9; ++i) {
            client->pushRead(20.5f + static_cast<float>(i));
        }
        state.ResumeTiming();
        device.do_sample();
    }
    host::setEventSink(nullptr);
}
BENCHMARK(BM_PollingRound);

void BM_RoundDoneMode1(benchmark::State& state)
{
    host::setEventSink(std::make_shared<NullSink>());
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
    state.SetItemsProcessed(state.iterations() * signals);
    host::setEventSink(nullptr);
}
BENCHMARK(BM_RoundDoneMode1)->Arg(0)->Arg(9)->Arg(100);

void BM_RoundDoneMode5(benchmark::State& state)
{
    host::setEventSink(std::make_shared<NullSink>());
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
    state.SetItemsProcessed(state.iterations() * signals);
    host::setEventSink(nullptr);
}
BENCHMARK(BM_RoundDoneMode5)->Arg(0)->Arg(9)->Arg(100);

}  // namespace

BENCHMARK_MAIN();

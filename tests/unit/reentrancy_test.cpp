// Host services that call back into the device, as the host would: the
// plug-in loaded with dlopen, a host service (a test hook on its event)
// calling LoadFromCache, InitSetting or Get_Value of the same device on the
// thread of the host call. Every call completes, and no record mixes a
// restore and a round. Another thread the service waits for may call
// Get_Value, and may call anything from the host's InitSetting, which runs
// outside any round; from a round's host calls it would wait for the round
// that waits for it.

#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/completes.h"
#include "support/host_fixture.h"
#include "support/plugin.h"
#include "support/records.h"
#include "support/temp_work_dir.h"
#include "zozhost/hex.h"

namespace {

using namespace std::chrono_literals;

enum class Service { SendSP, Reset, DoBatchCheckThreshold, SaveDeviceHistory, InitSetting };
enum class Call { LoadFromCache, InitSetting, GetValue };
enum class Where { SameThread, OtherThread };

const char* nameOf(Service service)
{
    const char* const names[] = {"SendSP", "Reset", "DoBatchCheckThreshold", "SaveDeviceHistory",
                                 "InitSetting"};
    return names[static_cast<int>(service)];
}

const char* nameOf(Call call)
{
    const char* const names[] = {"LoadFromCache", "InitSetting", "Get_Value"};
    return names[static_cast<int>(call)];
}

void PrintTo(Service service, std::ostream* out)
{
    *out << nameOf(service);
}

void PrintTo(Call call, std::ostream* out)
{
    *out << nameOf(call);
}

void PrintTo(Where where, std::ostream* out)
{
    *out << (where == Where::SameThread ? "its thread" : "another thread");
}

// The records sent, each from its SendSP to its SaveDeviceHistory with
// nothing of another record in between; fails the test when two overlap.
std::vector<std::string> recordsOf(const std::vector<zozhost::Event>& events)
{
    std::vector<std::string> records;
    bool inRound = false;
    for (const auto& event : events) {
        if (event.name == "InitSetting") {
            continue;
        }
        if (event.name == "SendSP") {
            EXPECT_FALSE(inRound) << "a record began inside another";
            records.push_back(valuesHexOf(event));
            inRound = true;
        } else {
            EXPECT_TRUE(inRound) << event.name << " outside a round";
        }
        if (event.name == "SaveDeviceHistory") {
            inRound = false;
        }
    }
    EXPECT_FALSE(inRound) << "the last record did not end";
    return records;
}

class ReentrantCall : public HostFixture,
                      public testing::WithParamInterface<std::tuple<Service, Call, Where>> {
protected:
    // Makes the call on the device and says how it went.
    std::string call(Call which, ZOZSocketDevice& device)
    {
        switch (which) {
        case Call::LoadFromCache:
            return device.LoadFromCache(restoredRecord()) ? "restored" : "refused";
        case Call::InitSetting:
            return device.InitSetting(Json::Value(Json::objectValue)) ? "set" : "not set";
        case Call::GetValue:
            try {
                device.Get_Value(42, "x");
                return "a value";
            } catch (const std::out_of_range&) {
                return "no value";
            }
        }
        return "";
    }

    TempWorkDir workDir;
};

TEST_P(ReentrantCall, Completes)
{
    const auto [service, which, where] = GetParam();
    Plugin plugin;
    auto device = plugin.create();
    hostInit(*device, 42);
    for (int i = 0; i < 9; ++i) {
        client->pushRead(10.0f + static_cast<float>(i));
    }
    std::promise<std::string> outcome;
    sink->onNext(nameOf(service), [&](const zozhost::Event&) {
        const auto make = [&] { outcome.set_value(call(which, *device)); };
        if (where == Where::SameThread) {
            make();
        } else {
            std::thread(make).join();
        }
    });
    // The first InitSetting starts the sampling thread, whose first round
    // makes the round's host calls once it returns.
    auto configured = std::async(
        std::launch::async, [&] { return device->InitSetting(Json::Value(Json::objectValue)); });
    auto result = outcome.get_future();
    requireCompleted(result.wait_for(kCompletes) == std::future_status::ready,
                     std::string(nameOf(which)) + " from " + nameOf(service));
    requireCompleted(configured.wait_for(kCompletes) == std::future_status::ready, "InitSetting");
    EXPECT_TRUE(configured.get());

    const std::size_t records = which == Call::LoadFromCache ? 2 : 1;
    requireCompleted(sink->waitForCount("SaveDeviceHistory", records, kCompletes), "the records");
    device.reset();

    const char* const expected[] = {"restored", "set", "no value"};
    EXPECT_EQ(result.get(), expected[static_cast<int>(which)]);
    EXPECT_EQ(sink->count("InitSetting"), which == Call::InitSetting ? 2u : 1u);
    std::vector<std::string> sent = recordsOf(sink->events());
    std::vector<std::string> wanted = {valuesHex(10.0f)};
    if (which == Call::LoadFromCache) {
        // A restore from the host's InitSetting comes before the first round;
        // one from a round's host call, after that round.
        auto at = service == Service::InitSetting ? wanted.begin() : wanted.end();
        wanted.insert(at, valuesHex(100.0f));
    }
    EXPECT_EQ(sent, wanted);
}

std::string caseName(const testing::TestParamInfo<std::tuple<Service, Call, Where>>& info)
{
    return std::string(nameOf(std::get<1>(info.param))) + "From" + nameOf(std::get<0>(info.param)) +
           (std::get<2>(info.param) == Where::SameThread ? "OnItsThread" : "OnAnotherThread");
}

INSTANTIATE_TEST_SUITE_P(
    OnItsThread, ReentrantCall,
    testing::Combine(testing::Values(Service::SendSP, Service::Reset,
                                     Service::DoBatchCheckThreshold, Service::SaveDeviceHistory,
                                     Service::InitSetting),
                     testing::Values(Call::LoadFromCache, Call::InitSetting, Call::GetValue),
                     testing::Values(Where::SameThread)),
    caseName);

INSTANTIATE_TEST_SUITE_P(FromTheHostsInitSetting, ReentrantCall,
                         testing::Combine(testing::Values(Service::InitSetting),
                                          testing::Values(Call::LoadFromCache, Call::InitSetting,
                                                          Call::GetValue),
                                          testing::Values(Where::OtherThread)),
                         caseName);

INSTANTIATE_TEST_SUITE_P(GetValueOnAnotherThread, ReentrantCall,
                         testing::Combine(testing::Values(Service::SendSP, Service::Reset,
                                                          Service::DoBatchCheckThreshold,
                                                          Service::SaveDeviceHistory),
                                          testing::Values(Call::GetValue),
                                          testing::Values(Where::OtherThread)),
                         caseName);

}  // namespace

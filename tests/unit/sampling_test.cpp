// The duzoriz device: its polling round, its sampling thread and how both
// meet restores, repeated settings and destruction.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/completes.h"
#include "support/host_fixture.h"
#include "support/temp_work_dir.h"
#include "support/test_device.h"
#include "zozhost/hex.h"

namespace {

using namespace std::chrono_literals;

// Also the default peer of configure(), so the log lines that valueLine() builds begin with the
// same text the device was given.
const char* const kPeer = "127.0.0.1:47808";

// Rounds run in two ways here: do_sample() called directly on the test's own thread, or through
// the thread that InitSetting starts. Replies are scripted on the client beforehand and used up in
// order, so the queue decides at which object a round fails, throws or blocks.
class SamplingTest : public HostFixture {
protected:
    // An empty peer gives rounds that log their first line and send no request, which suits tests
    // that care about the thread alone.
    void configure(DuzorizProbe& device, const std::string& peer = kPeer)
    {
        hostInit(device, 42, peer);
    }

    // Gives every element an earlier value that no read below produces.
    static void presetValues(DuzorizProbe& device)
    {
        // Runs from -100 for element 0 down to -108 for element 8, so an element that was not
        // written can be recognised by its index.
        for (int i = 0; i < 9; ++i) {
            device.data_.values[i] = -100.0f - static_cast<float>(i);
        }
    }

    // Tries the lock instead of waiting for it, so a round that left it held gives a failed check,
    // not a hung test.
    bool bacnetMutexFree(DuzorizProbe& device)
    {
        if (!device.bacnetMutex_.try_lock()) {
            return false;
        }
        device.bacnetMutex_.unlock();
        return true;
    }

    static std::string valueLine(unsigned instance, const std::string& value)
    {
        return std::string(kPeer) + " get 0 " + std::to_string(instance) + " value:" + value;
    }
};

TEST_F(SamplingTest, FreshDeviceHasNoSamplingThread)
{
    DuzorizProbe device;
    EXPECT_FALSE(device.sampling());
    EXPECT_EQ(device.DeviceType(), "duzoriz");
    EXPECT_TRUE(device.driverFlag_);
    EXPECT_EQ(device.b_mode_, 1);
}

TEST_F(SamplingTest, CompleteRoundReadsTheNineObjectsInOrderAndCompletesOnce)
{
    DuzorizProbe device;
    configure(device);
    for (int i = 0; i < 9; ++i) {
        // The fraction has more digits than the log prints, so the test can tell the stored value,
        // compared exactly, from the printed one: 21.123456 is kept but logged as 21.1235.
        client->pushRead(21.123456f + static_cast<float>(i));
    }
    device.do_sample();

    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 9u);
    std::vector<std::string> expected = {"duzoriz::RefreshStatus"};
    const char* const printed[] = {"21.1235", "22.1235", "23.1235", "24.1235", "25.1235",
                                   "26.1235", "27.1235", "28.1235", "29.1235"};
    for (unsigned i = 0; i < 9; ++i) {
        EXPECT_EQ(requests[i].objectType, 0u);
        // Instances go up in steps of three, from 22220 for the first element to 22244 for the
        // ninth.
        EXPECT_EQ(requests[i].instance, 22220u + 3 * i);
        EXPECT_EQ(requests[i].property, 85u);
        EXPECT_EQ(requests[i].arrayIndex, 4294967295u);
        EXPECT_EQ(device.data_.values[i], 21.123456f + static_cast<float>(i));
        expected.push_back(valueLine(22220 + 3 * i, printed[i]));
    }
    expected.push_back("rvSize is 0");
    // Comparing the whole list fixes the order of the lines and rules out extra ones.
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(sink->count("SendSP"), 1u);
    EXPECT_EQ(sink->count("SaveDeviceHistory"), 1u);
    EXPECT_TRUE(bacnetMutexFree(device));
}

TEST_F(SamplingTest, SendFailureOnTheFirstObjectEndsTheRound)
{
    DuzorizProbe device;
    configure(device);
    presetValues(device);
    const duzoriz_Data_t before = device.data_;
    // Zero is the result that counts as failure. No reply is scripted because the round must end
    // before it receives one.
    client->pushSend(0);
    device.do_sample();

    EXPECT_EQ(log.lines(), (std::vector<std::string>{"duzoriz::RefreshStatus", "send failed"}));
    EXPECT_EQ(std::memcmp(&before, &device.data_, sizeof(before)), 0);
    EXPECT_EQ(client->requests().size(), 1u);
    EXPECT_TRUE(sink->events().empty());
    EXPECT_TRUE(bacnetMutexFree(device));
}

TEST_F(SamplingTest, ReceiveFailureOnTheFifthObjectKeepsTheFirstFourReadings)
{
    DuzorizProbe device;
    configure(device);
    presetValues(device);
    for (int i = 0; i < 4; ++i) {
        client->pushRead(static_cast<float>(i + 1));
    }
    // The fifth send succeeds and its receive returns 0, so the failure falls between request and
    // reading.
    client->pushSend(1);
    client->pushReceive(0);
    device.do_sample();

    // Readings taken before the failure stay in the record: elements 0 to 3 hold 1 to 4, while 4
    // to 8 keep -104 to -108.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(device.data_.values[i], static_cast<float>(i + 1));
    }
    for (int i = 4; i < 9; ++i) {
        EXPECT_EQ(device.data_.values[i], -100.0f - static_cast<float>(i));
    }
    const auto lines = log.lines();
    // One opening line, four readings and the failure line. The fourth reading belongs to instance
    // 22220 + 3 * 3 = 22229.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], valueLine(22229, "4"));
    EXPECT_EQ(lines[5], "receive failed");
    EXPECT_EQ(client->requests().size(), 5u);
    EXPECT_EQ(sink->count("SendSP"), 0u);
    EXPECT_TRUE(bacnetMutexFree(device));
}

TEST_F(SamplingTest, AnyNonZeroResultCountsAsSuccess)
{
    for (int result : {-1, 2, 7, -2147483647}) {
        SCOPED_TRACE(result);
        // The sink outlives the device of each pass, so without this the counts would add up
        // across results.
        sink->clear();
        DuzorizProbe device;
        configure(device);
        for (int i = 0; i < 9; ++i) {
            client->pushSend(result);
            client->pushReceive(result, 0.5f * static_cast<float>(i));
        }
        device.do_sample();
        EXPECT_EQ(sink->count("SendSP"), 1u);
        // The last reading is 0.5 * 8 = 4, which shows that the round got through all nine
        // objects.
        EXPECT_EQ(device.data_.values[8], 4.0f);
    }
}

TEST_F(SamplingTest, EmptyPeerAddressSkipsTheRound)
{
    DuzorizProbe device;
    configure(device, "");
    // This reply must stay unused: the round ends because of the empty peer, not for want of a
    // reply.
    client->pushRead(1);
    device.do_sample();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"duzoriz::RefreshStatus"});
    EXPECT_TRUE(client->requests().empty());
    EXPECT_TRUE(sink->events().empty());
}

TEST_F(SamplingTest, ExceptionInARoundReleasesTheBacnetLock)
{
    DuzorizProbe device;
    configure(device);
    client->pushRead(3);
    client->pushSendThrow("socket gone");
    // Called directly, do_sample() lets the exception through; catching and logging it is left to
    // the sampling loop.
    EXPECT_THROW(device.do_sample(), std::runtime_error);
    EXPECT_TRUE(bacnetMutexFree(device));
    EXPECT_EQ(device.data_.values[0], 3.0f);
    EXPECT_EQ(sink->count("SendSP"), 0u);
}

// The real thread: the first round throws, the loop logs it and the next
// round, five seconds later, completes as usual.
TEST_F(SamplingTest, SamplingThreadSurvivesAnExceptionAndRunsTheNextRound)
{
    DuzorizProbe device;
    configure(device);
    // Queued ahead of the nine readings, so the first round meets the exception at its first send
    // and leaves them all for the second.
    client->pushSendThrow("socket gone");
    for (int i = 0; i < 9; ++i) {
        client->pushRead(10.0f + static_cast<float>(i));
    }
    EXPECT_TRUE(device.InitSetting(Json::Value(Json::objectValue)));
    ASSERT_TRUE(log.waitFor("do_sample failed: socket gone", 1, 3s));
    ASSERT_TRUE(sink->waitForCount("SendSP", 1, 10s));
    EXPECT_EQ(log.count("duzoriz::RefreshStatus"), 2u);
    EXPECT_EQ(device.data_.values[8], 18.0f);
    EXPECT_TRUE(bacnetMutexFree(device));
}

// The sampling thread waits five seconds from the end of one round to the
// start of the next, measured on the steady clock: the wait can only be
// longer on a slow machine, and a wait over three times the period fails.
TEST_F(SamplingTest, SamplingThreadWaitsFiveSecondsBetweenRounds)
{
    DuzorizProbe device;
    configure(device);
    for (int i = 0; i < 18; ++i) {
        client->pushRead(10.0f);
    }
    using Clock = std::chrono::steady_clock;
    std::promise<Clock::time_point> firstEnded;
    std::promise<Clock::time_point> secondSent;
    sink->onNext("SaveDeviceHistory", [&](const zozhost::Event&) {
        firstEnded.set_value(Clock::now());
        sink->onNext("SendSP", [&](const zozhost::Event&) { secondSent.set_value(Clock::now()); });
    });
    EXPECT_TRUE(device.InitSetting(Json::Value(Json::objectValue)));
    auto ended = firstEnded.get_future();
    auto sent = secondSent.get_future();
    ASSERT_EQ(ended.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(sent.wait_for(15s), std::future_status::ready);
    EXPECT_GE(sent.get() - ended.get(), 5s);
    EXPECT_EQ(log.count("duzoriz::RefreshStatus"), 2u);
}

TEST_F(SamplingTest, DestroyingADeviceStopsItsThreadWithoutWaitingOutThePeriod)
{
    auto device = std::make_unique<DuzorizProbe>();
    configure(*device, "");
    device->InitSetting(Json::Value(Json::objectValue));
    ASSERT_TRUE(log.waitFor("duzoriz::RefreshStatus", 1, 3s));
    // The thread now waits five seconds; destruction must wake it, not wait.
    // Waking and joining an idle thread takes milliseconds, even under a
    // sanitizer on a loaded machine; waiting out the period takes seconds.
    auto destroyed = std::async(std::launch::async, [&] { device.reset(); });
    // Two seconds is well below the five-second period, so a destructor that sat out the wait
    // would fail here.
    EXPECT_EQ(destroyed.wait_for(2s), std::future_status::ready);
    destroyed.get();
    EXPECT_EQ(log.count("duzoriz::RefreshStatus"), 1u);
}

TEST_F(SamplingTest, DestroyingADeviceWithARequestInFlightEndsTheRoundUnfinished)
{
    auto device = std::make_unique<DuzorizProbe>();
    configure(*device);
    // Only the first object is scripted: should the round go on before it
    // sees the stop, the next send fails; either way it ends unfinished.
    client->pushSendBlocked();
    client->pushReceive(1, 5);
    device->InitSetting(Json::Value(Json::objectValue));
    ASSERT_TRUE(sink->waitForCount("InitSetting", 1, 3s));
    // Polls for up to 300 * 10 ms, three seconds, until the request is recorded and the round is
    // held inside its send.
    for (int i = 0; i < 300 && client->requests().empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(client->requests().size(), 1u);
    auto destroyed = std::async(std::launch::async, [&] { device.reset(); });
    // Gives the destructor time to ask for the stop before the blocked send is let go.
    std::this_thread::sleep_for(100ms);
    client->release();
    destroyed.get();
    EXPECT_LE(client->requests().size(), 2u);
    EXPECT_EQ(sink->count("SendSP"), 0u);
}

TEST_F(SamplingTest, RepeatedInitSettingKeepsTheOneSamplingThread)
{
    DuzorizProbe device;
    configure(device, "");
    zozhost::ServiceResults results;
    results.initSetting = false;
    sink->setResults(results);
    EXPECT_FALSE(device.InitSetting(Json::Value(Json::objectValue)));
    const std::thread::id first = device.samplingThreadId();
    ASSERT_TRUE(log.waitFor("duzoriz::RefreshStatus", 1, 3s));
    EXPECT_FALSE(device.InitSetting(Json::Value(Json::objectValue)));
    EXPECT_EQ(device.samplingThreadId(), first);
    // A second thread would start a round at once.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log.count("duzoriz::RefreshStatus"), 1u);
    EXPECT_EQ(sink->count("InitSetting"), 2u);
}

// The first round waits for the first settings: the sampling thread runs
// from the start of the settings entry, but no round starts before the entry
// has handed over to the host and returned, so that it evaluates them.
TEST_F(SamplingTest, FirstRoundStartsOnlyOnceTheFirstSettingsAreIn)
{
    TempWorkDir workDir;
    DuzorizProbe device;
    configure(device, "");
    bool roundDuringSettings = true;
    sink->onNext("InitSetting", [&](const zozhost::Event&) {
        roundDuringSettings = log.waitFor("duzoriz::RefreshStatus", 1, kHeldBack);
    });
    EXPECT_TRUE(device.InitSetting(Json::Value(Json::objectValue)));
    EXPECT_TRUE(device.sampling());
    EXPECT_FALSE(roundDuringSettings) << "a round started before the settings were in";
    EXPECT_TRUE(log.waitFor("duzoriz::RefreshStatus", 1, kCompletes));
}

// Settings whose profile throws open the rounds as well, once they have
// thrown: the device polls on without its profile.
TEST_F(SamplingTest, FirstRoundStartsAlsoAfterTheFirstSettingsThrew)
{
    TempWorkDir workDir;
    std::filesystem::create_directories("ini");
    std::ofstream("ini/42.ini") << "[AI]\na=A0000000001,A\n";
    DuzorizProbe device;
    configure(device, "");
    bool roundDuringSettings = true;
    log.onNext("parse ini/yaml filename:./ini/42.ini",
               [&] { roundDuringSettings = log.waitFor("duzoriz::RefreshStatus", 1, kHeldBack); });
    EXPECT_THROW(device.InitSetting(Json::Value(Json::objectValue)), std::exception);
    EXPECT_FALSE(roundDuringSettings) << "a round started before the settings were in";
    EXPECT_TRUE(log.waitFor("duzoriz::RefreshStatus", 1, kCompletes));
}

// A restore that arrives during a round's reads completes at once, on its
// own; the round then completes with its own values throughout, the record
// keeping the restored data id.
TEST_F(SamplingTest, RestoreDuringARoundsReadsCompletesWithoutWaitingForThem)
{
    DuzorizProbe device;
    configure(device);
    client->pushSendBlocked();
    client->pushReceive(1, 100);
    for (int i = 1; i < 9; ++i) {
        client->pushRead(100.0f + static_cast<float>(i));
    }
    std::thread round([&] { device.do_sample(); });
    for (int i = 0; i < 300 && client->requests().empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(client->requests().size(), 1u);
    std::string cache(47, '\0');
    for (std::size_t i = 0; i < cache.size(); ++i) {
        cache[i] = static_cast<char>(i + 1);
    }
    auto restored = std::async(std::launch::async, [&] { return device.LoadFromCache(cache); });
    const bool restoredInTime = restored.wait_for(5s) == std::future_status::ready;
    const std::size_t sentBeforeRelease = sink->count("SendSP");
    client->release();
    round.join();
    ASSERT_TRUE(restoredInTime);
    EXPECT_TRUE(restored.get());
    EXPECT_EQ(sentBeforeRelease, 1u);

    const auto sent = sink->named("SendSP");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].args["data"].asString().substr(0, 80),
              zozhost::toHex(reinterpret_cast<const unsigned char*>(cache.data()), 40));
    std::string roundRecord;
    ASSERT_TRUE(zozhost::fromHex(sent[1].args["data"].asString(), roundRecord));
    EXPECT_EQ(roundRecord.substr(0, 4), cache.substr(0, 4));
    for (int i = 0; i < 9; ++i) {
        float value;
        std::memcpy(&value, roundRecord.data() + 4 + 4 * i, sizeof(value));
        EXPECT_EQ(value, 100.0f + static_cast<float>(i));
        EXPECT_EQ(device.data_.values[i], 100.0f + static_cast<float>(i));
    }
    EXPECT_EQ(std::memcmp(&device.data_, cache.data(), 4), 0);
}

}  // namespace

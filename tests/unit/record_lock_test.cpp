// Who runs each RoundDone, when a call that completes a round returns, and
// who receives its exception: a polling round, a restore and a settings
// entry on threads of their own, and host services that call back into the
// device on the thread of the host call.

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/completes.h"
#include "support/host_fixture.h"
#include "support/records.h"
#include "support/temp_work_dir.h"
#include "support/test_device.h"
#include "zozhost/hex.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> valuesSent(const zozhost::RecordingSink& sink)
{
    std::vector<std::string> values;
    for (const auto& event : sink.named("SendSP")) {
        values.push_back(valuesHexOf(event));
    }
    return values;
}

// What a call threw, or "" when it returned.
template <class Result>
std::string failureOf(std::future<Result>& call)
{
    requireCompleted(call.wait_for(kCompletes) == std::future_status::ready, "a call");
    try {
        call.get();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The driver, which says when a restore has entered it.
class RestoreProbe : public DuzorizProbe {
public:
    bool LoadFromCache(const unsigned char* data, int length) override
    {
        restoreEntered.raise();
        return DuzorizProbe::LoadFromCache(data, length);
    }
    using DuzorizProbe::LoadFromCache;

    Signal restoreEntered;
};

class RecordLockTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        hostInit(device, 42);
        for (int i = 0; i < 9; ++i) {
            client->pushRead(10.0f + static_cast<float>(i));
        }
    }

    TempWorkDir workDir;
    RestoreProbe device;
};

enum class Thrower { None, Round, Restore };

class RestoreBehindARound : public RecordLockTest, public testing::WithParamInterface<Thrower> {};

// A round holds the lock in its SendSP while a restore comes from another
// thread. The restore waits, then sends its own record on its own thread and
// returns after that; the round's thread makes only its own host calls. An
// exception of either SendSP leaves that caller alone.
TEST_P(RestoreBehindARound, RunsItsOwnRoundDoneOnItsOwnThreadBeforeItReturns)
{
    const Thrower thrower = GetParam();
    Signal inSendSp;
    sink->onNext("SendSP", [&](const zozhost::Event&) {
        inSendSp.raise();
        device.restoreEntered.wait();
        // Gives the restore time to reach the lock; the checks hold either way.
        std::this_thread::sleep_for(50ms);
        if (thrower == Thrower::Restore) {
            sink->onNext("SendSP", [](const zozhost::Event&) {
                throw std::runtime_error("the restore's SendSP failed");
            });
        }
        if (thrower == Thrower::Round) {
            throw std::runtime_error("the round's SendSP failed");
        }
    });
    std::thread::id roundThread;
    auto round = std::async(std::launch::async, [&] {
        roundThread = std::this_thread::get_id();
        device.do_sample();
    });
    requireCompleted(inSendSp.wait(), "the round's SendSP");
    std::thread::id restoreThread;
    std::size_t sentAtReturn = 0;
    auto restore = std::async(std::launch::async, [&] {
        restoreThread = std::this_thread::get_id();
        const bool taken = device.LoadFromCache(restoredRecord(100.0f));
        sentAtReturn = sink->count("SendSP");
        return taken;
    });

    EXPECT_EQ(failureOf(round), thrower == Thrower::Round ? "the round's SendSP failed" : "");
    EXPECT_EQ(failureOf(restore), thrower == Thrower::Restore ? "the restore's SendSP failed" : "");
    if (thrower != Thrower::Restore) {
        EXPECT_EQ(sentAtReturn, 2u);
    }
    EXPECT_EQ(valuesSent(*sink), (std::vector<std::string>{valuesHex(10.0f), valuesHex(100.0f)}));
    EXPECT_EQ(sink->threadsOf("SendSP"),
              (std::vector<std::thread::id>{roundThread, restoreThread}));
    std::vector<std::thread::id> saved;
    if (thrower != Thrower::Round) {
        saved.push_back(roundThread);
    }
    if (thrower != Thrower::Restore) {
        saved.push_back(restoreThread);
    }
    EXPECT_EQ(sink->threadsOf("SaveDeviceHistory"), saved);
}

const char* nameOf(Thrower thrower)
{
    const char* const names[] = {"NothingThrows", "RoundThrows", "RestoreThrows"};
    return names[static_cast<int>(thrower)];
}

void PrintTo(Thrower thrower, std::ostream* out)
{
    *out << nameOf(thrower);
}

std::string throwerName(const testing::TestParamInfo<Thrower>& info)
{
    return nameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(Throwers, RestoreBehindARound,
                         testing::Values(Thrower::None, Thrower::Round, Thrower::Restore),
                         throwerName);

// A settings entry behind a round's RoundDone waits for it, then writes the
// data id, and returns with it in the record.
TEST_F(RecordLockTest, InitSettingBehindARoundReturnsWithTheDataIdInTheRecord)
{
    Signal inSendSp;
    Signal release;
    sink->onNext("SendSP", [&](const zozhost::Event&) {
        inSendSp.raise();
        release.wait();
    });
    auto round = std::async(std::launch::async, [&] { device.do_sample(); });
    requireCompleted(inSendSp.wait(), "the round's SendSP");
    std::thread releaser([&] {
        // Lets the settings entry reach the lock first; the checks hold either way.
        std::this_thread::sleep_for(100ms);
        release.raise();
    });
    EXPECT_TRUE(device.InitSetting(Json::Value(Json::objectValue)));
    EXPECT_EQ(device.data_.dataId, 42u);
    releaser.join();
    EXPECT_EQ(failureOf(round), "");
    // The round's record went out before the settings gave it its data id.
    EXPECT_EQ(sink->named("SendSP").at(0).args["data"].asString().substr(0, 8), "00000000");
}

// A settings entry that comes while a restore's RoundDone holds the record
// waits for it: the data id is written after that record was sent and saved,
// so both are the same record. The driver writes the data id in its own
// InitSetting before the template's; the template alone in the template's.
template <class Device>
class SettingsBehindARestore : public HostFixture {
};

using SettingsDevices = testing::Types<DuzorizProbe, TestDevice>;
TYPED_TEST_SUITE(SettingsBehindARestore, SettingsDevices);

TYPED_TEST(SettingsBehindARestore, WriteTheDataIdOnlyAfterTheRestoresRound)
{
    TypeParam device;
    this->hostInit(device, 42, "");
    std::future<bool> settings;
    bool returnedDuringTheRound = true;
    this->sink->onNext("SendSP", [&](const zozhost::Event&) {
        settings = std::async(std::launch::async,
                              [&] { return device.InitSetting(Json::Value(Json::objectValue)); });
        returnedDuringTheRound = settings.wait_for(kHeldBack) != std::future_status::timeout;
    });
    std::string cached = restoredRecord();
    cached[0] = 7;
    EXPECT_TRUE(device.LoadFromCache(cached));
    requireCompleted(settings.wait_for(kCompletes) == std::future_status::ready,
                     "the settings entry");
    EXPECT_TRUE(settings.get());

    EXPECT_FALSE(returnedDuringTheRound);
    const std::string sent = this->sink->named("SendSP").at(0).args["data"].asString();
    EXPECT_EQ(sent.substr(0, 8), "07000000");
    EXPECT_EQ(this->sink->named("SaveDeviceHistory").at(0).args["data"].asString(), sent)
        << "the data id was written into the record during its round";
    EXPECT_EQ(device.data_.dataId, 42u);
}

// The values a round reads reach the record only with its RoundDone, under
// the record lock: a restore whose RoundDone runs while a round reads all
// nine values sends and saves its own record.
TEST_F(RecordLockTest, ValuesReadDuringARestoreStayOutOfItsRecord)
{
    std::future<void> round;
    sink->onNext("SendSP", [&](const zozhost::Event&) {
        round = std::async(std::launch::async, [&] { device.do_sample(); });
        requireCompleted(log.waitFor("127.0.0.1:47808 get 0 22244 value:18", 1, kCompletes),
                         "the round's reads");
    });
    EXPECT_TRUE(device.LoadFromCache(restoredRecord(100.0f)));
    requireCompleted(round.wait_for(kCompletes) == std::future_status::ready, "the round");
    round.get();

    const std::vector<std::string> records{valuesHex(100.0f), valuesHex(10.0f)};
    EXPECT_EQ(valuesSent(*sink), records);
    std::vector<std::string> saved;
    for (const auto& event : sink->named("SaveDeviceHistory")) {
        saved.push_back(valuesHexOf(event));
    }
    EXPECT_EQ(saved, records) << "a value read reached the record during the restore's round";
}

// Settings entered again and again while another thread completes rounds
// run none of them: every record is sent by a thread that polls.
TEST_F(RecordLockTest, InitSettingRunsNoRoundOfAnotherThread)
{
    constexpr int kRounds = 2000;
    constexpr int kMostSettings = 20000;
    for (int i = 0; i < 9 * kRounds; ++i) {
        client->pushRead(7.5f);
    }
    std::atomic<bool> polling{true};
    std::thread polls([&] {
        for (int i = 0; i < kRounds; ++i) {
            device.do_sample();
        }
        polling = false;
    });
    int settings = 0;
    while (polling && settings < kMostSettings) {
        EXPECT_TRUE(device.InitSetting(Json::Value(Json::objectValue)));
        ++settings;
    }
    polls.join();
    EXPECT_GT(settings, 0);
    const std::vector<std::thread::id> senders = sink->threadsOf("SendSP");
    EXPECT_GE(senders.size(), static_cast<std::size_t>(kRounds));
    for (const std::thread::id sender : senders) {
        EXPECT_NE(sender, std::this_thread::get_id());
    }
}

// RoundDone runs with bacnetMutex_ free: another thread can take it from
// inside the round's SendSP.
TEST_F(RecordLockTest, RoundDoneRunsWithTheBacnetLockFree)
{
    std::promise<bool> free;
    sink->onNext("SendSP", [&](const zozhost::Event&) {
        free.set_value(std::async(std::launch::async, [&] {
                           if (!device.bacnetMutex_.try_lock()) {
                               return false;
                           }
                           device.bacnetMutex_.unlock();
                           return true;
                       }).get());
    });
    device.do_sample();
    EXPECT_TRUE(free.get_future().get());
}

// A round's SendSP restores two records on its own thread. Each restore
// returns at once, before its record is sent; both run on that thread right
// after the round's RoundDone, in the order they came, before the round
// returns. An exception of any of the three leaves the round's caller, the
// only caller still there; a second one is logged, not lost.
struct DeferredCase {
    const char* name;
    bool roundThrows;
    int throwingRestore;  // -1: none
    const char* leaves;
    const char* logged;
};

void PrintTo(const DeferredCase& c, std::ostream* out)
{
    *out << c.name;
}

class RestoresFromARound : public RecordLockTest,
                           public testing::WithParamInterface<DeferredCase> {};

TEST_P(RestoresFromARound, RunAfterItsRoundDoneInTheOrderTheyCame)
{
    const DeferredCase c = GetParam();
    std::function<void(int)> armRestore = [&](int k) {
        sink->onNext("SendSP", [&, k](const zozhost::Event&) {
            if (k == 0) {
                armRestore(1);
            }
            if (k == c.throwingRestore) {
                throw std::runtime_error("restore " + std::to_string(k) + " failed");
            }
        });
    };
    std::vector<bool> taken;
    std::vector<std::size_t> sentAtReturn;
    sink->onNext("SendSP", [&](const zozhost::Event&) {
        for (const float first : {100.0f, 200.0f}) {
            taken.push_back(device.LoadFromCache(restoredRecord(first)));
            sentAtReturn.push_back(sink->count("SendSP"));
        }
        armRestore(0);
        if (c.roundThrows) {
            throw std::runtime_error("round failed");
        }
    });
    std::string leaves;
    try {
        device.do_sample();
    } catch (const std::exception& e) {
        leaves = e.what();
    }

    EXPECT_EQ(leaves, c.leaves);
    EXPECT_EQ(taken, (std::vector<bool>{true, true}));
    EXPECT_EQ(sentAtReturn, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(valuesSent(*sink),
              (std::vector<std::string>{valuesHex(10.0f), valuesHex(100.0f), valuesHex(200.0f)}));
    EXPECT_EQ(sink->threadsOf("SendSP"),
              std::vector<std::thread::id>(3, std::this_thread::get_id()));
    const std::size_t saved = 3 - (c.roundThrows ? 1 : 0) - (c.throwingRestore >= 0 ? 1 : 0);
    EXPECT_EQ(sink->count("SaveDeviceHistory"), saved);
    std::vector<std::string> failures;
    for (const std::string& line : log.lines()) {
        if (line.rfind("RoundDone failed: ", 0) == 0) {
            failures.push_back(line);
        }
    }
    EXPECT_EQ(failures, c.logged != nullptr ? std::vector<std::string>{c.logged}
                                            : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Throwers, RestoresFromARound,
    testing::Values(DeferredCase{"NothingThrows", false, -1, "", nullptr},
                    DeferredCase{"FirstRestoreThrows", false, 0, "restore 0 failed", nullptr},
                    DeferredCase{"RoundThrows", true, -1, "round failed", nullptr},
                    DeferredCase{"RoundAndSecondRestoreThrow", true, 1, "round failed",
                                 "RoundDone failed: restore 1 failed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

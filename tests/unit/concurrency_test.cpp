// Rounds, restores and profile reloads on several threads at once. Each run
// is bounded in iterations; the checks are on the recorded events, and the
// build under ThreadSanitizer checks the locking itself.

#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/host_fixture.h"
#include "support/temp_work_dir.h"
#include "support/test_device.h"
#include "zozhost/hex.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSignals = 8;
constexpr int kReloads = 100;
constexpr int kMaxRounds = 1000;

// Writes ./ini/42.ini: the same signal keys every time, all named `name`.
void writeProfile(const std::string& name)
{
    fs::create_directories("ini");
    std::ofstream out("ini/42.ini", std::ios::trunc);
    out << "[AI]\n";
    for (int i = 0; i < kSignals; ++i) {
        out << "s" << i << "=SIGNALID" << i << "," << name << "\n";
    }
    out << "[ALARM]\na=1\n";
}

const Json::Value& modeOne()
{
    static const Json::Value config = jsonOf(R"({"appSetting":{"b_mode":"1"}})");
    return config;
}

// The events of each round, from its SendSP to its SaveDeviceHistory, with
// the settings' hand-over events (made outside any round) left out. Fails
// the test when two rounds overlap.
std::vector<std::vector<zozhost::Event>> roundsOf(const std::vector<zozhost::Event>& events)
{
    std::vector<std::vector<zozhost::Event>> rounds;
    bool inRound = false;
    for (const auto& event : events) {
        if (event.name == "InitSetting") {
            continue;
        }
        if (event.name == "SendSP") {
            EXPECT_FALSE(inRound) << "a round began inside another";
            rounds.emplace_back();
            inRound = true;
        }
        if (!inRound) {
            ADD_FAILURE() << event.name << " outside a round";
            continue;
        }
        rounds.back().push_back(event);
        if (event.name == "SaveDeviceHistory") {
            inRound = false;
        }
    }
    EXPECT_FALSE(inRound) << "the last round did not end";
    return rounds;
}

using ConcurrencyTest = HostFixture;

// Two threads restore records (each restore completes a round that checks
// every signal) while the host thread reloads the profile, alternating two
// versions of it. Each round sees one whole version.
TEST_F(ConcurrencyTest, RoundsNeverSeeAHalfLoadedProfile)
{
    TempWorkDir workDir;
    TestDevice device;
    hostInit(device, 42, "");
    device.fillJson = [](Json::Value& json) {
        for (int i = 0; i < kSignals; ++i) {
            json["s" + std::to_string(i)] = i;
        }
    };
    writeProfile("one");
    ASSERT_TRUE(device.InitSetting(modeOne()));

    std::atomic<bool> reloading{true};
    const std::string cache(47, '\x01');
    auto restore = [&] {
        int rounds = 0;
        do {
            EXPECT_TRUE(device.LoadFromCache(cache));
        } while (reloading && ++rounds < kMaxRounds);
    };
    std::thread first(restore);
    std::thread second(restore);
    for (int i = 0; i < kReloads; ++i) {
        writeProfile(i % 2 == 0 ? "two" : "one");
        EXPECT_TRUE(device.InitSetting(modeOne()));
    }
    reloading = false;
    first.join();
    second.join();

    const auto rounds = roundsOf(sink->events());
    ASSERT_GE(rounds.size(), 2u);
    for (const auto& round : rounds) {
        std::set<std::string> names;
        int checks = 0;
        for (const auto& event : round) {
            if (event.name == "CheckThreshold") {
                names.insert(event.args["name"].asString());
                ++checks;
            }
        }
        EXPECT_EQ(checks, kSignals);
        EXPECT_EQ(names.size(), 1u);
    }
    EXPECT_EQ(sink->count("InitSetting"), kReloads + 1u);
}

// The driver as the host runs it: its sampling thread, further polling
// rounds and restores on two more threads, and repeated settings that
// reload the profile. Every record sent holds either a whole round's values
// or a whole restored record's.
TEST_F(ConcurrencyTest, DriverRoundsAndRestoresRunAlongsideRepeatedSettings)
{
    TempWorkDir workDir;
    constexpr int kPolls = 150;
    constexpr int kRestores = 150;
    // One value for every read: the sampling thread's first round may take
    // its turns between those of the polling thread.
    constexpr float kRead = 7.5f;
    for (int i = 0; i < 9 * (kPolls + 1); ++i) {
        client->pushRead(kRead);
    }
    std::string cache(47, '\0');
    for (int i = 0; i < 9; ++i) {
        const float value = 100.0f + static_cast<float>(i);
        std::memcpy(&cache[4 + 4 * i], &value, sizeof value);
    }
    writeProfile("one");
    {
        DuzorizProbe device;
        hostInit(device, 42);
        ASSERT_TRUE(device.InitSetting(modeOne()));

        std::thread polls([&] {
            for (int i = 0; i < kPolls; ++i) {
                device.do_sample();
            }
        });
        std::thread restores([&] {
            for (int i = 0; i < kRestores; ++i) {
                EXPECT_TRUE(device.LoadFromCache(cache));
            }
        });
        for (int i = 0; i < kReloads; ++i) {
            writeProfile(i % 2 == 0 ? "two" : "one");
            EXPECT_TRUE(device.InitSetting(modeOne()));
        }
        polls.join();
        restores.join();
    }

    std::string roundValues;
    const std::string restoredValues =
        zozhost::toHex(reinterpret_cast<const unsigned char*>(cache.data()) + 4, 36);
    for (int i = 0; i < 9; ++i) {
        roundValues += zozhost::toHex(reinterpret_cast<const unsigned char*>(&kRead), 4);
    }
    const auto rounds = roundsOf(sink->events());
    EXPECT_GE(rounds.size(), static_cast<std::size_t>(kRestores));
    for (const auto& round : rounds) {
        std::vector<std::string> names;
        for (const auto& event : round) {
            names.push_back(event.name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"SendSP", "Reset", "DoBatchCheckThreshold",
                                                   "SaveDeviceHistory"}));
        const std::string values = round.front().args["data"].asString().substr(8, 72);
        EXPECT_TRUE(values == roundValues || values == restoredValues) << values;
    }
}

}  // namespace

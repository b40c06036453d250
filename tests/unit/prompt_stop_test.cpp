// A controller that never answers, as the host meets it: the plug-in loaded
// with dlopen polls a bound but silent loopback socket through the host's
// UDP client. A restore or repeated settings must not wait for that round,
// and a host that cancels its clients before destroying the devices stops
// at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bacnet/file_descriptor.h"
#include "support/host_fixture.h"
#include "support/plugin.h"
#include "support/temp_work_dir.h"
#include "zozhost/udp_bacnet_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A read waits one attempt of 30 s for the silent peer, so a call that waits
// for a read in flight takes most of 30 s, however fast the machine. One
// that does not takes milliseconds: the slowest seen, the stop of 200
// devices under ThreadSanitizer on a loaded machine, took 1.1 s. The bound
// lies far from both. How prompt a stop is, is measured (docs/performance.md),
// not asserted here.
constexpr int kTimeoutMs = 30000;
constexpr int kRetries = 0;
constexpr long long kPromptMs = 10000;

// A UDP socket on 127.0.0.1 that takes requests and never answers.
class SilentPeer {
public:
    SilentPeer()
    {
        socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (!socket_ ||
            bind(socket_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            throw std::runtime_error("cannot open the silent peer's socket");
        }
        peer_ = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    const std::string& peer() const { return peer_; }

    // Takes requests until `count` arrived in all, or the time-out ends.
    bool awaitRequests(std::size_t count, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (received_ < count && Clock::now() < deadline) {
            pollfd entry{socket_.get(), POLLIN, 0};
            if (poll(&entry, 1, 20) > 0) {
                char buffer[2048];
                while (recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                    ++received_;
                }
            }
        }
        return received_ >= count;
    }

private:
    bacnet::FileDescriptor socket_;
    std::string peer_;
    std::size_t received_ = 0;
};

// A device of the plug-in with its own UDP client to `peer`.
struct PolledDevice {
    std::shared_ptr<zozhost::StaticController> controller;
    std::unique_ptr<ZOZSocketDevice> device;
};

PolledDevice pollingDevice(const Plugin& plugin, const std::string& peer, unsigned dataId)
{
    Json::Value settings;
    settings["peer"] = peer;
    PolledDevice polled{
        std::make_shared<zozhost::StaticController>(
            settings, std::make_shared<zozhost::UdpBacnetClient>(peer, kTimeoutMs, kRetries)),
        plugin.create()};
    polled.device->Init(polled.controller, dataId, Json::Value());
    EXPECT_TRUE(polled.device->InitSetting(Json::Value(Json::objectValue)));
    return polled;
}

// Milliseconds the action took.
template <class Action>
long long timed(Action action)
{
    const auto started = Clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
}

using DeadPeerTest = HostFixture;

// The round waits in its first read; a restore and repeated settings meanwhile
// complete at once, the restore with its own record. Cancelling the client
// then ends the round (the host is told why) and the destruction is prompt.
TEST_F(DeadPeerTest, RestoreAndSettingsDuringARoundDoNotWaitForIt)
{
    TempWorkDir workDir;
    SilentPeer silent;
    Plugin plugin;
    PolledDevice polled = pollingDevice(plugin, silent.peer(), 42);
    ASSERT_TRUE(silent.awaitRequests(1, 5s));

    const std::string cache(47, '\x2a');
    bool restored = false;
    EXPECT_LT(timed([&] { restored = polled.device->LoadFromCache(cache); }), kPromptMs);
    EXPECT_TRUE(restored);
    EXPECT_EQ(sink->count("SaveDeviceHistory"), 1u);
    bool set = false;
    EXPECT_LT(timed([&] { set = polled.device->InitSetting(Json::Value(Json::objectValue)); }),
              kPromptMs);
    EXPECT_TRUE(set);
    EXPECT_EQ(sink->count("InitSetting"), 2u);

    EXPECT_LT(timed([&] {
                  polled.controller->cancel();
                  polled.device.reset();
              }),
              kPromptMs);
    const auto failures = sink->named("BacnetFailure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].args["kind"].asString(), "cancelled");
    EXPECT_EQ(failures[0].args["instance"].asUInt(), 22220u);
    EXPECT_EQ(log.count("receive failed"), 1u);
    EXPECT_EQ(sink->count("SendSP"), 1u);
}

// Many devices, each with a read in flight to the dead peer: cancelling
// their clients and destroying them one after the other does not wait out
// any of their reads.
TEST_F(DeadPeerTest, StopOfManyDevicesWithReadsInFlightIsPrompt)
{
    constexpr unsigned kDevices = 200;
    TempWorkDir workDir;
    SilentPeer silent;
    Plugin plugin;
    std::vector<PolledDevice> devices;
    for (unsigned i = 0; i < kDevices; ++i) {
        devices.push_back(pollingDevice(plugin, silent.peer(), 1000 + i));
    }
    ASSERT_TRUE(silent.awaitRequests(kDevices, 20s));

    const auto stop = timed([&] {
        for (PolledDevice& polled : devices) {
            polled.controller->cancel();
        }
        for (PolledDevice& polled : devices) {
            polled.device.reset();
        }
    });
    EXPECT_LT(stop, kPromptMs);
    EXPECT_EQ(sink->count("BacnetFailure"), kDevices);
    EXPECT_EQ(log.count("receive failed"), kDevices);
    EXPECT_EQ(sink->count("SendSP"), 0u);
}

}  // namespace

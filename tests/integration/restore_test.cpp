// Devices without a peer: rounds that are skipped, and records restored
// from the site file's cache.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_run.h"

namespace it {
namespace {

using namespace std::chrono_literals;

// Both pointers refer to string literals, so copied cases stay valid. GoogleTest takes name as the
// test's suffix, so it must be unique and hold no spaces or dashes.
struct NoPeerCase {
    const char* name;
    const char* site;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NoPeerCase. Without it, a failure would show the case as raw bytes.
void PrintTo(const NoPeerCase& c, std::ostream* out)
{
    *out << c.name;
}

class NoPeer : public ::testing::TestWithParam<NoPeerCase> {};

TEST_P(NoPeer, RoundsAreSkippedAndNothingIsSent)
{
    WorkDir dir;
    dir.write("site.json", GetParam().site);
    const HostRun run = runHost(dir, hostArgs({"--duration", "2"}), 15s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    // The device was configured and its sampling ran.
    ASSERT_EQ(run.eventsNamed("InitSetting", 42).size(), 1u) << run.context();
    EXPECT_TRUE(run.outHas("duzoriz::RefreshStatus")) << run.context();
    // No request, no round.
    for (const char* piece : {" get 0 ", "send failed", "receive failed", "rvSize is"}) {
        EXPECT_FALSE(hasLineWith(run.out, piece)) << piece << "\n" << run.context();
    }
    EXPECT_TRUE(run.eventsNamed("SendSP").empty()) << run.context();
    EXPECT_TRUE(run.eventsNamed("SaveDeviceHistory").empty()) << run.context();
}

INSTANTIATE_TEST_SUITE_P(
    Sites, NoPeer,
    ::testing::Values(NoPeerCase{"PeerOmitted", R"({"devices":[{"dataId":42}]})"},
                      NoPeerCase{"PeerEmpty", R"({"devices":[{"dataId":42,"peer":""}]})"}),
    [](const ::testing::TestParamInfo<NoPeerCase>& info) { return info.param.name; });

// A cached record of device 42: nine distinct values and a stamp of
// 2001-02-03 04:05:06, `size` bytes of it.
std::string cachedRecord(std::size_t size)
{
    // The id takes four bytes, low byte first. With nine floats of four bytes and a stamp of
    // seven, the whole record is 4 + 36 + 7 = 47 bytes.
    std::string bytes = {42, 0, 0, 0};
    for (int i = 0; i < 9; ++i) {
        // Runs from -3.25 to 56.75 in steps of 7.5. A float holds each of these exactly.
        const float value = -3.25f + 7.5f * static_cast<float>(i);
        char raw[4];
        std::memcpy(raw, &value, sizeof raw);
        bytes.append(raw, sizeof raw);
    }
    // The year is two bytes, low byte first: 0x07d1 is 2001. Month, day, hour, minute and second
    // follow, one byte each.
    const unsigned char stamp[] = {0xd1, 0x07, 2, 3, 4, 5, 6};
    bytes.append(reinterpret_cast<const char*>(stamp), sizeof stamp);
    // 47 changes nothing, 46 cuts off the seconds, 48 adds one 0x11 byte and 0 leaves an empty
    // record.
    bytes.resize(size, '\x11');
    return bytes;
}

TEST(CacheRestore, IsSentOnceWithAFreshStamp)
{
    const std::string cache = cachedRecord(47);
    WorkDir dir;
    DeviceEntry device;
    device.cacheHex = toHex(cache);
    dir.write("site.json", siteText({device}));
    const HostRun run = runHost(dir, hostArgs({"--rounds", "1", "--duration", "20"}), 30s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();

    const std::vector<Json::Value> sends = run.eventsNamed("SendSP", 42);
    // Must end the test on failure, since sends[0] is read below.
    ASSERT_EQ(sends.size(), 1u) << run.context();
    const std::vector<Json::Value> saves = run.eventsNamed("SaveDeviceHistory", 42);
    ASSERT_EQ(saves.size(), 1u) << run.context();
    EXPECT_EQ(saves[0]["data"], sends[0]["data"]);
    Record record;
    ASSERT_TRUE(recordOf(sends[0], record));
    // Compares the id and the nine values, 4 + 36 = 40 bytes. The stamp starts at offset 40 and is
    // left out because the sent one differs from the cached one.
    EXPECT_EQ(toHex(record.bytes.substr(0, 40)), toHex(cache.substr(0, 40)));
    EXPECT_TRUE(stampIsEventTime(record, sends[0]));
    EXPECT_FALSE(hasLineWith(run.err, "not taken")) << run.context();
}

class CacheOfWrongSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CacheOfWrongSize, IsReportedAndNotSent)
{
    const std::size_t size = GetParam();
    WorkDir dir;
    DeviceEntry device;
    device.cacheHex = toHex(cachedRecord(size));
    dir.write("site.json", siteText({device}));
    const HostRun run = runHost(dir, hostArgs({"--duration", "1.5"}), 15s);
    // A refused cache does not pass quietly: the run ends with code 1, not 0.
    ASSERT_TRUE(run.exitedWith(1)) << run.context();
    EXPECT_TRUE(
        hasLineWith(run.err, "device 42: cache of " + std::to_string(size) + " bytes not taken"))
        << run.context();
    EXPECT_TRUE(hasLineWith(run.err, "settings or restore failed: device 42 (cache not taken)"))
        << run.context();
    EXPECT_TRUE(run.eventsNamed("SendSP").empty()) << run.context();
    EXPECT_TRUE(run.eventsNamed("SaveDeviceHistory").empty()) << run.context();
}

// 46 and 48 lie one byte either side of the full 47, so a check for only a minimum or only a
// maximum size would fail one of them.
INSTANTIATE_TEST_SUITE_P(Sizes, CacheOfWrongSize, ::testing::Values(0u, 46u, 48u),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "Bytes" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace it

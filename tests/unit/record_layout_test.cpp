// The record as it goes to the host: 47 packed bytes with the data id at
// offset 0, the nine values at 4 and the stamp at 40, every number
// little-endian, whatever the target (x86-64, 32-bit and 64-bit ARM).

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "core/duzoriz_Data_t.h"
#include "support/host_fixture.h"
#include "support/plugin.h"

static_assert(sizeof(duzoriz_Data_t) == 47, "the record is 47 bytes");
static_assert(alignof(duzoriz_Data_t) == 1, "the record is packed");
static_assert(offsetof(duzoriz_Data_t, dataId) == 0, "the data id comes first");
static_assert(offsetof(duzoriz_Data_t, values) == 4, "the values follow the data id");
static_assert(offsetof(duzoriz_Data_t, timeStamp) == 40, "the stamp follows the nine values");
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "values are IEEE 754 single precision");

namespace {

using namespace std::chrono_literals;

class RecordLayoutTest : public HostFixture {};

// The first round of the plug-in as the host loads it: nine values read from
// the controller, in the bytes they must take.
TEST_F(RecordLayoutTest, PolledRoundSendsTheDataIdValuesAndStampLittleEndian)
{
    const struct {
        float value;
        const char* bytes;
    } values[] = {
        {1.0f, "0000803f"},
        {-2.5f, "000020c0"},
        {20.25f, "0000a241"},
        {0.1f, "cdcccc3d"},
        {-0.0f, "00000080"},
        {65504.0f, "00e07f47"},
        {std::numeric_limits<float>::denorm_min(), "01000000"},
        {std::numeric_limits<float>::max(), "ffff7f7f"},
        {123456.789f, "6520f147"},
    };
    std::string expected = "0d0c0b0a";
    for (const auto& v : values) {
        client->pushRead(v.value);
        expected += v.bytes;
    }
    Plugin plugin;
    auto device = plugin.create();
    hostInit(*device, 0x0a0b0c0du);
    const auto before = boost::posix_time::second_clock::local_time();
    ASSERT_TRUE(device->InitSetting(Json::Value(Json::objectValue)));
    ASSERT_TRUE(sink->waitForCount("SendSP", 1, 10s));
    const auto after = boost::posix_time::second_clock::local_time();

    const auto sent = sink->named("SendSP");
    EXPECT_EQ(sent[0].args["length"].asUInt(), 47u);
    const std::string data = sent[0].args["data"].asString();
    ASSERT_EQ(data.size(), 2u * 47u);
    EXPECT_EQ(data.substr(0, 80), expected);

    // The stamp: year as 16 bits little-endian, then month, day, hour,
    // minute and second of the round.
    const std::string stamp = bytesOf(data.substr(80));
    ASSERT_EQ(stamp.size(), 7u);
    const auto byte = [&stamp](std::size_t i) { return static_cast<unsigned char>(stamp[i]); };
    const boost::posix_time::ptime when(
        boost::gregorian::date(static_cast<unsigned short>(byte(0) | byte(1) << 8), byte(2),
                               byte(3)),
        boost::posix_time::time_duration(byte(4), byte(5), byte(6)));
    EXPECT_LE(before, when) << data.substr(80);
    EXPECT_LE(when, after) << data.substr(80);

    ASSERT_TRUE(sink->waitForCount("SaveDeviceHistory", 1, 10s));
    EXPECT_EQ(sink->named("SaveDeviceHistory")[0].args["data"].asString(), data);
}

}  // namespace

// The device template's state, record and cache restore.

#include <cstring>
#include <string>

#include "host/get_ttime.h"
#include "support/host_fixture.h"
#include "support/plugin.h"
#include "support/test_device.h"
#include "zozhost/hex.h"

namespace {

using DeviceStateTest = HostFixture;

// Copies the object bytes of the record, so a comparison covers every byte and the record's size
// too: a record that is not 47 bytes long fails against a 47-byte string.
std::string recordOf(const TestDevice& device)
{
    return std::string(reinterpret_cast<const char*>(&device.data_), sizeof(device.data_));
}

std::string cacheBytes()
{
    // The bytes run from 0xa0 to 0xce, all different and none zero, so a byte that is lost, moved
    // or left at its initial zero shows in the comparison.
    std::string bytes(47, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(0xa0 + i);
    }
    return bytes;
}

TEST_F(DeviceStateTest, NewDeviceHoldsAZeroRecordModeOneAndEmptyTables)
{
    TestDevice device;
    EXPECT_EQ(recordOf(device), std::string(47, '\0'));
    EXPECT_EQ(device.b_mode_, 1);
    EXPECT_TRUE(device.aiSignalMap_.empty());
    EXPECT_TRUE(device.alarmSignalIdMap_.empty());
    EXPECT_TRUE(device.signalNameMap_.empty());
    EXPECT_TRUE(device.mobileAlarmIdMap_.empty());
    EXPECT_TRUE(device.upThresholdMap_.empty());
    EXPECT_TRUE(device.up2ThresholdMap_.empty());
    EXPECT_TRUE(device.lowThresholdMap_.empty());
    EXPECT_TRUE(device.low2ThresholdMap_.empty());
    EXPECT_TRUE(device.jsonData_.isNull());
    EXPECT_FALSE(device.hasData_);
}

TEST_F(DeviceStateTest, CacheOfAnyOtherLengthIsRefusedAndChangesNothing)
{
    TestDevice device;
    // A nonzero field makes the record differ from a new one, so a refused restore that cleared it
    // would be noticed.
    device.data_.dataId = 9;
    const std::string before = recordOf(device);
    // As long as the largest length passed below, so the pointer form stays inside the buffer even
    // if it read all 48 bytes.
    const std::string bytes(48, 'x');
    for (int length : {46, 48, 0, -1, -47}) {
        EXPECT_FALSE(
            device.LoadFromCache(reinterpret_cast<const unsigned char*>(bytes.data()), length))
            << length;
    }
    for (const std::string& text : {std::string(46, 'x'), std::string(48, 'x'), std::string()}) {
        EXPECT_FALSE(device.LoadFromCache(text)) << text.size();
    }
    EXPECT_EQ(recordOf(device), before);
    EXPECT_FALSE(device.hasData_);
    EXPECT_TRUE(sink->events().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(DeviceStateTest, CacheRestoreTakesTheBytesAndCompletesOneRoundWithAFreshStamp)
{
    for (bool asString : {false, true}) {
        SCOPED_TRACE(asString ? "string form" : "byte form");
        // Both forms share the fixture's sink; without clearing it, the second pass would count
        // the first pass's events as well.
        sink->clear();
        TestDevice device;
        const std::string cache = cacheBytes();
        const bool taken =
            asString
                ? device.LoadFromCache(cache)
                : device.LoadFromCache(reinterpret_cast<const unsigned char*>(cache.data()), 47);
        ASSERT_TRUE(taken);
        EXPECT_TRUE(device.hasData_);
        ASSERT_EQ(sink->count("SendSP"), 1u);
        EXPECT_EQ(sink->count("SaveDeviceHistory"), 1u);

        const std::string record = recordOf(device);
        // The first 40 bytes come from the cache. The last 7 are replaced by the stamp of the
        // round just completed, so the cached 0xc8 to 0xce must be gone.
        EXPECT_EQ(record.substr(0, 40), cache.substr(0, 40));
        const ttime_t stamp = get_ttime(device.lastRoundTime_);
        EXPECT_EQ(record.substr(40), std::string(stamp.begin(), stamp.end()));
        // What is sent is the record after stamping, not the cache as it was handed in.
        EXPECT_EQ(sink->named("SendSP")[0].args["data"].asString(),
                  zozhost::toHex(reinterpret_cast<const unsigned char*>(record.data()), 47));
    }
}

TEST_F(DeviceStateTest, TemplateHooksChangeNothing)
{
    TestDevice device;
    // The qualified names bypass virtual dispatch, so the template's own bodies run even where
    // TestDevice overrides them.
    device.UniDataDevice::RunCheckThreshold();
    device.UniDataDevice::GenJsonData();
    EXPECT_EQ(recordOf(device), std::string(47, '\0'));
    EXPECT_TRUE(device.jsonData_.isNull());
    EXPECT_TRUE(sink->events().empty());
}

TEST_F(DeviceStateTest, RecordOfAConfiguredDeviceStartsWithItsDataIdLittleEndian)
{
    Plugin plugin;
    auto device = plugin.create();
    hostInit(*device, 0x01020304u, "");
    ASSERT_TRUE(device->InitSetting(Json::Value(Json::objectValue)));
    device->RoundDone();
    const auto sent = sink->named("SendSP");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args["type"].asInt(), 5156);
    EXPECT_EQ(sent[0].args["length"].asUInt(), 47u);
    EXPECT_FALSE(sent[0].args["flag"].asBool());
    const std::string data = sent[0].args["data"].asString();
    // Two hex digits per byte: 0x01020304 goes out lowest byte first as 04 03 02 01.
    EXPECT_EQ(data.substr(0, 8), "04030201");
    // Digits 8 to 79 are bytes 4 to 39, zero as no value was read. The remaining 14 digits are the
    // time stamp, which differs from run to run and is left unchecked.
    EXPECT_EQ(data.substr(8, 72), std::string(72, '0'));
}

}  // namespace

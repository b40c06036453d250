// The site file a discovery writes, read back by the runner's own rules.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include "probe_site_writer.h"
#include "site_file.h"

namespace probe::test {
namespace {

// A parse failure is recorded without stopping the test: EXPECT_TRUE adds the reader's errors to
// the output and the value is returned anyway, so later checks may then fail as well.
Json::Value parsed(const std::string& text)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

// The two devices differ in how they are reached: the first has network 0 and no address bytes and
// must come out unrouted, while the second sits behind network 5 at address 0c.
const std::vector<bacnet::Discovered> kFound = {
    {bacnet::IAm{1001, 1476, 3, 999, 0, {}}, "192.0.2.10:47808"},
    {bacnet::IAm{2002, 480, 3, 7, 5, {0x0c}}, "192.0.2.1:47808"},
};

TEST(SiteFileText, OneDevicePerIAmThatTheRunnerTakesOnceTheIdsAreSet)
{
    const std::string text = siteFileText(kFound, 47808);
    // As written the runner refuses it: the data ids are the integrator's.
    try {
        // The next line runs only if parseSite returns, so a refusal that never comes fails the
        // test.
        parseSite(text, "site.json");
        ADD_FAILURE() << "a site without data ids was taken";
    } catch (const std::runtime_error& e) {
        // Checking the path in the message proves that the missing id caused the refusal, not some
        // other field.
        EXPECT_NE(std::string(e.what()).find("devices[0].dataId"), std::string::npos) << e.what();
    }
    Json::Value site = parsed(text);
    // Only the ids change; everything else reaches parseSite with the values siteFileText wrote.
    site["devices"][0]["dataId"] = 42;
    site["devices"][1]["dataId"] = 43;
    const std::vector<SiteEntry> entries =
        parseSite(Json::writeString(Json::StreamWriterBuilder(), site), "site.json");
    // This has to be an ASSERT, because the lines below index both entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].peer, "192.0.2.10:47808");
    EXPECT_FALSE(entries[0].transport.route.routed());
    EXPECT_EQ(entries[1].peer, "192.0.2.1:47808");
    EXPECT_EQ(bacnet::describeRoute(entries[1].transport.route), "network 5, address 0c");
    EXPECT_EQ(entries[1].transport.localPort, 47808);
    EXPECT_EQ(entries[0].config["appSetting"]["b_mode"].asString(), "1");
    EXPECT_FALSE(site["devices"][0]["bacnet"].isNull());
    // With port 0 the member must be absent altogether; isMember would still find one written as
    // null.
    EXPECT_FALSE(parsed(siteFileText(kFound, 0))["devices"][0].isMember("bacnet"));
}

TEST(SiteFileText, StandardErrorSaysWhatToSet)
{
    EXPECT_EQ(siteFileWritten("new.json", kFound),
              "wrote new.json with 2 devices: devices[0] is device 1001, devices[1] is device "
              "2002; set each \"dataId\" (null now) to the host's data id of the device: "
              "duzoriz-host refuses the file until then");
}

}  // namespace
}  // namespace probe::test

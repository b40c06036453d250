// The plug-in as the host sees it: loaded with dlopen, providers from
// get_providers, devices from create().

#include <cstring>
#include <thread>
#include <typeinfo>

#include "support/host_fixture.h"
#include "support/plugin.h"

namespace {

class PluginTest : public HostFixture {
protected:
    // A member of the fixture, so it is built after the HostFixture base and outlives the
    // providers and devices a test holds in local variables, whose destructors therefore run
    // before the plug-in object goes.
    Plugin plugin;
};

TEST_F(PluginTest, GetProvidersGivesOneFreshDuzorizProviderPerCall)
{
    auto first = plugin.providers();
    auto second = plugin.providers();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_NE(first[0], nullptr);
    // The name is in the mangled form of the Itanium C++ ABI: the length 15, then the 15
    // characters of the class name.
    EXPECT_STREQ(typeid(*first[0]).name(), "15duzorizProvider");
    EXPECT_NE(first[0].get(), second[0].get());
    // A count of 1 shows that the plug-in keeps no shared pointer of its own to the provider.
    EXPECT_EQ(first[0].use_count(), 1);

    first.clear();
    const auto* factory = dynamic_cast<const ZOZSocketDeviceProvider*>(second[0].get());
    ASSERT_NE(factory, nullptr);
    // create() returns a raw pointer that the caller owns.
    std::unique_ptr<ZOZSocketDevice> device(factory->create());
    EXPECT_EQ(device->DeviceType(), "duzoriz");
}

TEST_F(PluginTest, CreateGivesDistinctDevicesThatOutliveTheirProvider)
{
    std::unique_ptr<ZOZSocketDevice> a;
    std::unique_ptr<ZOZSocketDevice> b;
    {
        // The providers die at the closing brace, so the calls below run on devices whose factory
        // is already gone.
        auto providers = plugin.providers();
        const auto& factory = dynamic_cast<const ZOZSocketDeviceProvider&>(*providers[0]);
        a.reset(factory.create());
        b.reset(factory.create());
    }
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a.get(), b.get());

    hostInit(*a, 7);
    hostInit(*b, 8);
    EXPECT_EQ(a->DataId(), 7u);
    EXPECT_EQ(b->DataId(), 8u);
    // Only the first device finishes a round, so exactly one SendSP must arrive, carrying 7 and
    // not the second device's 8.
    a->RoundDone();
    const auto sent = sink->named("SendSP");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dataId, 7u);
}

TEST_F(PluginTest, FreshDeviceReportsItsModelAndDoesNotSample)
{
    auto device = plugin.create();
    EXPECT_EQ(device->DeviceType(), "duzoriz");
    EXPECT_TRUE(device->IsSupportDevice("duzoriz"));
    hostInit(*device, 42);
    // Without InitSetting there is no sampling thread: nothing is logged and
    // no request goes out. A fixed wait, since the test asserts that nothing
    // happens.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(client->requests().empty());
}

TEST_F(PluginTest, InterfaceDefaultsOfTheHost)
{
    auto device = plugin.create();
    unsigned char buffer[4] = {};
    EXPECT_EQ(device->process_data(0, buffer, 4), 0);
    // A negative index, a null buffer and a negative length must give the same 0 as a valid
    // buffer.
    EXPECT_EQ(device->process_data(-1, nullptr, -5), 0);
    EXPECT_EQ(device->RefreshStatus(), 0);
    EXPECT_FALSE(device->GetChildVDevice(1));
    EXPECT_TRUE(device->GetAllChildVDevices().empty());
    try {
        device->Get_Value(1, "x");
        FAIL() << "Get_Value must throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "数据未就绪");
    }
}

}  // namespace

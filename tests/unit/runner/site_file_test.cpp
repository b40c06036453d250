// The site file's network members: peers refused with their reason, the
// route of a device behind a router, each bad member named by its path.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "bacnet/route.h"
#include "member_check.h"
#include "site_file.h"

namespace {

std::string siteWith(const std::string& members)
{
    // The first device is sound and the members go into the second, so a mistake must be reported
    // under devices[1]; a path with a fixed index 0 would show. No peer is added, so a case that
    // needs one brings its own.
    return R"({"devices": [{"dataId": 1, "peer": "127.0.0.1:47808"}, {"dataId": 2, )" + members +
           "}]}";
}

struct BadSite {
    const char* name;
    const char* members;  // of the second device
    // The full text of the exception, with file name and path in front. Each case holds one
    // mistake, so it is one line.
    const char* message;
};

// Shows the case's name in GoogleTest's output in place of the struct's bytes.
void PrintTo(const BadSite& c, std::ostream* out)
{
    *out << c.name;
}

class SiteFileBad : public testing::TestWithParam<BadSite> {};

TEST_P(SiteFileBad, NamesTheMemberAndTheReason)
{
    try {
        parseSite(siteWith(GetParam().members), "site.json");
        // FAIL returns from the test and throws nothing, so the handler below does not catch it.
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// Ranges are tried just outside their ends: 0 and 65535 for a dnet of 1 to 65534, 0 and 65536 for
// a localPort of 1 to 65535, and no octets or seven (14 hex digits) for a dadr of one to six.
// Types count too: "5" and "47808" as texts are refused although their digits are in range. A
// route needs dnet, dadr and peer together. If dnet or dadr is absent, the path names the absent
// one; if the peer is absent, it names dnet.
const BadSite kBadSites[] = {
    {"ipv6_peer", R"("peer": "[::1]:47808")",
     "site.json: devices[1].peer: BACnet/IPv6 peers are not supported; give the controller's IPv4 "
     "address"},
    {"any_address", R"("peer": "0.0.0.0:47808")",
     "site.json: devices[1].peer: 0.0.0.0 is no controller's address (it stands for every local "
     "address); give the controller's IPv4 address"},
    {"broadcast_address", R"("peer": "255.255.255.255:47808")",
     "site.json: devices[1].peer: 255.255.255.255 is the broadcast address; give the controller's "
     "own address"},
    {"route_in_the_peer", R"("peer": "127.0.0.1:47808:5:0c")",
     "site.json: devices[1].peer: the peer is the router's ADDRESS:PORT only; give the network and "
     "address of a device behind it apart (dnet, dadr)"},
    {"dnet_zero", R"("peer": "127.0.0.1", "dnet": 0, "dadr": "0c")",
     "site.json: devices[1].dnet: must be a network number from 1 to 65534"},
    {"dnet_global_broadcast", R"("peer": "127.0.0.1", "dnet": 65535, "dadr": "0c")",
     "site.json: devices[1].dnet: must be a network number from 1 to 65534"},
    {"dnet_text", R"("peer": "127.0.0.1", "dnet": "5", "dadr": "0c")",
     "site.json: devices[1].dnet: must be a network number from 1 to 65534"},
    {"dnet_negative", R"("peer": "127.0.0.1", "dnet": -5, "dadr": "0c")",
     "site.json: devices[1].dnet: must be a network number from 1 to 65534"},
    {"dadr_number", R"("peer": "127.0.0.1", "dnet": 5, "dadr": 12)",
     "site.json: devices[1].dadr: must be the device's address on its network: 1 to 6 octets as "
     "hex digits, as in \"0c\""},
    {"dadr_empty", R"("peer": "127.0.0.1", "dnet": 5, "dadr": "")",
     "site.json: devices[1].dadr: must be the device's address on its network: 1 to 6 octets as "
     "hex digits, as in \"0c\""},
    {"dadr_seven_octets", R"("peer": "127.0.0.1", "dnet": 5, "dadr": "01020304050607")",
     "site.json: devices[1].dadr: must be the device's address on its network: 1 to 6 octets as "
     "hex digits, as in \"0c\""},
    {"dnet_alone", R"("peer": "127.0.0.1", "dnet": 5)",
     "site.json: devices[1].dadr: is missing: a \"dnet\" needs the device's address beside it"},
    {"dadr_alone", R"("peer": "127.0.0.1", "dadr": "0c")",
     "site.json: devices[1].dnet: is missing: a \"dadr\" needs the network number beside it"},
    {"route_without_peer", R"("dnet": 5, "dadr": "0c")",
     "site.json: devices[1].dnet: needs a \"peer\": the address of the router"},
    {"local_port_zero", R"("peer": "127.0.0.1", "bacnet": {"localPort": 0})",
     "site.json: devices[1].bacnet.localPort: must be a whole number from 1 to 65535"},
    {"local_port_too_large", R"("peer": "127.0.0.1", "bacnet": {"localPort": 65536})",
     "site.json: devices[1].bacnet.localPort: must be a whole number from 1 to 65535"},
    {"local_port_text", R"("peer": "127.0.0.1", "bacnet": {"localPort": "47808"})",
     "site.json: devices[1].bacnet.localPort: must be a whole number from 1 to 65535"},
    {"misspelt_local_port", R"("peer": "127.0.0.1", "bacnet": {"localport": 47808})",
     "site.json: devices[1].bacnet.localport: unknown member (did you mean \"localPort\"?)"},
    {"misspelt_dnet", R"("peer": "127.0.0.1", "dnett": 5)",
     "site.json: devices[1].dnett: unknown member (did you mean \"dnet\"?)"},
};
// The name goes into the test's name, so a new case needs a unique one without spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Networks, SiteFileBad, testing::ValuesIn(kBadSites),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SiteFile, ReadsTheRouteBesideThePeer)
{
    // The address is given as "0C" and expected back as "0c": the case of the hex digits does not
    // matter on input and is lower in the description.
    const std::vector<SiteEntry> devices =
        parseSite(siteWith(R"("peer": "127.0.0.1:47809", "dnet": 5, "dadr": "0C")"), "site.json");
    // Stops the test on a wrong count, since the lines below index both devices.
    ASSERT_EQ(devices.size(), 2u);
    // A device without dnet and dadr has no route, even when its neighbour in the file has one.
    EXPECT_FALSE(devices[0].transport.route.routed());
    EXPECT_EQ(bacnet::describeRoute(devices[1].transport.route), "network 5, address 0c");
    // The plug-in is given the router's address, as before.
    EXPECT_EQ(devices[1].hostSettings["peer"].asString(), "127.0.0.1:47809");
    // The route is kept in the transport settings and is not passed on to the plug-in.
    EXPECT_FALSE(devices[1].hostSettings.isMember("dnet"));
}

TEST(SiteFile, ReadsTheLocalPort)
{
    const std::vector<SiteEntry> devices =
        parseSite(siteWith(R"("peer": "127.0.0.1", "bacnet": {"localPort": 47808})"), "site.json");
    // 0 stands for no port given. It cannot be mistaken for a port from the file, because a
    // localPort of 0 is refused there.
    EXPECT_EQ(devices[0].transport.localPort, 0);
    EXPECT_EQ(devices[1].transport.localPort, 47808);
}

std::vector<std::string> problemsOf(const std::string& text)
{
    try {
        parseSite(text, "site.json");
    } catch (const SiteFileError& e) {
        // The list is copied into the result before the exception that owns it is gone.
        return e.problems();
    }
    // An accepted text gives an empty list, so callers compare it or check its size before they
    // index it.
    return {};
}

// Every mistake of the file in one reading, in the file's order: members,
// types and ranges of every device; none stops the reading of the rest.
TEST(SiteFile, ListsEveryMistakeAtOnce)
{
    // Device 0 has three mistakes, yet its data id 7 is still remembered, which is why device 3 is
    // refused as a duplicate. Device 2 is the bare number 42: it gets one line and does not stop
    // the reading of device 3.
    const std::vector<std::string> expected = {
        "site.json: devices[0].peeer: unknown member (did you mean \"peer\"?)",
        "site.json: devices[0].bacnet.timeout: unknown member (did you mean \"timeoutMs\"?)",
        "site.json: devices[0].bacnet.retries: must be a whole number from 0 to 100",
        "site.json: devices[1].dataId: must be a whole number from 0 to 4294967295",
        "site.json: devices[1].peer: missing host",
        "site.json: devices[1].cache: must be the record's bytes as hex digits",
        "site.json: devices[2]: must be an object",
        "site.json: devices[3].dataId: the data id 7 is used by an earlier device",
    };
    EXPECT_EQ(problemsOf(R"({"devices": [
        {"dataId": 7, "peeer": "127.0.0.1", "bacnet": {"timeout": 5, "retries": -1}},
        {"dataId": "8", "peer": ":47808", "cache": "xyz"},
        42,
        {"dataId": 7}]})"),
              expected);
    try {
        parseSite(R"({"devices": [{"dataId": 1, "peer": 5, "colour": 1}]})", "site.json");
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        // what() joins the problems with line breaks and has none at the end. The unknown "colour"
        // comes before the bad peer although it stands after it in the text: here a device's
        // unknown members are named before its known ones are checked.
        EXPECT_EQ(std::string(e.what()),
                  "site.json: devices[0].colour: unknown member (known: dataId, peer, dnet, dadr, "
                  "bacnet, config, aoSettings, cache)\n"
                  "site.json: devices[0].peer: must be a text \"ADDRESS:PORT\"");
    }
}

// A name or number of megabytes is shown cut, with its size.
TEST(SiteFile, CutsLongTokensInItsMessages)
{
    // 100 bytes short of 4 MiB, which leaves room for the JSON around the token: the whole text
    // stays below 4194304 bytes.
    const std::string name(4 * 1024 * 1024 - 100, 'p');
    const std::string number(4 * 1024 * 1024 - 100, '9');
    const std::vector<std::string> named =
        problemsOf(R"({"devices": [{"dataId": 1, ")" + name + R"(": 1}]})");
    ASSERT_EQ(named.size(), 1u);
    // The first kShownBytes characters, then the full size, 4194204 bytes, so the reader can tell
    // that the name was cut.
    EXPECT_EQ(named[0], "site.json: devices[0]." + std::string(kShownBytes, 'p') + "... (" +
                            std::to_string(name.size()) +
                            " bytes): unknown member (known: dataId, peer, dnet, dadr, bacnet, "
                            "config, aoSettings, cache)");
    // An exponent of millions of nines fits no number type, so the reading fails on the token
    // itself.
    const std::vector<std::string> numbered =
        problemsOf(R"({"devices": [{"dataId": 1e)" + number + "}]}");
    ASSERT_EQ(numbered.size(), 1u);
    // Bounds the whole message, so the long token cannot slip in uncut at another place in it.
    EXPECT_LT(numbered[0].size(), 200u) << numbered[0].substr(0, 300);
    // The token begins with "1e", which uses two of the shown bytes and adds two to the size:
    // 4194206. Only this part is looked for, which leaves the wording around it free.
    EXPECT_NE(numbered[0].find("'1e" + std::string(kShownBytes - 2, '9') + "...' (" +
                               std::to_string(number.size() + 2) + " bytes)"),
              std::string::npos)
        << numbered[0].substr(0, 300);
}

}  // namespace

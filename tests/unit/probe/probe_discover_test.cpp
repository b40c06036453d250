// The discovery table's word on I-Ams broadcast to the BACnet port.
#include <gtest/gtest.h>

#include <string>

#include "probe_discover.h"

namespace probe::test {
namespace {

TEST(DiscoveryTable, SaysWhereToListenWhenTheBacnetPortWasNotBound)
{
    // No device is added and the bound flag keeps its default, which selects the "not heard here"
    // wording.
    Discovery discovery;
    discovery.target = "192.0.2.10:47809";
    discovery.timeoutMs = 500;
    discovery.listening.port = 47809;
    discovery.listening.whyNot =
        "local UDP port 47809 is in use by another program: Address already in use";
    const std::string table = renderDiscoveryTable(discovery);
    // One contiguous search text fixes the order of the lines as well as their words, with whyNot
    // quoted inside the parentheses.
    EXPECT_NE(
        table.find("no device answered within 500 ms (exit 1)\n  a device that sends its I-Am as a "
                   "broadcast to port 47809 is not heard here (local UDP port 47809 is in "
                   "use by another program: Address already in use); with --local-port "
                   "47809 the probe listens there\n"),
        std::string::npos)
        << table;
    // Only the flag changes; whyNot still holds its text, so the flag alone must be enough to
    // bring up the "listened for too" line.
    discovery.listening.bound = true;
    EXPECT_NE(renderDiscoveryTable(discovery).find(
                  "  I-Ams sent as a broadcast to port 47809 were listened for too\n"),
              std::string::npos);
}

}  // namespace
}  // namespace probe::test

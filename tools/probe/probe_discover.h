#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "bacnet/discovery.h"

// duzoriz-probe --discover: the devices that answered a Who-Is, as a table
// and as JSON. Exit code 0 when at least one answered, 1 when none did.
namespace probe {

struct Discovery {
    std::string target;  // the address the Who-Is went to; empty: broadcast
    int timeoutMs = 0;
    std::vector<bacnet::Discovered> devices;
    // Where I-Ams broadcast to the BACnet port were listened for.
    bacnet::Listening listening;
};

int discoveryExitCode(const Discovery& discovery);
// "192.0.2.255:47808", or "the local broadcast address, port 47808".
std::string targetText(const Discovery& discovery);
// "2 devices answered within 300 ms (exit 0)", "no device answered within
// 300 ms (exit 1)": the summary of the table and of the page.
std::string discoverySummary(const Discovery& discovery);
// The table's headings, and one device's cells.
std::vector<std::string> discoveryHeadings();
std::vector<std::string> discoveredCells(const bacnet::Discovered& device);
std::string renderDiscoveryTable(const Discovery& discovery);
Json::Value renderDiscoveryJson(const Discovery& discovery);

}  // namespace probe

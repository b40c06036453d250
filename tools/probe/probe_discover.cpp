/*
 * Turns a finished Discovery into a text table or a JSON value and sends nothing itself. The table
 * is built from the headings, the cells of each device and the summary sentence, which are
 * separate functions so that the HTML page can show the same words. The JSON reads the fields
 * directly instead, so numbers stay numbers and absent ones become null. The exit code depends
 * only on whether the device list is empty, and both outputs carry it.
 */
#include "probe_discover.h"

#include <algorithm>
#include <sstream>

#include "bacnet/hex.h"
#include "bacnet/names.h"

namespace probe {

std::string targetText(const Discovery& discovery)
{
    return discovery.target.empty()
               ? "the local broadcast address, port " + std::to_string(bacnet::kDefaultPort)
               : discovery.target;
}

namespace {

// Needs at least one row, since the first one sets the number of columns, and no later row may be
// longer than it. The caller puts the headings first, which meets both.
void writeRows(std::ostream& out, const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    for (const auto& row : rows) {
        std::string line = " ";
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += " " + row[i];
            if (i + 1 < row.size()) {
                // Pads to the widest cell plus one, and the blank before the next cell makes the
                // gap two. In a column 7 wide, "12" gets 7 - 2 + 1 = 6 blanks. The last column
                // gets none, so lines have no trailing blanks.
                line += std::string(widths[i] - row[i].size() + 1, ' ');
            }
        }
        out << line << "\n";
    }
}

// Whether an I-Am a device broadcasts to its BACnet port was heard, and
// where to listen for one when it was not.
std::string broadcastHint(const bacnet::Listening& listening)
{
    const std::string port = std::to_string(listening.port);
    if (listening.bound) {
        return "  I-Ams sent as a broadcast to port " + port + " were listened for too\n";
    }
    return "  a device that sends its I-Am as a broadcast to port " + port +
           " is not heard here (" + listening.whyNot + "); with --local-port " + port +
           " the probe listens there\n";
}

}  // namespace

std::vector<std::string> discoveryHeadings()
{
    return {"device", "address", "SNET", "SADR", "vendor id", "max APDU", "segmentation"};
}

std::vector<std::string> discoveredCells(const bacnet::Discovered& device)
{
    const bacnet::IAm& iAm = device.iAm;
    // An empty source address means that the I-Am named no remote network, so the network number
    // is shown as a dash too, whatever it holds.
    const bool routed = !iAm.sourceAddress.empty();
    return {std::to_string(iAm.deviceInstance),
            device.from,
            routed ? std::to_string(iAm.sourceNetwork) : "-",
            routed ? bacnet::toHex(iAm.sourceAddress.data(), iAm.sourceAddress.size()) : "-",
            std::to_string(iAm.vendorId),
            std::to_string(iAm.maxApduLength),
            bacnet::segmentationName(iAm.segmentation)};
}

int discoveryExitCode(const Discovery& discovery)
{
    return discovery.devices.empty() ? 1 : 0;
}

std::string discoverySummary(const Discovery& discovery)
{
    const std::size_t count = discovery.devices.size();
    return (count == 0
                ? std::string("no device answered")
                : std::to_string(count) + (count == 1 ? " device" : " devices") + " answered") +
           " within " + std::to_string(discovery.timeoutMs) + " ms (exit " +
           std::to_string(discoveryExitCode(discovery)) + ")";
}

std::string renderDiscoveryTable(const Discovery& discovery)
{
    std::ostringstream out;
    out << "Who-Is to " << targetText(discovery) << ", " << discovery.timeoutMs
        << " ms for the I-Ams\n";
    // Without devices the headings are left out as well, and the hint about broadcasts follows the
    // summary.
    if (!discovery.devices.empty()) {
        std::vector<std::vector<std::string>> rows = {discoveryHeadings()};
        for (const bacnet::Discovered& device : discovery.devices) {
            rows.push_back(discoveredCells(device));
        }
        out << "\n";
        writeRows(out, rows);
    }
    out << "\n" << discoverySummary(discovery) << "\n";
    if (discovery.devices.empty()) {
        out << broadcastHint(discovery.listening);
    }
    return out.str();
}

Json::Value renderDiscoveryJson(const Discovery& discovery)
{
    Json::Value json(Json::objectValue);
    // Null stands for the broadcast, so a reader of the JSON need not treat an empty string as a
    // special case.
    json["target"] =
        discovery.target.empty() ? Json::Value(Json::nullValue) : Json::Value(discovery.target);
    json["timeoutMs"] = discovery.timeoutMs;
    json["devices"] = Json::Value(Json::arrayValue);
    for (const bacnet::Discovered& device : discovery.devices) {
        const bacnet::IAm& iAm = device.iAm;
        Json::Value entry(Json::objectValue);
        entry["deviceInstance"] = iAm.deviceInstance;
        entry["address"] = device.from;
        const bool routed = !iAm.sourceAddress.empty();
        entry["snet"] = routed ? Json::Value(iAm.sourceNetwork) : Json::Value(Json::nullValue);
        entry["sadr"] =
            routed ? Json::Value(bacnet::toHex(iAm.sourceAddress.data(), iAm.sourceAddress.size()))
                   : Json::Value(Json::nullValue);
        entry["vendorId"] = iAm.vendorId;
        entry["maxApduLength"] = iAm.maxApduLength;
        entry["segmentation"] = bacnet::segmentationName(iAm.segmentation);
        json["devices"].append(entry);
    }
    json["exitCode"] = discoveryExitCode(discovery);
    return json;
}

}  // namespace probe

/*
 * Builds the JSON text of a site file from the discovered devices, and the sentence that reports
 * it. Both walk `devices` in the same order, so "devices[1]" in the sentence is the second entry
 * of the file's array. Neither does any I/O.
 */
#include "probe_site_writer.h"

#include <json/value.h>
#include <json/writer.h>

#include "bacnet/hex.h"

namespace probe {

std::string siteFileText(const std::vector<bacnet::Discovered>& devices, std::uint16_t localPort)
{
    Json::Value site(Json::objectValue);
    // Set before the loop, so that no devices give an empty array and not a missing key.
    site["devices"] = Json::Value(Json::arrayValue);
    for (const bacnet::Discovered& found : devices) {
        Json::Value device(Json::objectValue);
        device["dataId"] = Json::Value();
        device["peer"] = found.from;
        // Mode 1, the driver's default, said aloud so that the integrator
        // sees where the mode goes.
        device["config"]["appSetting"]["b_mode"] = "1";
        if (!found.iAm.sourceAddress.empty()) {
            device["dnet"] = found.iAm.sourceNetwork;
            device["dadr"] =
                bacnet::toHex(found.iAm.sourceAddress.data(), found.iAm.sourceAddress.size());
        }
        // Port 0 stands for no chosen port, and the key is then left out.
        if (localPort != 0) {
            device["bacnet"]["localPort"] = localPort;
        }
        site["devices"].append(device);
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return Json::writeString(builder, site) + "\n";
}

std::string siteFileWritten(const std::string& path, const std::vector<bacnet::Discovered>& devices)
{
    std::string text = "wrote " + path + " with " + std::to_string(devices.size()) +
                       (devices.size() == 1 ? " device" : " devices") + ":";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Two devices give " devices[0] is device 1001, devices[1] is device 1002".
        text += (i == 0 ? " " : ", ") + std::string("devices[") + std::to_string(i) +
                "] is device " + std::to_string(devices[i].iAm.deviceInstance);
    }
    return text + "; set each \"dataId\" (null now) to the host's data id of the device: "
                  "duzoriz-host refuses the file until then";
}

}  // namespace probe

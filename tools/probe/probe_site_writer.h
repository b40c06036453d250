#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bacnet/discovery.h"

// duzoriz-probe --discover --write-site: a site file for the runner with one
// device per I-Am.
namespace probe {

// {"devices": [{"dataId": null, "peer", "dnet" and "dadr" for a device
// behind a router, "bacnet": {"localPort"} when discovery sent from one,
// "config": {"appSetting": {"b_mode": "1"}}}]}.
// The data ids are the host's, which no I-Am tells: they stay null, which
// the runner refuses until the integrator sets them.
std::string siteFileText(const std::vector<bacnet::Discovered>& devices, std::uint16_t localPort);

// What standard error says of the file written: where it is, how many
// devices, and that the data ids are to be set.
std::string siteFileWritten(const std::string& path,
                            const std::vector<bacnet::Discovered>& devices);

}  // namespace probe

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bacnet/exchange.h"
#include "probe_report.h"

namespace probe {

struct Watch {
    int seconds = 0;  // 0: each present-value read once
    int everySeconds = 1;
};

// Told, before each step, what the probe reads next ("analog-input 22226").
using Progress = std::function<void(const std::string& step)>;

// Fills a Report by asking the peer behind `exchange`, reading only:
//   1. a directed Who-Is (for `device` alone when given), sent once and
//      waited for one time-out, taking the first I-Am: a device that
//      broadcasts its I-Am sends none here, and the Device object says the
//      same;
//   2. the Device object's object-name, vendor-name and model-name, of the
//      I-Am's instance, else `device`, else the wildcard instance, whose
//      reply names the device's own instance, read from then on; without an
//      I-Am also its max-apdu-length-accepted, segmentation-supported and
//      vendor-identifier;
//   3. for each of the nine analog inputs its present-value, then (unless
//      the object is missing or its present-value timed out) object-name,
//      units, status-flags, out-of-service, event-state and reliability;
//   4. when an input is missing, the Device object's object-list;
//   5. with a watch, each present-value again every `watch.everySeconds`
//      until `watch.seconds` have passed (the last read at that time).
// It stops early, with Report::stopped, when the peer is unreachable, the
// socket fails, or a request times out before the peer has answered
// anything at all. `peer` is only shown. `progress` hears what is read next.
Report gatherReport(
    bacnet::Exchange& exchange, const std::string& peer, std::optional<std::uint32_t> device,
    const Watch& watch = {}, const Progress& progress = [](const std::string&) {});

}  // namespace probe

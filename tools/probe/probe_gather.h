#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// gatherReport in its two parts, on one exchange and one sequence of invoke
// ids: readOnce reads steps 1 to 4, readAgain one round of the watch. A site
// reads its controllers a few at a time, then watches them all on one
// timeline.
class ControllerReader {
public:
    ControllerReader(bacnet::Exchange& exchange, const std::string& peer);
    ~ControllerReader();
    ControllerReader(const ControllerReader&) = delete;
    ControllerReader& operator=(const ControllerReader&) = delete;

    Report readOnce(std::optional<std::uint32_t> device, const Progress& progress);
    // Each present-value that was a REAL again, as the watch's sample at
    // `seconds`, unless the probe stopped.
    void readAgain(Report& report, double seconds, const Progress& progress);

private:
    struct State;
    std::string peer_;
    std::unique_ptr<State> state_;
};

// One controller of a watch, and how its steps are told.
struct Watched {
    ControllerReader* reader;
    Report* report;
    Progress progress;
};

// The watch of `controllers` on one timeline: a round of readAgain every
// `watch.everySeconds` until `watch.seconds` have passed, each round reading
// `jobs` controllers at a time. `progress` hears the seconds left.
void watchControllers(const std::vector<Watched>& controllers, const Watch& watch, int jobs,
                      const Progress& progress);

}  // namespace probe

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "probe_report.h"

// Whether a controller can serve the driver, from what the probe read of it.
namespace probe {

enum class Mark {
    Missing,       // present-value answered Error class object: no such object
    Unreadable,    // present-value not read for another reason
    NotReal,       // present-value read, but not one REAL
    OutOfService,  // out-of-service TRUE, or the status flag
    Fault,         // status-flags fault bit
    Unchecked,     // status-flags or out-of-service not readable as such
    // Warnings: the input serves the driver, but its value may mislead.
    Overridden,  // status-flags overridden
    EventState,  // event-state other than normal
    Unchanged,   // the same present-value after the watch
    Slow,        // a present-value reply took more than half the read's time-out
};

// Whether the mark leaves the input serving the driver.
bool isWarning(Mark mark);

// "MISSING", "UNREADABLE", "NOT REAL", "OUT OF SERVICE", "FAULT", "UNCHECKED",
// "OVERRIDDEN", "EVENT-STATE", "UNCHANGED", "SLOW"
std::string markText(Mark mark);
// "missing", "unreadable", "not-real", "out-of-service", "fault", "unchecked",
// "overridden", "event-state", "unchanged", "slow"
std::string markKey(Mark mark);

struct InputVerdict {
    std::vector<Mark> marks;     // none: the input serves the driver
    std::vector<Mark> warnings;  // it does, but see these
    // A missing input: the analog-input instances of the object-list next
    // to it, below and above.
    std::vector<std::uint32_t> nearest;
};

// The analog-input instances of an object-list reading, in ascending order.
std::vector<std::uint32_t> analogInputsOf(const Reading& objectList);
// The nearest of `instances` (ascending) below and above `instance`.
std::vector<std::uint32_t> nearestTo(const std::vector<std::uint32_t>& instances,
                                     std::uint32_t instance);

// Exit-code rules:
//   0  every one of the nine inputs answers its present-value with a REAL,
//      its status-flags (a BitString) and out-of-service (a Boolean) are
//      readable, it is not out of service (property or flag) and its fault
//      flag is clear;
//   1  otherwise, and when the probe stopped early (no answer at all, an
//      unreachable peer). A reliability other than no-fault-detected is a
//      fault as the flag is.
// Warnings leave the exit code 0: an overridden input, an event-state other
// than normal, a present-value the watch found unchanged or could not read
// again.
// object-name, units, the Device object's names and the I-Am only inform:
// the driver does not need them, so they are notes, not problems.
struct Verdict {
    int exitCode = 1;
    std::vector<InputVerdict> inputs;   // one per report input
    std::vector<std::string> problems;  // what makes the exit code 1
    std::vector<std::string> warnings;  // what an integrator should look at
    std::vector<std::string> notes;     // worth knowing, not failing
};

Verdict judge(const Report& report);

// The verdict's three lists under their names, "problems", "warnings" and
// "notes", in that order: the one order every rendering shows them in.
struct VerdictList {
    const char* name;
    const std::vector<std::string>* lines;
};
std::array<VerdictList, 3> listsOf(const Verdict& verdict);

// Why a status-flags reading does not give the four flags; empty when it does.
std::string flagsProblem(const Reading& reading);
// An Error property/unknown-property: the object lacks the property.
bool isUnknownProperty(const Reading& reading);
// Whether any present-value the watch read differs from the first; empty
// without a watch or when one of them is no REAL.
std::optional<bool> changedOverWatch(const InputReport& input);
// The reliability's name, when it is one Enumerated.
std::optional<std::string> reliabilityText(const InputReport& input);
// The reliability's name, when it is one other than no-fault-detected.
std::optional<std::string> faultReliability(const InputReport& input);

}  // namespace probe

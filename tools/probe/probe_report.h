#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "bacnet/app_value.h"
#include "bacnet/constants.h"
#include "bacnet/who_is.h"
#include "duzoriz/record.h"

// What duzoriz-probe learnt of a controller, whether the controller can serve
// the driver, and the two ways of showing it. No I/O here: probe_gather.h
// fills a Report over the network, duzoriz_probe.cpp prints it.
namespace probe {

// Instances of the nine analog inputs the driver polls.
constexpr std::array<std::uint32_t, 9> kInputInstances = kDuzorizInstances;

// The outcome of reading one property.
struct Reading {
    enum class Status {
        NotRead,      // skipped (see `reason`)
        Values,       // read: `values`
        Error,        // Error PDU: errorClass, errorCode
        Reject,       // Reject PDU
        Abort,        // Abort PDU
        Undecodable,  // a reply whose value did not decode
        TimedOut,     // no reply on any attempt
        Failed,       // unreachable peer or socket failure
    };
    Status status = Status::NotRead;
    std::vector<bacnet::AppValue> values;
    std::uint32_t errorClass = 0;
    std::uint32_t errorCode = 0;
    std::string reason;  // unless Values: e.g. "Error property/unknown-property"
    // From the first request sent to the reply taken, resends included;
    // empty without a reply.
    std::optional<double> responseMs;
};

struct InputReport {
    std::uint32_t instance = 0;
    Reading presentValue;
    Reading objectName;
    Reading units;
    Reading statusFlags;
    Reading outOfService;
    Reading eventState;
    Reading reliability;
    // With a watch: present-value read again after Report::watchSeconds.
    Reading presentValueAgain;
};

struct Report {
    std::string peer;
    std::optional<bacnet::IAm> iAm;
    std::string iAmMissing;  // without an I-Am: why (the Who-Is outcome)
    // The Device object read: the I-Am's, the one asked for, or the wildcard.
    std::uint32_t deviceInstance = bacnet::kWildcardDevice;
    Reading deviceName;
    Reading vendorName;
    Reading modelName;
    // Without an I-Am, what it would have said, from the Device object:
    // max-apdu-length-accepted, segmentation-supported, vendor-identifier.
    Reading maxApdu;
    Reading segmentation;
    Reading vendorId;
    std::vector<InputReport> inputs;  // the nine, in the order of kInputInstances
    int watchSeconds = 0;             // 0: each present-value read once
    // When an input is missing: the Device object's object-list.
    Reading objectList;
    // Why the probe stopped before reading everything (the peer never
    // answered, or is unreachable); the inputs hold what it attempted.
    std::string stopped;
};

// The four status flags, in their bit order.
struct StatusFlags {
    bool inAlarm = false;
    bool fault = false;
    bool overridden = false;
    bool outOfService = false;
};

// One value of the expected type, or empty when the reading is anything else.
std::optional<std::string> textOf(const Reading& reading);
std::optional<std::uint32_t> enumeratedOf(const Reading& reading);
std::optional<StatusFlags> flagsOf(const Reading& reading);  // a BitString of 4 bits or more
std::optional<bool> booleanOf(const Reading& reading);
std::optional<float> realOf(const Reading& reading);
std::optional<std::uint32_t> unsignedOf(const Reading& reading);

// Why a reading is not one value of the expected type, as the rest of a
// sentence after the property's name: "unreadable: Error
// property/unknown-property", "is Unsigned, expected REAL", "is 2 values,
// expected one REAL"; empty when it is one value of that type.
std::string problemOf(const Reading& reading, bacnet::AppTag expected);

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
};

// Whether the mark leaves the input serving the driver.
bool isWarning(Mark mark);

// "MISSING", "UNREADABLE", "NOT REAL", "OUT OF SERVICE", "FAULT", "UNCHECKED",
// "OVERRIDDEN", "EVENT-STATE", "UNCHANGED"
std::string markText(Mark mark);
// "missing", "unreadable", "not-real", "out-of-service", "fault", "unchecked",
// "overridden", "event-state", "unchanged"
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

// A value as a person reads it: "21.5", "TRUE", "5", "degrees-celsius" (for
// units only through unitsText), "0100" for bits.
std::string readableValue(const bacnet::AppValue& value);
// "degrees-celsius", or the number when the table has no name for it.
std::string unitsText(std::uint32_t units);

// The report as text for a terminal, ending in the verdict line.
std::string renderTable(const Report& report, const Verdict& verdict);

// The same as one JSON document.
Json::Value renderJson(const Report& report, const Verdict& verdict);
std::string jsonText(const Json::Value& document);

}  // namespace probe

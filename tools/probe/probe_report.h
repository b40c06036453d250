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

// What duzoriz-probe learnt of a controller, and its values as they are read.
// No I/O here: probe_gather.h fills a Report over the network, probe_verdict.h
// judges it, probe_table.h and probe_json.h show it.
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

// One reading of a present-value during a watch.
struct Sample {
    double seconds = 0;  // since the input's first present-value was read
    Reading presentValue;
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
    // With a watch: present-value read again every Report::everySeconds
    // until Report::watchSeconds, in order; the last one is compared.
    std::vector<Sample> watched;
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
    int everySeconds = 0;             // with a watch: the interval of its reads
    int timeoutMs = 0;                // of each read; 0: not known, not judged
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

// A value as a person reads it: "21.5", "TRUE", "5", "degrees-celsius" (for
// units only through unitsText), "0100" for bits.
std::string readableValue(const bacnet::AppValue& value);
// "degrees-celsius", or the number when the table has no name for it.
std::string unitsText(std::uint32_t units);

// The Device object's properties read in place of an I-Am, with their
// label in the table and their key in JSON.
struct DeviceProperty {
    const char* label;
    const char* key;
    const Reading* reading;
    bacnet::AppTag tag;
};
std::vector<DeviceProperty> standInsForIAm(const Report& report);
// "1476", "no-segmentation", "999"; empty when the reading is not one such value.
std::optional<std::string> propertyText(const DeviceProperty& property);

// The last present-value the watch read, or null without one.
const Reading* lastWatched(const InputReport& input);

// The same REAL, bit for bit: a NaN that stays is unchanged too.
bool sameReal(float a, float b);

}  // namespace probe

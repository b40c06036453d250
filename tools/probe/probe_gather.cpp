/*
 * Reads a controller property by property over one Exchange and collects the results in a Report.
 * Gatherer sends each request and turns the reply, time-out or failure into a Reading; once it has
 * a stop reason, further reads return without sending. readOnce has to come before readAgain,
 * which goes back to the inputs that readOnce put in the report. watchControllers repeats
 * readAgain in rounds on one clock, with several controllers at a time, and gatherReport joins
 * both parts for a single controller.
 */
#include "probe_gather.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "bacnet/codec.h"
#include "bacnet/constants.h"
#include "bacnet/read_outcome.h"
#include "bacnet/read_property_reply.h"
#include "bacnet/who_is.h"
#include "bounded_work.h"

namespace probe {
namespace {

using bacnet::Exchange;

// Elements of an object-list read one by one at most: a few seconds on a
// site network.
constexpr std::uint32_t kMostObjectListElements = 2000;

// Holds the exchange by reference, so the exchange must outlive it. An empty stopped_ means that
// reading goes on; once set it is not cleared, so a stop in readOnce also holds for the watch.
class Gatherer {
public:
    Gatherer(Exchange& exchange, const std::string& peer) : exchange_(exchange), peer_(peer) {}

    bool stopped() const { return !stopped_.empty(); }
    const std::string& stopReason() const { return stopped_; }

    // One Who-Is, one time-out: the I-Am only informs, and the Device object
    // carries the same.
    std::optional<bacnet::IAm> whoIs(std::optional<std::uint32_t> device, std::string& missing)
    {
        // Filled by the callback below, possibly from the I-Am of another device that is then
        // turned down, so it is used only after an accepted answer.
        bacnet::IAm iAm;
        const Exchange::Outcome outcome = exchange_.run(
            bacnet::encodeWhoIs(device),
            [&](const std::uint8_t* data, std::size_t n) {
                return bacnet::decodeIAm(data, n, iAm) &&
                       (!device || iAm.deviceInstance == *device);
            },
            0);
        if (outcome.answered()) {
            return iAm;
        }
        missing = outcome.reason;
        // A silent Who-Is proves nothing: devices may answer it with a
        // broadcast, so only an unreachable peer or a broken socket stops here.
        if (outcome.failure.kind != bacnet::ReadOutcome::Kind::Timeout) {
            stop(outcome);
        }
        return std::nullopt;
    }

    // Reads one property; `object` is the object the reply named (for the
    // wildcard device, the device's own).
    Reading read(std::uint16_t objectType, std::uint32_t instance, std::uint32_t property,
                 bacnet::ObjectId* object = nullptr, std::uint32_t arrayIndex = bacnet::kArrayAll)
    {
        Reading reading;
        // Costs no invoke id and no time-out, so callers can issue a run of reads without checking
        // for a stop between them.
        if (stopped()) {
            reading.reason = "not read: the probe stopped";
            return reading;
        }
        // Each read claims its own invoke id, and the decoders get the whole request to judge
        // whether a datagram belongs to it.
        const bacnet::ReadPropertyRequest request{exchange_.transport().claimInvokeId(), objectType,
                                                  instance, property, arrayIndex};
        // The driver's read: a reply the driver would not take is not taken
        // here either, so that the verdict on it is the driver's.
        const bool driversRead = objectType == bacnet::kAnalogInputType &&
                                 property == bacnet::kPropertyPresentValue &&
                                 arrayIndex == bacnet::kArrayAll;
        bacnet::ReadPropertyReply reply;
        bacnet::UndecodableCount unusable;
        const auto started = std::chrono::steady_clock::now();
        const Exchange::Outcome outcome = exchange_.run(
            bacnet::encodeReadProperty(request), [&](const std::uint8_t* data, std::size_t n) {
                bacnet::DatagramFault fault;
                if (driversRead) {
                    const bacnet::Reply driver = bacnet::decodeReply(data, n, request);
                    fault = driver.fault;
                    // Clears what an earlier datagram left behind. When the driver finds this one
                    // not for us, the second decoder is not asked and the default reply decides
                    // the result of the callback.
                    reply = {};
                    if (driver.kind != bacnet::ReplyKind::NotForUs) {
                        reply = bacnet::decodeReadPropertyReply(data, n, request);
                    }
                } else {
                    reply = bacnet::decodeReadPropertyReply(data, n, request);
                    fault = reply.datagramFault;
                }
                // Counts over the whole wait, because several unusable datagrams may come before
                // the time-out. The count is used only there, to say more than that nothing came.
                unusable.add(fault);
                return reply.kind != bacnet::ReplyKind::NotForUs;
            });
        if (outcome.answered()) {
            // Written only on an answer: after a time-out or a failure the caller's own value
            // stays, which readDevice relies on.
            if (object != nullptr) {
                *object = reply.object;
            }
            reading = fromReply(reply, request.invokeId);
            // Set after fromReply, which builds a new Reading. The clock started before run, so
            // everything run did until the answer counts.
            reading.responseMs = std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - started)
                                     .count();
            return reading;
        }
        if (outcome.failure.kind == bacnet::ReadOutcome::Kind::Timeout) {
            reading.status = Reading::Status::TimedOut;
            bacnet::ReadOutcome timeout = outcome.failure;
            unusable.addTo(timeout);
            reading.reason = bacnet::describe(timeout);
            // A time-out ends the probe only while the peer has not been heard at all. Once it
            // has, one silent property costs its own wait and the next reads still go out.
            if (!exchange_.heardFromPeer()) {
                stop(reading.reason);
            }
            return reading;
        }
        reading.status = Reading::Status::Failed;
        reading.reason = outcome.reason;
        stop(outcome);
        return reading;
    }

private:
    // Gives every kind of reply a status and a description; values and error codes are copied only
    // for the kinds that carry them.
    Reading fromReply(const bacnet::ReadPropertyReply& reply, std::uint8_t invokeId)
    {
        Reading reading;
        reading.reason = bacnet::describe(reply);
        switch (reply.kind) {
        case bacnet::ReplyKind::Values:
            reading.status = Reading::Status::Values;
            reading.values = reply.values;
            break;
        case bacnet::ReplyKind::Error:
            reading.status = Reading::Status::Error;
            reading.errorClass = reply.errorClass;
            reading.errorCode = reply.errorCode;
            break;
        case bacnet::ReplyKind::Reject:
            reading.status = Reading::Status::Reject;
            break;
        case bacnet::ReplyKind::Abort:
            reading.status = Reading::Status::Abort;
            break;
        case bacnet::ReplyKind::Segmented:
            // The refusal names the transaction by its invoke id. The status Undecodable then lets
            // readObjectList go on to single elements.
            exchange_.refuseSegmented(invokeId);
            reading.status = Reading::Status::Undecodable;
            break;
        case bacnet::ReplyKind::Undecodable:
        // The callback in read turns NotForUs away, so its label here only completes the switch.
        case bacnet::ReplyKind::NotForUs:
            reading.status = Reading::Status::Undecodable;
            break;
        }
        return reading;
    }

    void stop(const std::string& reason)
    {
        // The first reason stays, since later failures may merely follow from it.
        if (stopped_.empty()) {
            stopped_ = "no answer from " + peer_ + ": " + reason;
        }
    }

    // A router that cannot reach the network answered: its words say why.
    void stop(const Exchange::Outcome& outcome)
    {
        if (outcome.failure.kind == bacnet::ReadOutcome::Kind::Router) {
            stopped_ = stopped_.empty() ? outcome.reason : stopped_;
            return;
        }
        stop(outcome.reason);
    }

    Exchange& exchange_;
    std::string peer_;
    std::string stopped_;
};

// Only an error of class object counts. An error of another class, such as property, comes from an
// object that may well exist, and its other properties are still read.
bool isMissing(const Reading& reading)
{
    return reading.status == Reading::Status::Error &&
           reading.errorClass == bacnet::kErrorClassObject;
}

void skip(Reading& reading, const std::string& reason)
{
    reading.status = Reading::Status::NotRead;
    reading.reason = "not read: " + reason;
}

// The Device object: its names, and without an I-Am what the I-Am would
// have said. A read of the wildcard device that a Device object answers
// names that device's instance, which the other reads then use.
void readDevice(Gatherer& gatherer, Report& report)
{
    const std::uint16_t deviceType = bacnet::kDeviceObjectType;
    // Starts as the instance asked for, so a read without an answer leaves the instance unchanged
    // below. If the wildcard is asked and the reply names device 1201, the vendor name is already
    // asked of device 1201, which is why the object-name has to be read first.
    bacnet::ObjectId named{deviceType, report.deviceInstance};
    report.deviceName =
        gatherer.read(deviceType, report.deviceInstance, bacnet::kPropertyObjectName, &named);
    if (report.deviceInstance == bacnet::kWildcardDevice && named.type == deviceType) {
        report.deviceInstance = named.instance;
    }
    report.vendorName =
        gatherer.read(deviceType, report.deviceInstance, bacnet::kPropertyVendorName);
    report.modelName = gatherer.read(deviceType, report.deviceInstance, bacnet::kPropertyModelName);
    if (!report.iAm) {
        report.maxApdu =
            gatherer.read(deviceType, report.deviceInstance, bacnet::kPropertyMaxApduLength);
        report.segmentation =
            gatherer.read(deviceType, report.deviceInstance, bacnet::kPropertySegmentation);
        report.vendorId =
            gatherer.read(deviceType, report.deviceInstance, bacnet::kPropertyVendorIdentifier);
    }
}

// The object-list, whole, or element by element when the whole does not
// come in one reply (a large controller's list needs segments, which the
// probe does not accept).
Reading readObjectList(Gatherer& gatherer, std::uint32_t device)
{
    const std::uint16_t deviceType = bacnet::kDeviceObjectType;
    const Reading whole = gatherer.read(deviceType, device, bacnet::kPropertyObjectList);
    // A whole list is done, and after a time-out, a failure or a stop, reading the elements would
    // only add waits. An error, reject, abort or undecodable reply goes on to the single elements.
    if (whole.status == Reading::Status::Values || whole.status == Reading::Status::TimedOut ||
        whole.status == Reading::Status::Failed || whole.status == Reading::Status::NotRead) {
        return whole;
    }
    // Index 0 of a BACnet array holds its length, and the elements start at 1.
    const Reading count =
        gatherer.read(deviceType, device, bacnet::kPropertyObjectList, nullptr, 0);
    const std::optional<std::uint32_t> length = unsignedOf(count);
    // Without a usable length, or above the limit, the first reading is returned, so the report
    // tells why the whole list did not come. A list of exactly 2000 elements is still read.
    if (!length || *length > kMostObjectListElements) {
        return whole;
    }
    Reading list;
    list.status = Reading::Status::Values;
    // A length of 3 reads the indexes 1, 2 and 3; a length of 0 reads nothing and gives an empty
    // list that counts as read.
    for (std::uint32_t index = 1; index <= *length; ++index) {
        const Reading element =
            gatherer.read(deviceType, device, bacnet::kPropertyObjectList, nullptr, index);
        // One element without a value gives up those already collected, so that a partial list
        // does not pass for the whole one.
        if (element.status != Reading::Status::Values) {
            return element;
        }
        list.values.insert(list.values.end(), element.values.begin(), element.values.end());
    }
    return list;
}

}  // namespace

// Keeps Gatherer out of the header, which only declares this type.
struct ControllerReader::State {
    State(Exchange& exchange, const std::string& peer) : gatherer(exchange, peer) {}
    Gatherer gatherer;
};

ControllerReader::ControllerReader(Exchange& exchange, const std::string& peer)
    : peer_(peer), state_(std::make_unique<State>(exchange, peer))
{
}

// Defined here because the unique_ptr can delete a State only where the type is complete.
ControllerReader::~ControllerReader() = default;

Report ControllerReader::readOnce(std::optional<std::uint32_t> device, const Progress& progress)
{
    Gatherer& gatherer = state_->gatherer;
    Report report;
    report.peer = peer_;
    progress("Who-Is");
    report.iAm = gatherer.whoIs(device, report.iAmMissing);
    // The instance from the I-Am goes first, then the one asked for, then the wildcard, which
    // readDevice may replace with the device's own.
    report.deviceInstance =
        report.iAm ? report.iAm->deviceInstance : device.value_or(bacnet::kWildcardDevice);
    progress("Device object");
    readDevice(gatherer, report);

    for (std::uint32_t instance : kInputInstances) {
        // Inputs not reached before a stop are absent from the report, so its list may be shorter
        // than kInputInstances. An input during which the stop comes is kept, with its remaining
        // reads marked as not read.
        if (gatherer.stopped()) {
            break;
        }
        InputReport input;
        input.instance = instance;
        progress("analog-input " + std::to_string(instance));
        input.presentValue =
            gatherer.read(bacnet::kAnalogInputType, instance, bacnet::kPropertyPresentValue);
        // A silent or missing object is not asked six more times. If nine inputs all time out on a
        // peer heard before, that is 9 timed-out reads instead of 63.
        const bool timedOut = input.presentValue.status == Reading::Status::TimedOut;
        if (isMissing(input.presentValue) || timedOut) {
            const std::string why = timedOut ? "present-value timed out" : "the object is missing";
            for (Reading* reading : {&input.objectName, &input.units, &input.statusFlags,
                                     &input.outOfService, &input.eventState, &input.reliability}) {
                skip(*reading, why);
            }
        } else {
            input.objectName =
                gatherer.read(bacnet::kAnalogInputType, instance, bacnet::kPropertyObjectName);
            input.units = gatherer.read(bacnet::kAnalogInputType, instance, bacnet::kPropertyUnits);
            input.statusFlags =
                gatherer.read(bacnet::kAnalogInputType, instance, bacnet::kPropertyStatusFlags);
            input.outOfService =
                gatherer.read(bacnet::kAnalogInputType, instance, bacnet::kPropertyOutOfService);
            input.eventState =
                gatherer.read(bacnet::kAnalogInputType, instance, bacnet::kPropertyEventState);
            input.reliability =
                gatherer.read(bacnet::kAnalogInputType, instance, bacnet::kPropertyReliability);
        }
        report.inputs.push_back(std::move(input));
    }
    const bool anyMissing =
        std::any_of(report.inputs.begin(), report.inputs.end(),
                    [](const InputReport& i) { return isMissing(i.presentValue); });
    // One missing input is enough. This comes after readDevice, so the list is asked of the
    // device's own instance when the wildcard was resolved.
    if (anyMissing) {
        report.objectList = readObjectList(gatherer, report.deviceInstance);
    }
    report.stopped = gatherer.stopReason();
    return report;
}

void ControllerReader::readAgain(Report& report, double seconds, const Progress& progress)
{
    Gatherer& gatherer = state_->gatherer;
    for (InputReport& input : report.inputs) {
        // Tests the first reading, which the watch does not overwrite. An input without a REAL at
        // first is therefore never watched, while one that fails in a round is asked again in the
        // next.
        if (realOf(input.presentValue) && !gatherer.stopped()) {
            progress("analog-input " + std::to_string(input.instance));
            Reading reading = gatherer.read(bacnet::kAnalogInputType, input.instance,
                                            bacnet::kPropertyPresentValue);
            // All inputs of one round share the time given by the caller, although they are read
            // one after another.
            input.watched.push_back({seconds, std::move(reading)});
        }
    }
    report.stopped = gatherer.stopReason();
}

// Each controller needs its own reader and report: readAgain changes both without a lock, and a
// round may run several controllers at once.
void watchControllers(const std::vector<Watched>& controllers, const Watch& watch, int jobs,
                      const Progress& progress)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(Clock::now() - began).count();
    };
    // Rounds the time passed down to whole seconds and does not go below 0: 12.7 s into a watch of
    // 60 s it says 48.
    const auto left = [&] {
        return std::to_string(std::max(0L, watch.seconds - std::lround(std::floor(seconds()))));
    };
    for (const Watched& controller : controllers) {
        controller.report->watchSeconds = watch.seconds;
        controller.report->everySeconds = watch.everySeconds;
    }
    // The first round comes after one interval, since readOnce supplied the values at the start.
    // The last is moved to the end of the watch: 10 s at every 4 s gives rounds at 4, 8 and 10.
    // The interval must be above 0, or the end would not be reached.
    for (int due = watch.everySeconds;; due += watch.everySeconds) {
        const int at = std::min(due, watch.seconds);
        progress("watch, " + left() + " s left");
        // Counts from the start of the watch, not from the previous round, so reading time does
        // not add up as drift. After a round that ran over, the next one starts at once.
        std::this_thread::sleep_until(began + std::chrono::seconds(at));
        // The time is taken as each controller's turn comes, so one that waits for a free job gets
        // a later time than the first.
        BoundedWork round(controllers.size(), [&](std::size_t i) {
            const Watched& controller = controllers[i];
            controller.reader->readAgain(
                *controller.report, seconds(), [&](const std::string& step) {
                    controller.progress(step + ", watch " + left() + " s left");
                });
        });
        // The calling thread counts as one of the jobs: 4 jobs ask for 3 helpers, and 0 or 1 job
        // for none.
        round.startHelpers(static_cast<std::size_t>(std::max(jobs, 1) - 1));
        round.finish();
        if (at == watch.seconds) {
            return;
        }
    }
}

Report gatherReport(Exchange& exchange, const std::string& peer,
                    std::optional<std::uint32_t> device, const Watch& watch,
                    const Progress& progress)
{
    ControllerReader reader(exchange, peer);
    Report report = reader.readOnce(device, progress);
    // A probe that stopped is not watched, since its reads would no longer send anything.
    if (watch.seconds > 0 && report.stopped.empty()) {
        watchControllers({{&reader, &report, progress}}, watch, 1, progress);
    }
    return report;
}

}  // namespace probe

/*
 * Turns host events into an optional event line, a notice on std::cerr and a round count per
 * device. onEvent holds one mutex over its output and counting, so lines of concurrent events do
 * not mix, and rounds reads the counts under the same mutex.
 */
#include "runner_sink.h"

#include <iostream>

#include "event_line.h"
#include "zozhost/bacnet/names.h"

namespace {

// "device 42: 127.0.0.1:47808 analog-input 22232 present-value: REASON"
std::string failureLine(const host::Event& failure)
{
    const Json::Value& args = failure.args;
    return "device " + std::to_string(failure.dataId) + ": " + args["peer"].asString() + " " +
           bacnet::objectTypeName(args["objectType"].asUInt()) + " " +
           std::to_string(args["instance"].asUInt()) + " " +
           bacnet::propertyName(args["property"].asUInt()) + ": " + args["reason"].asString();
}

}  // namespace

void RunnerSink::onEvent(const host::Event& event)
{
    // Formatted before the lock is taken, to keep other callers waiting only for the output.
    const std::string line = eventLine(event);
    std::unique_lock<std::mutex> lock(mutex_);
    if (events_ != nullptr) {
        *events_ << line << '\n';
        events_->flush();
    }
    // The runner cancels the clients itself when it stops: no line for that.
    if (event.name == "BacnetFailure" && event.args["kind"].asString() != "cancelled") {
        std::cerr << failureLine(event) << std::endl;
        return;
    }
    // A cancelled BacnetFailure also gets this far and ends here without a notice.
    if (event.name != "SendSP") {
        return;
    }
    // A new device starts from zero, so its first SendSP is round 1.
    const unsigned long long round = ++rounds_[event.dataId];
    std::cerr << roundSummary(event, round) << std::endl;
}

unsigned long long RunnerSink::rounds(unsigned int dataId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Uses find because operator[] would insert an entry for a device that was merely asked about.
    const auto found = rounds_.find(dataId);
    return found == rounds_.end() ? 0 : found->second;
}

/*
 * Turns host events into event lines, console lines and CSV rows, and counts the rounds of each
 * device. onEvent sorts the events by name and passes each SendSP to countRound, which updates the
 * counts under the mutex and writes after releasing it. The same mutex guards the row writer's
 * pointer and the target.
 */
#include "runner_sink.h"

#include <string_view>

#include "bacnet/names.h"
#include "bounded_output.h"
#include "cancelled_read.h"
#include "console.h"
#include "event_line.h"
#include "run_state.h"

namespace {

// "device 42: 127.0.0.1:47808 analog-input 22232 present-value: REASON"
std::string failureLine(const zozhost::Event& failure)
{
    const Json::Value& args = failure.args;
    return "device " + std::to_string(failure.dataId) + ": " + args["peer"].asString() + " " +
           bacnet::objectTypeName(args["objectType"].asUInt()) + " " +
           std::to_string(args["instance"].asUInt()) + " " +
           bacnet::propertyName(args["property"].asUInt()) + ": " + args["reason"].asString();
}

// Views compare the characters; two `const char*` would compare their addresses.
bool isNamed(std::string_view name, std::string_view wanted)
{
    return name == wanted;
}

}  // namespace

RunnerSink::RunnerSink(Console& console, RunState& state, BoundedOutput* events)
    : console_(console), state_(state), events_(events)
{
}

void RunnerSink::writeRows(std::unique_ptr<CsvRows> rows)
{
    // countRound uses the writer after releasing the lock, so set it before devices deliver
    // rounds.
    std::lock_guard<std::mutex> lock(mutex_);
    rows_ = std::move(rows);
}

// Without an events file only the rounds and the failed reads are wanted.
bool RunnerSink::wants(const char* name) const
{
    return events_ != nullptr || isNamed(name, "SendSP") || isNamed(name, "BacnetFailure");
}

// The round summary reads the SendSP record itself, not its hex text.
bool RunnerSink::wantsArguments(const char* name) const
{
    // BacnetFailure keeps its arguments even without an events file, since onEvent and failureLine
    // read them.
    return events_ != nullptr || !isNamed(name, "SendSP");
}

void RunnerSink::countRound(const zozhost::Event& sent)
{
    CsvRows* rows = nullptr;
    unsigned long long round = 0;
    bool reached = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rows = rows_.get();
        round = ++rounds_[sent.dataId];
        // Equality counts a device once: with a target of 3, its round 3 raises atTarget_ and
        // round 4 does not. A target of 0 matches no round, as the first is 1.
        if (round == target_) {
            ++atTarget_;
            reached = true;
        }
    }
    if (rows != nullptr) {
        rows->write(sent.record, sent.recordLength);
    }
    console_.say(roundSummary(sent.dataId, sent.record, sent.recordLength, round));
    // Told last, so that the main loop wakes after the deciding round's row and summary were
    // handed over.
    if (reached) {
        state_.notify();
    }
}

void RunnerSink::onEvent(const zozhost::Event& event)
{
    // Comes before the sorting below, so a cancelled read still gets its event line.
    if (events_ != nullptr) {
        events_->put(eventLine(event) + "\n");
    }
    // The runner cancels the clients itself when it stops: no line for that,
    // nor for the plug-in's line about the read.
    if (event.name == "BacnetFailure" && event.args["kind"].asString() == "cancelled") {
        cancelledReadPending = true;
    } else if (event.name == "BacnetFailure") {
        console_.say(failureLine(event));
    } else if (event.name == "SendSP") {
        countRound(event);
    }
}

void RunnerSink::setTarget(unsigned long long rounds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A device already at or past the new target is not counted, so set it before the rounds
    // begin.
    target_ = rounds;
}

std::size_t RunnerSink::devicesAtTarget() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return atTarget_;
}

unsigned long long RunnerSink::rounds(unsigned int dataId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = rounds_.find(dataId);
    return found == rounds_.end() ? 0 : found->second;
}

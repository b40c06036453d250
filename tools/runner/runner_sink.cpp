/*
 * Receives events and turns them into output: JSON lines to a file or the console, CSV rows, and a
 * console line for each completed round and each read that failed without being cancelled. onEvent
 * does this under mutex_, which also guards the rows, the round counts and the target that the
 * other methods set or read. The outcome goes to RunState: a failed write makes the run fail, and
 * a device reaching the target wakes the waiting loop, which can then ask devicesAtTarget.
 */
#include "runner_sink.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "bacnet/names.h"
#include "cancelled_read.h"
#include "console.h"
#include "event_line.h"
#include "run_state.h"
#include "zozhost/system_error.h"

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

// string_view compares the characters; comparing two const char pointers would compare addresses.
bool isNamed(std::string_view name, std::string_view wanted)
{
    return name == wanted;
}

}  // namespace

RunnerSink::RunnerSink(Console& console, RunState& state, const std::string& events)
    : console_(console), state_(state), eventsName_(events)
{
    if (events.empty() || events == "-") {
        return;
    }
    // Streams need not set errno, so it is cleared first to keep an older error out of the
    // message.
    errno = 0;
    eventsFile_ = std::make_unique<std::ofstream>(events, std::ios::trunc);
    if (!*eventsFile_) {
        throw std::runtime_error(host::systemError("cannot write " + events, errno));
    }
}

bool RunnerSink::writeEvent(const std::string& line)
{
    if (eventsName_ == "-") {
        return console_.event(line);
    }
    // Having no file counts as success, but after a failed write the answer stays false.
    if (!eventsFile_ || eventsFailed_) {
        return !eventsFailed_;
    }
    errno = 0;
    *eventsFile_ << line << '\n' << std::flush;
    if (*eventsFile_) {
        return true;
    }
    const int error = errno;
    eventsFailed_ = true;
    console_.say("cannot write " + eventsName_ + ": " +
                 (error != 0 ? std::strerror(error) : "write failed") +
                 " (event lines from here on are not written)");
    return false;
}

void RunnerSink::writeRows(std::unique_ptr<CsvRows> rows)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rows_ = std::move(rows);
}

bool RunnerSink::writeRow(const host::Event& sent)
{
    if (!rows_ || rows_->write(sent.record, sent.recordLength)) {
        return true;
    }
    const int error = errno;
    console_.say("cannot write " + rows_->path() + ": " + std::strerror(error) +
                 " (rows from here on are not written)");
    // Dropping the rows reports the failure once: later calls return true, while RunState keeps
    // the failure.
    rows_.reset();
    return false;
}

// Without an events file only the rounds and the failed reads are wanted.
bool RunnerSink::wants(const char* name) const
{
    return !eventsName_.empty() || isNamed(name, "SendSP") || isNamed(name, "BacnetFailure");
}

// The round summary reads the SendSP record itself, not its hex text.
bool RunnerSink::wantsArguments(const char* name) const
{
    return !eventsName_.empty() || !isNamed(name, "SendSP");
}

void RunnerSink::onEvent(const host::Event& event)
{
    // Formatted before taking the lock, so that other threads do not wait for it.
    const std::string line = eventsName_.empty() ? std::string() : eventLine(event);
    bool written = true;
    bool reached = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!line.empty()) {
            written = writeEvent(line);
        }
        // The runner cancels the clients itself when it stops: no line for that,
        // nor for the plug-in's line about the read.
        if (event.name == "BacnetFailure" && event.args["kind"].asString() == "cancelled") {
            cancelledReadPending = true;
        } else if (event.name == "BacnetFailure") {
            console_.say(failureLine(event));
        } else if (event.name == "SendSP") {
            // writeRow stands first so that a failed event line does not skip the row.
            written = writeRow(event) && written;
            const unsigned long long round = ++rounds_[event.dataId];
            console_.say(roundSummary(event.dataId, event.record, event.recordLength, round));
            // Equality counts a device once, in the round that meets the target. Rounds count from
            // 1, so a target of 0 is not met by a first round.
            if (round == target_) {
                ++atTarget_;
                reached = true;
            }
        }
    }
    // RunState is told after mutex_ is released, so the woken thread need not wait for this one in
    // devicesAtTarget.
    if (!written) {
        state_.fail();
    } else if (reached) {
        state_.notify();
    }
}

void RunnerSink::setTarget(unsigned long long rounds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Rounds already counted are not compared again, so the target must be set before a device can
    // reach it.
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
    // find leaves the map as it is for a device without rounds, where operator[] would add an
    // entry.
    const auto found = rounds_.find(dataId);
    return found == rounds_.end() ? 0 : found->second;
}

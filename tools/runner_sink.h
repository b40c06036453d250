#pragma once

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <ostream>

#include "events.h"

// The runner's event sink: writes event lines (when asked to), prints a
// summary per completed round, and counts rounds per device.
class RunnerSink : public host::EventSink {
public:
    // `events` may be null: no event lines are written.
    explicit RunnerSink(std::ostream* events) : events_(events) {}

    void onEvent(const host::Event& event) override;

    // Rounds (SendSP events) of the device so far.
    unsigned long long rounds(unsigned int dataId) const;

    // Waits up to `timeout` for the next round of any device.
    void waitForRound(std::chrono::milliseconds timeout) const;

private:
    std::ostream* events_;
    mutable std::mutex mutex_;
    mutable std::condition_variable roundDone_;
    std::map<unsigned int, unsigned long long> rounds_;
};

#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <ostream>

#include "zozhost/events.h"

// The runner's event sink: writes event lines (when asked to), prints a
// summary per completed round, and counts rounds per device.
class RunnerSink : public host::EventSink {
public:
    // `events` may be null: no event lines are written.
    explicit RunnerSink(std::ostream* events) : events_(events) {}

    void onEvent(const host::Event& event) override;

    // Rounds (SendSP events) of the device so far.
    unsigned long long rounds(unsigned int dataId) const;

private:
    std::ostream* events_;
    mutable std::mutex mutex_;
    std::map<unsigned int, unsigned long long> rounds_;
};

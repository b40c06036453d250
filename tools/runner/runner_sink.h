#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "csv_rows.h"
#include "zozhost/events.h"

class BoundedOutput;
class Console;
class RunState;

// The runner's event sink: writes event lines (when asked to), prints a
// summary per completed round, and counts rounds per device. It writes
// through bounded outputs and holds no lock while it writes: no device
// waits for an output or for another device's line.
class RunnerSink : public zozhost::EventSink {
public:
    // `events`: where the event lines go, null for none; it must outlive
    // the sink.
    RunnerSink(Console& console, RunState& state, BoundedOutput* events);

    void onEvent(const zozhost::Event& event) override;
    bool wants(const char* name) const override;
    bool wantsArguments(const char* name) const override;

    // Writes a row of `rows` per round from now on (--csv).
    void writeRows(std::unique_ptr<CsvRows> rows);

    // Rounds (SendSP events) of the device so far.
    unsigned long long rounds(unsigned int dataId) const;

    // The rounds a device must reach (0: none asked). The run state is
    // told when a device reaches them, not on every round.
    void setTarget(unsigned long long rounds);
    // The devices that reached the target so far.
    std::size_t devicesAtTarget() const;

private:
    // A SendSP event: its row, its summary, and the run state told when the
    // device reached the target.
    void countRound(const zozhost::Event& sent);

    Console& console_;
    RunState& state_;
    BoundedOutput* events_;
    std::unique_ptr<CsvRows> rows_;
    mutable std::mutex mutex_;
    std::unordered_map<unsigned int, unsigned long long> rounds_;
    unsigned long long target_ = 0;
    std::size_t atTarget_ = 0;
};

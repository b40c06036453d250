#pragma once

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "csv_rows.h"
#include "zozhost/events.h"

class Console;
class RunState;

// The runner's event sink: writes event lines (when asked to), prints a
// summary per completed round, and counts rounds per device. A failed write
// of the events file is reported at once and fails the run.
class RunnerSink : public host::EventSink {
public:
    // `events`: the events file, "-" for standard error, empty for none.
    // Throws std::runtime_error when the file cannot be opened.
    RunnerSink(Console& console, RunState& state, const std::string& events);

    void onEvent(const host::Event& event) override;
    bool wants(const char* name) const override;
    bool wantsArguments(const char* name) const override;

    // Writes a row of `rows` per round from now on (--csv). A failed write
    // is reported at once and fails the run; later rows are not written.
    void writeRows(std::unique_ptr<CsvRows> rows);

    // Rounds (SendSP events) of the device so far.
    unsigned long long rounds(unsigned int dataId) const;

    // The rounds a device must reach (0: none asked). The run state is
    // told when a device reaches them, not on every round.
    void setTarget(unsigned long long rounds);
    // The devices that reached the target so far.
    std::size_t devicesAtTarget() const;

private:
    // Under mutex_; false when the line was not written.
    bool writeEvent(const std::string& line);
    // Under mutex_; false when the row was not written.
    bool writeRow(const host::Event& sent);

    Console& console_;
    RunState& state_;
    std::string eventsName_;
    std::unique_ptr<std::ofstream> eventsFile_;
    bool eventsFailed_ = false;
    std::unique_ptr<CsvRows> rows_;
    mutable std::mutex mutex_;
    std::unordered_map<unsigned int, unsigned long long> rounds_;
    unsigned long long target_ = 0;
    std::size_t atTarget_ = 0;
};

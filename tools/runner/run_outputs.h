#pragma once

#include <memory>
#include <string>

#include "bounded_output.h"
#include "output_file.h"
#include "stdout_watch.h"

class Console;
class RunState;

// The outputs of a run, each through bounded writing while it lives:
// standard output (the plug-in's log, through std::cout), standard error
// (the console's lines) and, when asked, the events and CSV files. A failed
// write is said and fails the run; lines that did not fit or were not
// written by the end are counted, and the end names each output that lost
// some.
class RunOutputs {
public:
    // `events` and `rows`: the paths of --events and --csv ("-" standard
    // error and standard output, empty for none); the CSV header is written
    // at once. Throws std::runtime_error when a file cannot be opened,
    // std::system_error when a writing thread cannot be started.
    RunOutputs(Console& console, RunState& state, const std::string& events,
               const std::string& rows);
    // finish() when it was not called.
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Where the event lines and the rows go; null for none.
    BoundedOutput* events() { return events_; }
    BoundedOutput* rows() { return rows_; }

    // Writes what is left, for one second at most, says which outputs lost
    // lines and how many, and hands the console back to direct writing;
    // false when an output lost lines.
    bool finish();

private:
    // The output of `path`: a stream's for "-", else a file's in `file`.
    BoundedOutput* open(const std::string& path, BoundedOutput& stream,
                        std::unique_ptr<OutputFile>& file, const std::string& firstLine,
                        const char* after);

    Console& console_;
    RunState& state_;
    BoundedOutput error_;
    BoundedOutput output_;
    std::unique_ptr<StdoutWatch> watch_;
    std::unique_ptr<OutputFile> eventsFile_;
    std::unique_ptr<OutputFile> rowsFile_;
    BoundedOutput* events_ = nullptr;
    BoundedOutput* rows_ = nullptr;
    bool finished_ = false;
};

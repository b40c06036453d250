/*
 * Builds the run's bounded outputs, reports their write failures, and drains them at the end. The
 * console is attached to the two standard streams as the constructor's last step and detached in
 * finish() before standard error is drained. An events or rows path of "-" shares a stream's queue
 * instead of opening a file.
 */
#include "run_outputs.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "console.h"
#include "csv_rows.h"
#include "run_state.h"

namespace {

// How long the end of a run writes what is left.
constexpr std::chrono::seconds kLastWrites(1);
// When the other outputs end after 0.2 s, standard error still has until 1 s; when they take the
// full second, it has until 1.25 s.
constexpr std::chrono::milliseconds kLastWords(250);

std::string droppedText(const std::string& name, std::size_t dropped)
{
    return name + " stalled: " + std::to_string(dropped) +
           (dropped == 1 ? " line dropped" : " lines dropped");
}

}  // namespace

// The callbacks may run on a writing thread while later members are still being built, so they use
// only console_ and state_, which are initialized first.
RunOutputs::RunOutputs(Console& console, RunState& state, const std::string& events,
                       const std::string& rows)
    : console_(console), state_(state),
      error_(STDERR_FILENO, [this](int error) { console_.errorFailed(error); }),
      output_(STDOUT_FILENO,
              [this](int error) {
                  console_.say(std::string("cannot write standard output: ") +
                               std::strerror(error));
                  state_.fail();
              }),
      watch_(std::make_unique<StdoutWatch>(output_))
{
    // A file past the size limit is a failed write (EFBIG), not the end of
    // the process.
    std::signal(SIGXFSZ, SIG_IGN);
    events_ = open(events, error_, eventsFile_, "", "event lines");
    rows_ = open(rows, output_, rowsFile_, csvHeader() + "\n", "rows");
    // Last: the console must not be left with outputs that a throw ended.
    console_.useOutputs(&error_, &output_);
}

RunOutputs::~RunOutputs()
{
    if (!finished_) {
        finish();
    }
}

BoundedOutput* RunOutputs::open(const std::string& path, BoundedOutput& stream,
                                std::unique_ptr<OutputFile>& file, const std::string& firstLine,
                                const char* after)
{
    if (path.empty()) {
        return nullptr;
    }
    if (path == "-") {
        stream.put(firstLine);
        return &stream;
    }
    // The callback outlives this call, so it holds a copy of the path; the pointer `after` is kept
    // as it is and must point to a string literal.
    file = std::make_unique<OutputFile>(path, firstLine, [this, path, after](int error) {
        console_.say("cannot write " + path + ": " + std::strerror(error) + " (" + after +
                     " from here on are not written)");
        state_.fail();
    });
    return &file->output();
}

bool RunOutputs::finish()
{
    // Set first, so that the destructor does not finish the outputs a second time.
    finished_ = true;
    // One point in time for all outputs, not a span for each: if standard output takes 0.9 s, the
    // files share the remaining 0.1 s.
    const auto deadline = BoundedOutput::Clock::now() + kLastWrites;
    watch_.reset();
    bool whole = true;
    const auto finishOne = [&](BoundedOutput& output, const std::string& name) {
        const std::size_t dropped = output.finish(deadline);
        if (dropped > 0) {
            console_.say(droppedText(name, dropped));
            whole = false;
        }
    };
    finishOne(output_, "standard output");
    for (const std::unique_ptr<OutputFile>* file : {&eventsFile_, &rowsFile_}) {
        if (*file) {
            finishOne((*file)->output(), (*file)->path());
        }
    }
    // error_ is about to end, so the console lets go of it first; a loss on standard error itself
    // can then only be said directly.
    console_.useOutputs(nullptr, nullptr);
    // Standard error has a moment of its own for what was said last.
    const std::size_t dropped =
        error_.finish(std::max(deadline, BoundedOutput::Clock::now() + kLastWords));
    if (dropped > 0) {
        console_.sayAtOnce(droppedText("standard error", dropped));
        whole = false;
    }
    return whole;
}

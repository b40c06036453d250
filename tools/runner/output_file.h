#pragma once

#include <functional>
#include <string>

#include "bacnet/file_descriptor.h"
#include "bounded_output.h"

// A file the runner writes lines to (--events, --csv), created or truncated,
// through bounded writing. Opening it never waits for a reader: a FIFO that
// nobody has opened yet is opened for reading as well, so that the run
// starts, its lines wait in the FIFO until a reader comes, and once it is
// full they are dropped and counted.
class OutputFile {
public:
    // Opens the file and writes `firstLine` (a header, or nothing) at once;
    // throws std::runtime_error ("cannot write PATH: REASON") when it cannot,
    // std::system_error when the thread cannot be started. `onFailure` is
    // called on the writing thread when a later write fails.
    OutputFile(const std::string& path, const std::string& firstLine,
               std::function<void(int error)> onFailure);

    const std::string& path() const { return path_; }
    BoundedOutput& output() { return output_; }

private:
    std::string path_;
    bacnet::FileDescriptor fd_;
    BoundedOutput output_;
};

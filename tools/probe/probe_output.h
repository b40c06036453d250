#pragma once

#include <stdexcept>
#include <string>

// Where the probe's reports go: standard output and files. A report that
// cannot be written is an error with the reason, never lost in silence.
namespace probe {

// "cannot write standard output: No space left on device".
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Remembers a standard output that was closed when the probe started (and is
// /dev/null now, so that no socket takes its descriptor).
void noteClosedStandardOutput();

// Writes all of `text` to standard output. Throws OutputError.
void writeStandardOutput(const std::string& text);

// Writes `text` to the file `path` as a whole: into a new file beside it,
// then in its place, so that a failed write leaves no half file. Without
// `replace` an existing file is left as it is and is an error. Throws
// OutputError.
void writeFile(const std::string& path, const std::string& text, bool replace);

}  // namespace probe

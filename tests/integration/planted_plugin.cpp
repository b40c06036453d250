// A library that announces on standard error that its code ran, as soon as
// it is loaded.

#include <unistd.h>

namespace {

__attribute__((constructor)) void announce()
{
    const char line[] = "PLANTED CODE RAN\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
}

}  // namespace

/*
 * Opens a path for writing without blocking, writes an optional first line straight to the
 * descriptor, and only then gives the descriptor to the bounded output, so that the first line
 * precedes each queued one.
 */
#include "output_file.h"

#include <fcntl.h>

#include <cerrno>
#include <stdexcept>

#include "write_all.h"
#include "zozhost/system_error.h"

namespace {

int openWithoutWaiting(const std::string& path)
{
    // With O_NONBLOCK, a write-only open of a FIFO nobody reads fails at once instead of hanging.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != ENXIO) {
        return fd;
    }
    // ENXIO: a FIFO without a reader.
    return open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

// A line this short goes into a FIFO whole or not at all.
bacnet::FileDescriptor opened(const std::string& path, const std::string& firstLine)
{
    bacnet::FileDescriptor fd(openWithoutWaiting(path));
    const bool written =
        fd && (firstLine.empty() ||
               writeAll(fd.get(), firstLine.data(), firstLine.size()) == firstLine.size());
    if (!written) {
        throw std::runtime_error(zozhost::systemError("cannot write " + path, errno));
    }
    return fd;
}

}  // namespace

// fd_ is declared before output_, so it is open when output_ takes it and is destroyed after
// output_.
OutputFile::OutputFile(const std::string& path, const std::string& firstLine,
                       std::function<void(int)> onFailure)
    : path_(path), fd_(opened(path, firstLine)), output_(fd_.get(), std::move(onFailure))
{
}

#include "std_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// True when `fd` was closed and is /dev/null now.
bool reopen(int fd)
{
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return false;
    }
    // The lowest closed descriptor is the one open() returns.
    const int opened = open("/dev/null", O_RDWR);
    if (opened != fd && opened >= 0) {
        dup2(opened, fd);
        close(opened);
    }
    return true;
}

}  // namespace

ClosedStreams reopenClosedStreams()
{
    reopen(STDIN_FILENO);
    ClosedStreams closed;
    closed.output = reopen(STDOUT_FILENO);
    closed.error = reopen(STDERR_FILENO);
    return closed;
}

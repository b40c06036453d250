/*
 * Calls write again from the first unwritten byte until all is out; a zero or negative result
 * other than EINTR ends the loop early.
 */
#include "write_all.h"

#include <unistd.h>

#include <cerrno>

std::size_t writeAll(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return done;
}

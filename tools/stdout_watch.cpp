/*
 * Sends what std::cout is given straight to descriptor 1 on the calling thread, so a slow reader
 * holds the caller up. Both overflow and xsputn go through writeAll and call failed when it falls
 * short.
 */
#include "stdout_watch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <utility>

namespace {

// Writes all of it unless the descriptor fails; what was written.
std::streamsize writeAll(const char* text, std::streamsize size)
{
    std::streamsize done = 0;
    while (done < size) {
        const ssize_t wrote =
            ::write(STDOUT_FILENO, text + done, static_cast<std::size_t>(size - done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            break;
        }
        done += wrote;
    }
    return done;
}

}  // namespace

StdoutWatch::StdoutWatch(std::function<void(int)> onFailure)
    : target_(std::cout.rdbuf()), onFailure_(std::move(onFailure))
{
    // Text buffered earlier goes out first; otherwise it would appear after the direct writes.
    std::cout.flush();
    std::fflush(stdout);
    std::cout.rdbuf(this);
}

StdoutWatch::~StdoutWatch()
{
    std::cout.rdbuf(target_);
}

void StdoutWatch::failed()
{
    // errno is saved before any other call can change it; the exchange lets only one thread
    // report, and only once.
    const int error = errno;
    if (!failed_.exchange(true)) {
        onFailure_(error);
    }
}

StdoutWatch::int_type StdoutWatch::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    if (writeAll(&byte, 1) != 1) {
        failed();
        // Returning eof makes the stream set badbit, as does the short count from xsputn.
        return traits_type::eof();
    }
    return c;
}

std::streamsize StdoutWatch::xsputn(const char* text, std::streamsize size)
{
    const std::streamsize put = writeAll(text, size);
    if (put < size) {
        failed();
    }
    return put;
}

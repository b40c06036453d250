/*
 * Takes over std::cout's buffer from construction to destruction and passes each write to the
 * bounded output, except a failure line that directly follows a set cancelledReadPending.
 */
#include "stdout_watch.h"

#include <cstdio>
#include <iostream>
#include <string_view>

#include "bounded_output.h"
#include "cancelled_read.h"

StdoutWatch::StdoutWatch(BoundedOutput& output) : target_(std::cout.rdbuf()), output_(output)
{
    // Flushed before the swap, so earlier text is not left behind in the old buffers.
    std::cout.flush();
    std::fflush(stdout);
    std::cout.rdbuf(this);
}

StdoutWatch::~StdoutWatch()
{
    std::cout.rdbuf(target_);
}

StdoutWatch::int_type StdoutWatch::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    put(&byte, 1);
    return c;
}

std::streamsize StdoutWatch::xsputn(const char* text, std::streamsize size)
{
    put(text, static_cast<std::size_t>(size));
    return size;
}

void StdoutWatch::put(const char* text, std::size_t size)
{
    const std::string_view line(text, size);
    // One write uses up the flag, matching or not, so later failure lines get through.
    if (cancelledReadPending) {
        cancelledReadPending = false;
        if (line == "send failed\n" || line == "receive failed\n") {
            return;
        }
    }
    output_.put(line);
}

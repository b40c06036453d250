#include "stdout_watch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <utility>

#include "write_all.h"

StdoutWatch::StdoutWatch(std::function<void(int)> onFailure)
    : target_(std::cout.rdbuf()), onFailure_(std::move(onFailure))
{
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
    if (writeAll(STDOUT_FILENO, &byte, 1) != 1) {
        failed();
        return traits_type::eof();
    }
    return c;
}

std::streamsize StdoutWatch::xsputn(const char* text, std::streamsize size)
{
    const auto put =
        static_cast<std::streamsize>(writeAll(STDOUT_FILENO, text, static_cast<std::size_t>(size)));
    if (put < size) {
        failed();
    }
    return put;
}

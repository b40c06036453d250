#include "stdout_watch.h"

#include <cerrno>
#include <iostream>
#include <utility>

StdoutWatch::StdoutWatch(std::function<void(int)> onFailure)
    : target_(std::cout.rdbuf()), onFailure_(std::move(onFailure))
{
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
    const int_type put = target_->sputc(traits_type::to_char_type(c));
    if (traits_type::eq_int_type(put, traits_type::eof())) {
        failed();
    }
    return put;
}

std::streamsize StdoutWatch::xsputn(const char* text, std::streamsize size)
{
    const std::streamsize put = target_->sputn(text, size);
    if (put < size) {
        failed();
    }
    return put;
}

int StdoutWatch::sync()
{
    const int result = target_->pubsync();
    if (result != 0) {
        failed();
    }
    return result;
}

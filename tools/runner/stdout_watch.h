#pragma once

#include <streambuf>

class BoundedOutput;

// Stands between std::cout and its buffer while it lives (the plug-in logs
// through std::cout, one whole line per write): what the stream is given
// goes to `output`, standard output's bounded writing, so that a standard
// output that nobody reads holds up neither the devices nor the runner's
// control. Nothing in the runner writes through C stdio's stdout while the
// watch lives.
class StdoutWatch : public std::streambuf {
public:
    explicit StdoutWatch(BoundedOutput& output);
    ~StdoutWatch() override;
    StdoutWatch(const StdoutWatch&) = delete;
    StdoutWatch& operator=(const StdoutWatch&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize size) override;

private:
    void put(const char* text, std::size_t size);

    std::streambuf* target_;
    BoundedOutput& output_;
};

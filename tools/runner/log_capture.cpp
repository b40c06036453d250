/*
 * Takes the place of std::cout's buffer and collects the output in text_, which writers and take
 * share under mutex_. Text not yet taken is lost with the object.
 */
#include "log_capture.h"

#include <cstdio>
#include <iostream>

LogCapture::LogCapture() : target_(std::cout.rdbuf())
{
    // Flushing first sends earlier output to the original buffer before the switch.
    std::cout.flush();
    std::fflush(stdout);
    std::cout.rdbuf(this);
}

LogCapture::~LogCapture()
{
    std::cout.rdbuf(target_);
}

std::vector<std::string> LogCapture::take(const std::string& ignored)
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unfinished last line stays in text_ until its newline comes: "a", newline, "b" yields
        // "a" and keeps "b".
        const std::size_t complete = text_.rfind('\n');
        if (complete == std::string::npos) {
            return {};
        }
        text = text_.substr(0, complete + 1);
        text_.erase(0, complete + 1);
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (line != ignored) {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

LogCapture::int_type LogCapture::overflow(int_type c)
{
    // No put area is set, so single characters arrive here one by one.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ += traits_type::to_char_type(c);
    }
    return traits_type::not_eof(c);
}

std::streamsize LogCapture::xsputn(const char* text, std::streamsize size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(text, static_cast<std::size_t>(size));
    return size;
}

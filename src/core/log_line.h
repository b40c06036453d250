#pragma once

#include <iostream>
#include <sstream>
#include <string>

// Writes one log line to standard output. The pieces are composed first, with
// std::cout's own locale and format, and written, newline included, in one
// insertion followed by a flush, so that lines of several threads never tear
// apart.
template <class... Pieces>
void log_line(const Pieces&... pieces)
{
    std::ostringstream line;
    line.imbue(std::cout.getloc());
    line.flags(std::cout.flags());
    line.precision(std::cout.precision());
    (line << ... << pieces);
    line << '\n';
    std::cout << line.str() << std::flush;
}

#pragma once

#include <iostream>
#include <sstream>
#include <string>

// Writes one log line to standard output. The pieces are composed first and
// written, newline included, in one insertion followed by a flush, so that
// lines of several threads never tear apart.
template <class... Pieces>
void log_line(const Pieces&... pieces)
{
    std::ostringstream line;
    (line << ... << pieces);
    line << '\n';
    std::cout << line.str() << std::flush;
}

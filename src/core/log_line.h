#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

namespace log_detail {

// A line that fits here is composed without the heap.
constexpr std::size_t kLineCapacity = 256;

// Integers the stream prints as numbers (not bool, not the character types).
template <class T>
constexpr bool kNumber =
    std::is_same_v<T, short> || std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
    std::is_same_v<T, unsigned> || std::is_same_v<T, long> || std::is_same_v<T, unsigned long> ||
    std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>;

// The pieces the fast path composes itself (after decay): texts, integers
// and floating-point numbers.
template <class T>
constexpr bool kFastPiece =
    std::is_same_v<T, std::string> || std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
    kNumber<T> || std::is_same_v<T, float> || std::is_same_v<T, double>;

// Appends the piece as a default-formatted stream under the classic locale
// writes it; false when it does not fit.
class Line {
public:
    bool append(const char* text) { return appendBytes(text, std::strlen(text)); }
    bool append(const std::string& text) { return appendBytes(text.data(), text.size()); }

    template <class T>
    std::enable_if_t<kNumber<T>, bool> append(T value)
    {
        return advance(std::to_chars(end_, limit(), value));
    }

    // The stream prints a float as a double with %g and precision 6.
    template <class T>
    std::enable_if_t<std::is_same_v<T, float> || std::is_same_v<T, double>, bool> append(T value)
    {
        return advance(std::to_chars(end_, limit(), static_cast<double>(value),
                                     std::chars_format::general, 6));
    }

    bool appendBytes(const char* data, std::size_t length)
    {
        if (length > static_cast<std::size_t>(limit() - end_)) {
            return false;
        }
        std::memcpy(end_, data, length);
        end_ += length;
        return true;
    }

    const char* data() const { return buffer_; }
    std::size_t size() const { return static_cast<std::size_t>(end_ - buffer_); }

private:
    char* limit() { return buffer_ + kLineCapacity; }
    bool advance(std::to_chars_result result)
    {
        if (result.ec != std::errc()) {
            return false;
        }
        end_ = result.ptr;
        return true;
    }

    char buffer_[kLineCapacity];
    char* end_ = buffer_;
};

// std::cout formats as a fresh stream does: classic locale, default flags
// and precision.
inline bool coutIsPlain()
{
    return std::cout.flags() == (std::ios_base::dec | std::ios_base::skipws) &&
           std::cout.precision() == 6 && std::cout.getloc() == std::locale::classic();
}

template <class... Pieces>
void streamLine(const Pieces&... pieces)
{
    std::ostringstream line;
    line.imbue(std::cout.getloc());
    line.flags(std::cout.flags());
    line.precision(std::cout.precision());
    (line << ... << pieces);
    line << '\n';
    std::cout << line.str() << std::flush;
}

}  // namespace log_detail

// Writes one log line to standard output. The pieces are composed first, with
// std::cout's own locale and format, and written, newline included, in one
// insertion followed by a flush, so that lines of several threads never tear
// apart. Under the classic locale and default format the line is composed in
// a stack buffer with std::to_chars, byte for byte as the stream would.
template <class... Pieces>
void log_line(const Pieces&... pieces)
{
    if constexpr ((log_detail::kFastPiece<std::decay_t<Pieces>> && ...)) {
        if (log_detail::coutIsPlain()) {
            log_detail::Line line;
            if ((line.append(pieces) && ...) && line.appendBytes("\n", 1)) {
                std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
                std::cout.flush();
                return;
            }
        }
    }
    log_detail::streamLine(pieces...);
}

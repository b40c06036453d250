#include "probe_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "write_all.h"

namespace probe {
namespace {

// Back to the line's start, and erase it.
constexpr const char* kErase = "\r\033[K";
constexpr std::size_t kDefaultColumns = 80;

std::size_t columnsOf(int fd)
{
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : kDefaultColumns;
}

// At most `columns` - 1 code points, so the cursor never wraps.
std::string cut(const std::string& text, std::size_t columns)
{
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && ++points == columns) {
            return text.substr(0, i);
        }
    }
    return text;
}

}  // namespace

ProgressLine::ProgressLine(bool shown, int fd) : shown_(shown), fd_(fd)
{
}

ProgressLine::~ProgressLine()
{
    clear();
}

bool ProgressLine::wanted(bool quiet)
{
    return !quiet && ::isatty(STDERR_FILENO) == 1;
}

void ProgressLine::show(const std::string& text)
{
    if (!shown_) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    write(kErase + cut(text, columnsOf(fd_)));
    written_ = true;
}

void ProgressLine::clear()
{
    if (!shown_) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (written_) {
        write(kErase);
        written_ = false;
    }
}

void ProgressLine::write(const std::string& bytes)
{
    // A terminal that cannot take the line loses only the line.
    writeAll(fd_, bytes.data(), bytes.size());
}

}  // namespace probe

#include "probe_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bacnet/system_error.h"
#include "write_all.h"

namespace probe {
namespace {

bool standardOutputClosed = false;

// A descriptor that is closed, and the file it names removed, unless kept.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& beside) : name_(beside + ".XXXXXX")
    {
        std::vector<char> name(name_.begin(), name_.end());
        name.push_back('\0');
        fd_ = ::mkstemp(name.data());
        name_ = name.data();
        created_ = fd_ >= 0;
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (created_ && !kept_) {
            ::unlink(name_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    // Closes the file; false (errno says why) when its data did not land.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::fsync(fd) == 0 && ::close(fd) == 0;
    }
    void keep() { kept_ = true; }

private:
    std::string name_;
    int fd_ = -1;
    bool created_ = false;
    bool kept_ = false;
};

[[noreturn]] void fail(const std::string& what, int error)
{
    throw OutputError(bacnet::systemError(what, error));
}

}  // namespace

void noteClosedStandardOutput()
{
    standardOutputClosed = true;
}

void writeStandardOutput(const std::string& text)
{
    if (standardOutputClosed) {
        fail("cannot write standard output", EBADF);
    }
    if (writeAll(STDOUT_FILENO, text.data(), text.size()) != text.size()) {
        fail("cannot write standard output", errno);
    }
}

void writeFile(const std::string& path, const std::string& text, bool replace)
{
    const std::string what = "cannot write " + path;
    if (!replace && std::filesystem::exists(std::filesystem::symlink_status(path))) {
        throw OutputError(what + ": the file exists (--force replaces it)");
    }
    TemporaryFile file(path);
    if (file.fd() < 0) {
        fail(what, errno);
    }
    // mkstemp makes the file for its owner alone; the file gets the
    // permissions any file the probe creates would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(file.fd(), 0666 & ~mask) != 0 ||
        writeAll(file.fd(), text.data(), text.size()) != text.size() || !file.close()) {
        fail(what, errno);
    }
    // link() never replaces: a file made meanwhile is not overwritten.
    const int placed = replace ? ::rename(file.name().c_str(), path.c_str())
                               : ::link(file.name().c_str(), path.c_str());
    if (placed != 0) {
        if (errno == EEXIST) {
            throw OutputError(what + ": the file exists (--force replaces it)");
        }
        fail(what, errno);
    }
    if (replace) {
        file.keep();
    }
}

}  // namespace probe

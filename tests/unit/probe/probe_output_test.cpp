// The probe's files written whole or not at all, and its progress line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "probe_output.h"
#include "probe_progress.h"
#include "zozhost/testing/temp_dir.h"

namespace probe::test {
namespace {

// Copies the whole file through its stream buffer. A file that cannot be opened gives "" just like
// an empty one, so compare with text that is not empty.
std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WriteFile, WritesAWholeNewFileAndReplacesOnlyWhenAsked)
{
    zozhost::TempDir dir;
    const std::filesystem::path file = dir.path() / "site.json";
    writeFile(file.string(), "first\n", false);
    EXPECT_EQ(contentOf(file), "first\n");
    try {
        // The refusal must come before the file is touched; the content is read again below to
        // show that the first text survived.
        writeFile(file.string(), "second\n", false);
        ADD_FAILURE() << "an existing file was replaced";
    } catch (const OutputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot write " + file.string() + ": the file exists (--force replaces it)");
    }
    EXPECT_EQ(contentOf(file), "first\n");
    writeFile(file.string(), "second\n", true);
    EXPECT_EQ(contentOf(file), "second\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // The mode must be that of a plainly created file. With a umask of 022 this is 0644, whereas a
    // file made by mkstemp and renamed would keep 0600.
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The umask can be read only by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST(WriteFile, AFileThatCannotBeWrittenIsAnErrorWithTheReason)
{
    // The parent directory does not exist, so creating the file fails even with replacing allowed.
    zozhost::TempDir dir;
    const std::string file = (dir.path() / "absent" / "report.html").string();
    try {
        writeFile(file, "text", true);
        ADD_FAILURE() << "no error";
    } catch (const OutputError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + file + ": No such file or directory");
    }
}

// What the line writes, read from a pipe.
std::string shownBy(bool shown, const std::function<void(ProgressLine&)>& use)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    {
        // The line erases itself when destroyed, so this scope must end before the pipe is read.
        // The write end is then closed, or read would wait forever instead of returning 0.
        ProgressLine line(shown, fds[1]);
        use(line);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    return text;
}

TEST(ProgressLine, RewritesOneLineAndErasesItAtTheEnd)
{
    // The same steps run shown and hidden. Each text starts with a carriage return and the
    // sequence that clears to the line's end.
    const auto steps = [](ProgressLine& line) {
        line.show("device 1 of 2: Who-Is");
        line.show("device 1 of 2: analog-input 22220");
    };
    // Not a terminal: 80 columns, so the line keeps at most 79.
    EXPECT_EQ(shownBy(true, steps),
              "\r\033[Kdevice 1 of 2: Who-Is\r\033[Kdevice 1 of 2: analog-input 22220\r\033[K");
    EXPECT_EQ(shownBy(false, steps), "");
    // A line that never showed a text has nothing to erase and writes nothing.
    EXPECT_EQ(shownBy(true, [](ProgressLine&) {}), "");
    EXPECT_EQ(shownBy(true, [](ProgressLine& line) { line.show(std::string(100, 'x')); }),
              "\r\033[K" + std::string(79, 'x') + "\r\033[K");
}

}  // namespace
}  // namespace probe::test

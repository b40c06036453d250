// The README's --help blocks are what the programs print: each block starts
// with the line "$ PROGRAM --help" and runs to the next "$ " line or the end
// of its code block. Trailing blanks (Boost.Program_options pads its
// columns) are not compared, and the plug-in folder the build installs to
// stands as the README shows it, the amd64 packages' folder.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace it {
namespace {

using namespace std::chrono_literals;

std::string trimmedRight(std::string line)
{
    line.erase(line.find_last_not_of(" \t") + 1);
    return line;
}

const std::string kReadmePluginDir = "/usr/lib/x86_64-linux-gnu/zoz/plugins";

std::string asInTheReadme(std::string line)
{
    const std::string built = DUZORIZ_INSTALLED_PLUGIN_DIR;
    const std::size_t at = line.find(built);
    if (at != std::string::npos) {
        line.replace(at, built.size(), kReadmePluginDir);
    }
    return trimmedRight(line);
}

std::vector<std::string> readmeBlock(const std::string& command)
{
    std::ifstream readme(DUZORIZ_README_PATH);
    std::vector<std::string> block;
    bool inside = false;
    for (std::string line; std::getline(readme, line);) {
        if (inside && (line.rfind("$ ", 0) == 0 || line.rfind("```", 0) == 0)) {
            break;
        }
        if (inside) {
            block.push_back(trimmedRight(line));
        }
        inside = inside || line == "$ " + command;
    }
    return block;
}

struct HelpCase {
    const char* name;
    const char* path;
};

class HelpText : public testing::TestWithParam<HelpCase> {};

TEST_P(HelpText, MatchesTheReadme)
{
    const HelpCase& c = GetParam();
    const std::vector<std::string> documented = readmeBlock(std::string(c.name) + " --help");
    ASSERT_FALSE(documented.empty()) << "no \"$ " << c.name << " --help\" block in the README";
    ChildProcess::Options options;
    options.argv = {c.path, "--help"};
    ChildProcess program(options);
    const auto status = program.wait(30s);
    ASSERT_TRUE(status && status->exited && status->code == 0);
    std::vector<std::string> printed;
    for (const std::string& line : program.lines(ChildProcess::Stream::Out)) {
        printed.push_back(asInTheReadme(line));
    }
    EXPECT_EQ(printed, documented);
}

const HelpCase kPrograms[] = {
    {"duzoriz-host", DUZORIZ_HOST_PATH},
    {"duzoriz-probe", DUZORIZ_PROBE_PATH},
};
INSTANTIATE_TEST_SUITE_P(Readme, HelpText, testing::ValuesIn(kPrograms), [](const auto& info) {
    std::string name = info.param.name;
    name.erase(name.find('-'), 1);
    return name;
});

}  // namespace
}  // namespace it

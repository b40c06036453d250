#include "support/temp_work_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

TempWorkDir::TempWorkDir() : previous_(fs::current_path())
{
    std::string pattern = (fs::temp_directory_path() / "duzoriz-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
    fs::current_path(path_);
}

TempWorkDir::~TempWorkDir()
{
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
}

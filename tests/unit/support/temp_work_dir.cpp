/*
 * Enters the temporary directory and leaves it again before dir_ itself is destroyed.
 */
#include "support/temp_work_dir.h"

#include <system_error>

namespace fs = std::filesystem;

TempWorkDir::TempWorkDir() : previous_(fs::current_path())
{
    fs::current_path(dir_.path());
}

TempWorkDir::~TempWorkDir()
{
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

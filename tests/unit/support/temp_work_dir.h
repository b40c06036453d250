#pragma once

#include <filesystem>

#include "zozhost/testing/temp_dir.h"

// A fresh temporary directory that is the working directory while the object
// lives. Profiles are looked up relative to the working directory.
class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

private:
    std::filesystem::path previous_;
    zozhost::TempDir dir_;
};

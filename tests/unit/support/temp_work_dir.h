#pragma once

#include <filesystem>

// A fresh directory under the system's temporary directory that is the
// working directory while the object lives, removed afterwards. Profiles
// are looked up relative to the working directory.
class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

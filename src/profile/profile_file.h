#pragma once

#include <string>

// The first profile candidate that exists ("./ini/" before "./ini/zavuva/",
// data id before model string, ".yaml" before ".ini"), or "" when none does.
std::string findProfileFile(unsigned int dataId, const std::string& model);

bool endsWith(const std::string& text, const std::string& suffix);

#pragma once

#include <filesystem>

#include <json/value.h>

namespace it {

// The simulator's default device description: sim/device.json beside sim.js.
std::filesystem::path defaultDescriptionFile();

// The JSON document of `file`; throws std::runtime_error when it cannot be
// read or is not JSON, naming the file.
Json::Value readJsonFile(const std::filesystem::path& file);

}  // namespace it

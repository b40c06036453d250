/*
 * Locates device.json in the directory of the compiled-in simulator path and parses whole files
 * with JsonCpp, whose own error text goes into the exception when the content is malformed.
 */
#include "support/description.h"

#include <fstream>
#include <stdexcept>

#include <json/reader.h>

namespace it {

std::filesystem::path defaultDescriptionFile()
{
    return std::filesystem::path(DUZORIZ_SIMULATOR_PATH).parent_path() / "device.json";
}

Json::Value readJsonFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    Json::CharReaderBuilder builder;
    Json::Value value;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &value, &errors)) {
        throw std::runtime_error(file.string() + ": not JSON: " + errors);
    }
    return value;
}

}  // namespace it

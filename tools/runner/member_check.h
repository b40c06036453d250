#pragma once

#include <string>
#include <vector>

#include <json/value.h>

// `text` as a JSON string, quotes included.
std::string quoted(const std::string& text);

// `where.name`; a name that is not a plain word is quoted as JSON.
std::string memberPath(const std::string& where, const std::string& name);

// Adds a problem for every member of the object `json` that is not one of
// `known`, with the closest known name when one is near (nothing for a
// `json` that is not an object).
void unknownMembers(const Json::Value& json, const std::vector<std::string>& known,
                    const std::string& where, std::vector<std::string>& problems);

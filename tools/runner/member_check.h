#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <json/value.h>

// The most bytes of a name or value a message shows: a longer one is cut
// there (at a character's start) and its size follows, as in
// "1234567890..." (4194304 bytes).
constexpr std::size_t kShownBytes = 40;

// `text` as a JSON string, quotes included, cut as above.
std::string quoted(const std::string& text);

// `text` as it is, cut as above.
std::string shown(const std::string& text);

// `where.name` (`name` alone when `where` is empty); a name that is not a
// plain word is quoted as JSON.
std::string memberPath(const std::string& where, const std::string& name);

// Adds "WHERE.NAME: unknown member (did you mean "KNOWN"?)" for every member
// of the object `json` that is not one of `known`, or "(known: A, B)" when no
// known name is near (nothing for a `json` that is not an object).
void unknownMembers(const Json::Value& json, const std::vector<std::string>& known,
                    const std::string& where, std::vector<std::string>& problems);

#pragma once

#include <string>
#include <vector>

// The known name nearest to `name` in edits (insert, delete, replace,
// ignoring case), when one is near enough to be a slip: at most half its own
// length away, two edits at least. Empty when none is.
std::string closestName(const std::string& name, const std::vector<std::string>& known);

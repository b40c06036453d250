#pragma once

#include <string>

// The id of a mode 1 signal's template setting: the signal id with the
// characters at positions 3 and 8 replaced by '6' and '1'. Ids shorter than
// nine characters have no setting id: the result is then empty.
std::string settingId(const std::string& signalId);

#pragma once

#include <string>

namespace duzoriz_config {

// The id of a mode 1 signal's template setting (the key of its aoSettings
// template): the signal id with the characters at positions 3 and 8
// replaced by '6' and '1'. Ids shorter than nine characters have no setting
// id: the result is then empty.
inline std::string settingId(const std::string& signalId)
{
    if (signalId.size() < 9) {
        return std::string();
    }
    std::string id = signalId;
    id[3] = '6';
    id[8] = '1';
    return id;
}

}  // namespace duzoriz_config

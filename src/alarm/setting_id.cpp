/*
 * Patches a copy of the id: "abcdefghi" becomes "abc6efgh1".
 */
#include "setting_id.h"

std::string settingId(const std::string& signalId)
{
    if (signalId.size() < 9) {
        return std::string();
    }
    std::string id = signalId;
    id[3] = '6';
    id[8] = '1';
    return id;
}

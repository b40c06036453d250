#pragma once

// The profile modes that b_mode_ selects; any other value loads and
// evaluates no profile.
namespace profile_mode {

constexpr int kIniFile = 1;          // signals of an INI profile file
constexpr int kMobileAlarmIds = 3;   // signal names and alarm ids of the JSON settings
constexpr int kThresholdTables = 5;  // the four threshold tables of the JSON settings

}  // namespace profile_mode

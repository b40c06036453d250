#pragma once

// The members of a device's configuration (the JSON object handed to Init
// and InitSetting) that duzoriz.so reads, for the plug-in and for the
// runner's check of a site file.

namespace duzoriz_config {

// {"appSetting": {"b_mode": "1"}, "thresholdSetting": {NAME: ENTRY, ...}}
inline constexpr char kAppSetting[] = "appSetting";
inline constexpr char kMode[] = "b_mode";
inline constexpr char kThresholdSetting[] = "thresholdSetting";

// An ENTRY: the signal's name, and in mode 3 the parts of its mobile alarm
// id in order, in mode 5 its id and four threshold levels.
inline constexpr char kSignalName[] = "SignalName";
inline constexpr char kId[] = "ID";
inline constexpr char kNmAlarmId[] = "NMAlarmID";
inline constexpr char kSignalNumber[] = "SignalNumber";
inline constexpr const char* kMobileIdParts[] = {kNmAlarmId, kId, kSignalNumber};

// A mode 5 level's members: the value that raises it, the value that
// recovers from it, and its alarm level.
struct LevelMembers {
    const char* value;
    const char* recoverValue;
    const char* alarmLevel;
};
inline constexpr LevelMembers kUp = {"UpValue", "UpReconverValue", "UpAlarmLevel"};
inline constexpr LevelMembers kUp2 = {"Up2Value", "Up2ReconverValue", "Up2AlarmLevel"};
inline constexpr LevelMembers kLow = {"LowValue", "LowReconverValue", "LowAlarmLevel"};
inline constexpr LevelMembers kLow2 = {"Low2Value", "Low2ReconverValue", "Low2AlarmLevel"};
inline constexpr const LevelMembers* kLevels[] = {&kUp, &kUp2, &kLow, &kLow2};

}  // namespace duzoriz_config

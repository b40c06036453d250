#pragma once

#include <optional>
#include <string>
#include <vector>

// What the plug-in logged while one device was configured (its InitSetting
// and cache restore), read back from its fixed log lines.
struct ConfigurationLog {
    struct Signal {
        std::string key;
        std::string id;
        std::string name;
    };
    struct Alarm {
        std::string key;
        std::string id;
    };
    struct MobileId {
        std::string key;
        std::string id;  // "NMALARMID;ID;SIGNALNUMBER;"
    };
    struct MissingField {
        std::string key;
        std::string field;
    };

    // "InitSetting DATA_ID b_mode_:M": the mode read; none when b_mode was not read.
    std::optional<int> mode;
    // "parse ini/yaml filename:NAME": the profile chosen, "" when none was found.
    std::optional<std::string> profile;
    // The "[AI]" signals of "first:... second:... name:...", after "AI DATA_ID".
    std::vector<Signal> signals;
    std::vector<Alarm> alarms;
    // Mode 3: the mobile alarm ids stored, and the fields that were missing.
    std::vector<MobileId> mobileIds;
    std::vector<MissingField> missing;
};

// Reads the lines of device `dataId`; lines it does not know are passed over.
ConfigurationLog readConfigurationLog(const std::vector<std::string>& lines, unsigned dataId);

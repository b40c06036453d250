#pragma once

// Settings entry: members of UniDataDevice, part of core/UniDataDevice.h.

#include <mutex>

#include "core/log_line.h"
#include "core/profile_mode.h"
#include "duzoriz/config_members.h"
#include "profile/leading_int.h"
#include "profile/profile_file.h"
#include "profile/threshold_settings.h"

// No lock is held across the hand-over: the host's InitSetting may call back
// into the device.
template <class DataT, class BaseT, int SpType>
bool UniDataDevice<DataT, BaseT, SpType>::InitSetting(const Json::Value& config)
{
    applyProfile(config);
    return this->ZELVDevice::InitSetting(config);
}

// The mode is set after its profile is loaded, and also when the load throws,
// so a round evaluates either the earlier mode with its tables or the new
// mode with the new ones.
template <class DataT, class BaseT, int SpType>
void UniDataDevice<DataT, BaseT, SpType>::applyProfile(const Json::Value& config)
{
    const std::uint32_t dataId = this->DataId();
    updateRecord([this, dataId] { data_.dataId = dataId; }, false);
    std::lock_guard<std::mutex> settings(settingsMutex_);
    const int mode = readMode(config, dataId);
    try {
        switch (mode) {
        case profile_mode::kIniFile:
            loadProfileFile();
            break;
        case profile_mode::kMobileAlarmIds:
            loadMobileAlarmIds(config, this->dataId_, signalNameMap_, mobileAlarmIdMap_,
                               this->levelMap_, this->valueMap_);
            break;
        case profile_mode::kThresholdTables: {
            ThresholdTables tables = loadThresholdTables(config);
            std::lock_guard<std::mutex> data(dataMutex_);
            upThresholdMap_.swap(tables.up);
            up2ThresholdMap_.swap(tables.up2);
            lowThresholdMap_.swap(tables.low);
            low2ThresholdMap_.swap(tables.low2);
            break;
        }
        default:
            break;
        }
    } catch (...) {
        b_mode_ = mode;
        throw;
    }
    b_mode_ = mode;
}

// The mode the configuration sets, or the current one when it sets none.
template <class DataT, class BaseT, int SpType>
int UniDataDevice<DataT, BaseT, SpType>::readMode(const Json::Value& config,
                                                  std::uint32_t dataId) const
{
    const int current = b_mode_;
    // A configuration that is neither an object nor null makes the JSON
    // library throw here, and the exception leaves InitSetting.
    const Json::Value& app = config[duzoriz_config::kAppSetting];
    if (app == Json::Value() || !app.isObject()) {
        return current;
    }
    const Json::Value& mode = app[duzoriz_config::kMode];
    // An array or an object has no text form: the mode stays as it was.
    if (mode == Json::Value() || mode.isArray() || mode.isObject()) {
        return current;
    }
    const int read = leadingInt(mode.asString());
    log_line("InitSetting ", dataId, " b_mode_:", read);
    return read;
}

template <class DataT, class BaseT, int SpType>
void UniDataDevice<DataT, BaseT, SpType>::loadProfileFile()
{
    const std::string name = findProfileFile(this->DataId(), this->DeviceType());
    if (name.empty()) {
        log_line("data_id:", this->DataId(), " model:", this->DeviceType(), " b ini not found");
    }
    log_line("parse ini/yaml filename:", name);
    if (name.empty()) {
        return;
    }
    // No reader exists for ".yaml" profiles: such a file is chosen but not read.
    if (!endsWith(name, ".yaml") && endsWith(name, ".ini")) {
        std::lock_guard<std::mutex> data(dataMutex_);
        loadIniProfile(name, aiSignalMap_, alarmSignalIdMap_);
    }
    dumpAiSignalMap(this->DataId(), aiSignalMap_);
}

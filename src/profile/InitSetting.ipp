#pragma once

// Settings entry: members of UniDataDevice, part of core/UniDataDevice.h.

#include <mutex>

#include "core/log_line.h"
#include "profile/leading_int.h"
#include "profile/profile_file.h"
#include "profile/threshold_settings.h"

template <class DataT, class BaseT, int SpType>
bool UniDataDevice<DataT, BaseT, SpType>::InitSetting(const Json::Value& config)
{
    std::lock_guard<std::mutex> round(roundMutex_);
    return applySettings(config);
}

template <class DataT, class BaseT, int SpType>
bool UniDataDevice<DataT, BaseT, SpType>::applySettings(const Json::Value& config)
{
    data_.dataId = this->DataId();
    readMode(config);
    switch (b_mode_) {
    case 1:
        loadProfileFile();
        break;
    case 3:
        loadMobileAlarmIds(config, this->dataId_, signalNameMap_, mobileAlarmIdMap_,
                           this->levelMap_, this->valueMap_);
        break;
    case 5: {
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
    return this->ZELVDevice::InitSetting(config);
}

template <class DataT, class BaseT, int SpType>
void UniDataDevice<DataT, BaseT, SpType>::readMode(const Json::Value& config)
{
    if (!config.isObject()) {
        return;
    }
    const Json::Value& app = config["appSetting"];
    if (app == Json::Value() || !app.isObject()) {
        return;
    }
    const Json::Value& mode = app["b_mode"];
    // An array or an object has no text form: the mode stays as it was.
    if (mode == Json::Value() || mode.isArray() || mode.isObject()) {
        return;
    }
    b_mode_ = leadingInt(mode.asString());
    const std::uint32_t dataId = data_.dataId;
    log_line("InitSetting ", dataId, " b_mode_:", b_mode_);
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

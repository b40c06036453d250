#pragma once

// Round completion: members of UniDataDevice, part of core/UniDataDevice.h.

#include <cstring>
#include <mutex>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "core/log_line.h"
#include "core/profile_mode.h"
#include "duzoriz/setting_id.h"
#include "host/get_ttime.h"

template <class DataT, class BaseT, int SpType>
void UniDataDevice<DataT, BaseT, SpType>::RoundDone()
{
    this->hasData_ = true;
    this->lastRoundTime_ = boost::posix_time::second_clock::local_time();
    const ttime_t stamp = get_ttime(this->lastRoundTime_);
    std::memcpy(data_.timeStamp, stamp.data(), stamp.size());
    const auto* record = reinterpret_cast<const unsigned char*>(&data_);
    this->ZELVDevice::SendSP(SpType, record, sizeof(DataT), false);
    this->Reset();
    this->roundState_ = 1;
    this->batchCheckFlag_ = false;
    this->RunCheckThreshold();
    const int mode = b_mode_;
    if (mode == profile_mode::kIniFile) {
        this->GenJsonData();
        std::lock_guard<std::mutex> data(dataMutex_);
        evaluateSignals();
    } else if (mode == profile_mode::kThresholdTables) {
        this->GenJsonData();
        std::lock_guard<std::mutex> data(dataMutex_);
        evaluateThresholdTables();
    }
    log_line("rvSize is ", this->thresholdBatch_.size());
    const bool batchResult = this->ZELVDevice::DoBatchCheckThreshold(this->thresholdBatch_);
    this->batchCheckFlag_ = batchResult || this->batchCheckFlag_;
    this->ZELVDevice::SaveDeviceHistory(record, sizeof(DataT));
    this->thresholdBatch_.clear();
}

// Mode 1: the host's threshold check and the analog report of every INI
// signal that has a numeric value this round.
template <class DataT, class BaseT, int SpType>
void UniDataDevice<DataT, BaseT, SpType>::evaluateSignals()
{
    for (const auto& entry : aiSignalMap_) {
        const std::string& signalId = entry.second.first;
        const std::string& name = entry.second.second;
        // The lookup adds a null member for a signal without a value.
        const Json::Value& member = jsonData_[entry.first];
        if (member == Json::Value() || !member.isNumeric()) {
            continue;  // no value, or one that is no number
        }
        const std::string templateId = duzoriz_config::settingId(signalId);
        if (templateId.empty()) {
            continue;  // too short to carry a setting id
        }
        const float value = member.asFloat();
        this->ZELVDevice::CheckThreshold(templateId, name, value, 1);
        CheckAOReport(templateId, signalId, value);
    }
}

// Mode 5: the four alarm-level tables, upper levels first.
template <class DataT, class BaseT, int SpType>
void UniDataDevice<DataT, BaseT, SpType>::evaluateThresholdTables()
{
    CheckSignalThresholdMap(upThresholdMap_, true);
    CheckSignalThresholdMap(up2ThresholdMap_, true);
    CheckSignalThresholdMap(lowThresholdMap_, false);
    CheckSignalThresholdMap(low2ThresholdMap_, false);
}

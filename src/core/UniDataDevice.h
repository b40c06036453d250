#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <boost/date_time/posix_time/ptime.hpp>
#include <json/value.h>

#include "core/ThresholdEntry.h"
#include "profile/ini_profile.h"

// The generic device layer between a host device base and a concrete driver:
// the data record, the profile mode and tables, the round's values and the
// round completion that evaluates them.
template <class DataT, class BaseT, int SpType>
class UniDataDevice : public BaseT {
public:
    UniDataDevice();
    ~UniDataDevice() override = default;

    using BaseT::LoadFromCache;
    bool LoadFromCache(const unsigned char* data, int length) override;
    void RoundDone() override;
    bool InitSetting(const Json::Value& config) override;

    virtual void RunCheckThreshold() {}
    virtual void GenJsonData() {}

protected:
    void CheckSignalThresholdMap(ThresholdTable& table, bool upper);
    bool CheckAOReport(const std::string& templateId, const std::string& signalId, float value);

    DataT data_;
    int b_mode_;
    std::map<std::string, std::string> mobileAlarmIdMap_;
    std::map<std::string, std::string> signalNameMap_;
    AlarmSignalIdMap alarmSignalIdMap_;
    ThresholdTable upThresholdMap_;
    ThresholdTable up2ThresholdMap_;
    ThresholdTable lowThresholdMap_;
    ThresholdTable low2ThresholdMap_;
    boost::posix_time::ptime lastTime_;
    std::mutex dataMutex_;
    Json::Value jsonData_;
    AiSignalMap aiSignalMap_;
    // Held across every polling round, every restore and the settings entry:
    // RoundDone never runs on two threads, a round never mixes with a
    // restore and never sees a half-applied profile. Taken before
    // bacnetMutex_ and dataMutex_.
    std::mutex roundMutex_;

    // The settings entry without taking roundMutex_, which the caller holds.
    bool applySettings(const Json::Value& config);

private:
    void readMode(const Json::Value& config);
    void loadProfileFile();
    void evaluateSignals();
    void evaluateThresholdTables();
};

template <class DataT, class BaseT, int SpType>
UniDataDevice<DataT, BaseT, SpType>::UniDataDevice() : b_mode_(1)
{
    std::memset(&data_, 0, sizeof(DataT));
    b_mode_ = 1;
}

template <class DataT, class BaseT, int SpType>
bool UniDataDevice<DataT, BaseT, SpType>::LoadFromCache(const unsigned char* data, int length)
{
    if (length != static_cast<int>(sizeof(DataT))) {
        return false;
    }
    std::lock_guard<std::mutex> round(roundMutex_);
    std::memcpy(&data_, data, sizeof(DataT));
    this->hasData_ = true;
    RoundDone();
    return true;
}

// The template's members, defined beside the code of their concern. These
// .ipp files are part of this header and are not included anywhere else.
#include "alarm/CheckAOReport.ipp"
#include "alarm/CheckSignalThresholdMap.ipp"
#include "alarm/RoundDone.ipp"
#include "profile/InitSetting.ipp"

#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <boost/date_time/posix_time/ptime.hpp>
#include <json/value.h>

#include "core/ThresholdEntry.h"
#include "core/profile_mode.h"
#include "core/record_lock.h"
#include "profile/ini_profile.h"

// The generic device layer between a host device base and a concrete driver:
// the data record, the profile mode and tables, the round's values and the
// round completion that evaluates them.
//
// Locks.
// - recordLock_ covers every write of data_ (a round's values, a restore, the
//   data id) with the RoundDone that follows it, on the caller's thread: the
//   sampling thread runs its rounds' RoundDone, a LoadFromCache caller its
//   own before it returns, InitSetting none. No BACnet exchange runs under
//   it. A host service called from a RoundDone that calls back into the
//   device on the same thread has its update run right after that RoundDone
//   (see RecordLock); a host service must not wait for another thread that
//   restores the same device.
// - The profile tables and jsonData_ are under dataMutex_; b_mode_ is atomic
//   and set after the tables of its mode are in.
// - settingsMutex_ keeps two settings entries apart while they read a
//   configuration and load its profile; no host call is made under it.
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

    // Runs `apply` (a write of data_ and the host base's record state) and,
    // when `complete`, RoundDone after it, under recordLock_. `apply` is
    // copied when the update is deferred: it holds what it writes by value.
    template <class Apply>
    void updateRecord(Apply apply, bool complete);

    // The settings entry up to the hand-over to the host base: the data id,
    // the mode and its profile.
    void applyProfile(const Json::Value& config);

    DataT data_;
    std::atomic<int> b_mode_;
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
    std::mutex settingsMutex_;

private:
    RecordLock recordLock_;

    int readMode(const Json::Value& config, std::uint32_t dataId) const;
    void loadProfileFile();
    void evaluateSignals();
    void evaluateThresholdTables();
};

template <class DataT, class BaseT, int SpType>
UniDataDevice<DataT, BaseT, SpType>::UniDataDevice() : b_mode_(profile_mode::kIniFile)
{
    std::memset(&data_, 0, sizeof(DataT));
    b_mode_ = profile_mode::kIniFile;
}

// The restore is an update of its own: it never mixes with a round's values,
// and waits only for the RoundDone of other threads, never for an exchange.
template <class DataT, class BaseT, int SpType>
bool UniDataDevice<DataT, BaseT, SpType>::LoadFromCache(const unsigned char* data, int length)
{
    if (length != static_cast<int>(sizeof(DataT))) {
        return false;
    }
    DataT record;
    std::memcpy(&record, data, sizeof(DataT));
    updateRecord(
        [this, record] {
            std::memcpy(&data_, &record, sizeof(DataT));
            this->hasData_ = true;
        },
        true);
    return true;
}

template <class DataT, class BaseT, int SpType>
template <class Apply>
void UniDataDevice<DataT, BaseT, SpType>::updateRecord(Apply apply, bool complete)
{
    recordLock_.run([this, apply, complete] {
        apply();
        if (complete) {
            this->RoundDone();
        }
    });
}

// The template's members, defined beside the code of their concern. These
// .ipp files are part of this header and are not included anywhere else.
#include "alarm/CheckAOReport.ipp"
#include "alarm/CheckSignalThresholdMap.ipp"
#include "alarm/RoundDone.ipp"
#include "profile/InitSetting.ipp"

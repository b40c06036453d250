#pragma once

#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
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
//
// Locks. No lock of the device is held across a host call except dataMutex_,
// which the evaluation holds across its own host calls. A host service may
// therefore call LoadFromCache, InitSetting or Get_Value from the round's
// other host calls and from the host's InitSetting, on any thread.
// - The record and RoundDone belong to one thread at a time: every write of
//   data_ (a round's values, a restore, the data id) is an update run by
//   updateRecord, one after the other, each restore and complete round
//   followed by its RoundDone before the next update starts. A caller that
//   finds another thread running updates queues its own and returns: it
//   never waits for a RoundDone, so a host service that calls back, or waits
//   for a thread that does, cannot deadlock with it.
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
    // when `complete`, RoundDone after it; on this thread, or, while another
    // thread runs updates, on that thread after the updates queued before
    // it. Rethrows the first exception of the updates it ran, after the rest.
    void updateRecord(std::function<void()> apply, bool complete);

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
    struct RecordUpdate {
        std::function<void()> apply;
        bool complete = false;
    };

    int readMode(const Json::Value& config, std::uint32_t dataId) const;
    void loadProfileFile();
    void evaluateSignals();
    void evaluateThresholdTables();

    // Held only to queue or take an update, never across one.
    std::mutex updateMutex_;
    bool updating_ = false;  // a thread is running the queued updates
    std::deque<RecordUpdate> updates_;
};

template <class DataT, class BaseT, int SpType>
UniDataDevice<DataT, BaseT, SpType>::UniDataDevice() : b_mode_(1)
{
    std::memset(&data_, 0, sizeof(DataT));
    b_mode_ = 1;
}

// The restore is an update of its own: it never mixes with a round's values
// and waits for no RoundDone of another thread.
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
void UniDataDevice<DataT, BaseT, SpType>::updateRecord(std::function<void()> apply, bool complete)
{
    {
        std::lock_guard<std::mutex> lock(updateMutex_);
        updates_.push_back({std::move(apply), complete});
        if (updating_) {
            return;
        }
        updating_ = true;
    }
    // An exception ends its own update only: the updates queued behind it
    // belong to callers that have returned.
    std::exception_ptr failure;
    for (;;) {
        RecordUpdate next;
        {
            std::lock_guard<std::mutex> lock(updateMutex_);
            if (updates_.empty()) {
                updating_ = false;
                break;
            }
            next = std::move(updates_.front());
            updates_.pop_front();
        }
        try {
            next.apply();
            if (next.complete) {
                this->RoundDone();
            }
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The template's members, defined beside the code of their concern. These
// .ipp files are part of this header and are not included anywhere else.
#include "alarm/CheckAOReport.ipp"
#include "alarm/CheckSignalThresholdMap.ipp"
#include "alarm/RoundDone.ipp"
#include "profile/InitSetting.ipp"

#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "core/UniDataDevice.h"
#include "core/duzoriz_Data_t.h"
#include "driver/duzoriz.h"
#include "host/ZOZBacNetDevice.h"

// A device of the template alone whose GenJsonData fills jsonData_ from a
// script, with its state open to tests.
class TestDevice : public UniDataDevice<duzoriz_Data_t, ZOZBacNetDevice, 5156> {
public:
    using Base = UniDataDevice<duzoriz_Data_t, ZOZBacNetDevice, 5156>;
    using Base::aiSignalMap_;
    using Base::alarmSignalIdMap_;
    using Base::b_mode_;
    using Base::baoSettingMap_;
    using Base::batchCheckFlag_;
    using Base::CheckAOReport;
    using Base::CheckSignalThresholdMap;
    using Base::data_;
    using Base::dataId_;
    using Base::dataMutex_;
    using Base::hasData_;
    using Base::jsonData_;
    using Base::lastRoundTime_;
    using Base::levelMap_;
    using Base::low2ThresholdMap_;
    using Base::lowThresholdMap_;
    using Base::mobileAlarmIdMap_;
    using Base::roundState_;
    using Base::signalNameMap_;
    using Base::thresholdBatch_;
    using Base::up2ThresholdMap_;
    using Base::upThresholdMap_;
    using Base::valueMap_;

    TestDevice() { deviceType_ = "duzoriz"; }

    int process_data(int, unsigned char*, int) override { return 0; }

    // Called by RoundDone in modes 1 and 5; counts the calls.
    void GenJsonData() override
    {
        ++genJsonDataCalls;
        if (fillJson) {
            fillJson(jsonData_);
        }
    }

    std::function<void(Json::Value&)> fillJson;
    std::atomic<int> genJsonDataCalls{0};
};

// The driver with its state and its round open to tests.
class DuzorizProbe : public duzoriz {
public:
    using duzoriz::b_mode_;
    using duzoriz::bacnetMutex_;
    using duzoriz::data_;
    using duzoriz::dataId_;
    using duzoriz::do_sample;
    using duzoriz::driverFlag_;
    using duzoriz::hasData_;
    using duzoriz::peerAddress_;

    bool sampling() const { return sampleThread_ != nullptr; }
    std::thread::id samplingThreadId() const { return sampleThread_->get_id(); }
};

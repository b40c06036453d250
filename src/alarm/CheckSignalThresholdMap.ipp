#pragma once

// Four-level threshold evaluation: members of UniDataDevice, part of core/UniDataDevice.h.

#include "alarm/threshold_step.h"

template <class DataT, class BaseT, int SpType>
void UniDataDevice<DataT, BaseT, SpType>::CheckSignalThresholdMap(ThresholdTable& table, bool upper)
{
    const Json::Value& values = jsonData_;
    for (auto& item : table) {
        const std::string& name = item.first;
        ThresholdEntry& entry = item.second;
        const Json::Value* member = values.find(name.data(), name.data() + name.size());
        if (member == nullptr || !member->isNumeric()) {
            continue;
        }
        const float value = member->asFloat();
        const float threshold = std::get<kThreshold>(entry);
        bool& active = std::get<kActive>(entry);
        active = nextActive(active, value, threshold, std::get<kRecoverValue>(entry), upper);
        const std::string text = valueText(value);
        const std::string message =
            active ? thresholdMessage(text, threshold, upper) : std::string();
        this->ZELVDevice::CheckThresholdBool(std::get<kAlarmLevel>(entry), name,
                                             std::get<kAlarmId>(entry), text, message, active, 1);
    }
}

#pragma once

// Analog report throttling: members of UniDataDevice, part of core/UniDataDevice.h.

#include <ctime>

#include "alarm/report_rules.h"

template <class DataT, class BaseT, int SpType>
bool UniDataDevice<DataT, BaseT, SpType>::CheckAOReport(const std::string& templateId,
                                                        const std::string& signalId, float value)
{
    auto& settings = this->baoSettingMap_;
    auto own = settings.find(signalId);
    if (own == settings.end()) {
        const auto shared = settings.find(templateId);
        if (shared == settings.end()) {
            return false;
        }
        own = settings.emplace(signalId, shared->second).first;
    }
    ZELVDevice::BAOSetting& setting = own->second;
    if (!reportDue(setting, value, std::time(nullptr))) {
        return false;
    }
    setting.lastReportValue = value;
    setting.lastReportTime = static_cast<std::uint32_t>(std::time(nullptr));
    this->ZELVDevice::CheckAOReport(signalId, value);
    return true;
}

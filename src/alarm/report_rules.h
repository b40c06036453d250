#pragma once

#include <ctime>

#include "host/ZELVDevice.h"

// The change since the last report exceeds absDelta.
bool absRuleFires(const ZELVDevice::BAOSetting& setting, float value);

// The value leaves the band of percentDelta percent around the last reported
// value; the band is scaled by the magnitude of that value.
bool percentRuleFires(const ZELVDevice::BAOSetting& setting, float value);

// The clock has passed lastReportTime plus periodMinutes, in whole seconds.
bool periodRuleFires(const ZELVDevice::BAOSetting& setting, std::time_t now);

// Whether any enabled rule fires (each enabled rule is evaluated).
bool reportDue(const ZELVDevice::BAOSetting& setting, float value, std::time_t now);

#pragma once

#include "host/Provider.h"

// Creates duzoriz devices; the caller owns each device it gets.
class duzorizProvider : public ZOZSocketDeviceProvider {
public:
    ~duzorizProvider() override = default;
    ZOZSocketDevice* create() const override;
};

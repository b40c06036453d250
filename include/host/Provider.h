#pragma once

#include "host/api.h"

class ZOZSocketDevice;

// The host's root factory type; providers are shared as std::shared_ptr<Provider>.
class HOST_API Provider {
public:
    virtual ~Provider() {}
};

// The host's factory base for socket-based devices.
class HOST_API ZOZSocketDeviceProvider : public Provider {
public:
    ~ZOZSocketDeviceProvider() override {}
    virtual ZOZSocketDevice* create() const = 0;
};

#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "host/api.h"

namespace zozhost {
class BacnetClient;
}

// The host's controller of one device: the host-side settings that
// ZOZBacNetDevice::Init applies, and the BACnet client it talks through.
class HOST_API ZOZController {
public:
    virtual ~ZOZController();

    // "peer" (ADDRESS[:PORT]), "bacnet" ({"timeoutMs", "retries"}) and
    // "aoSettings" ({ID: BAOSetting fields}) of the device, all optional.
    virtual const Json::Value& hostSettings() const = 0;

    // The BACnet client for the device's peer.
    virtual std::shared_ptr<zozhost::BacnetClient> bacnetClient() = 0;
};

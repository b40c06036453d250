#pragma once

#include <memory>
#include <utility>

#include "host/ZOZController.h"
#include "zozhost/bacnet_client.h"

namespace zozhost {

// A controller with fixed host settings and a given BACnet client.
class StaticController : public ZOZController {
public:
    StaticController(Json::Value settings, std::shared_ptr<BacnetClient> client)
        : settings_(std::move(settings)), client_(std::move(client))
    {
    }

    const Json::Value& hostSettings() const override { return settings_; }
    std::shared_ptr<BacnetClient> bacnetClient() override { return client_; }

    // Cancels the device's BACnet client, if it has one: a read in progress
    // and every later one fail at once. A stopping host calls it before it
    // destroys the device, so the destruction need not wait out a read.
    void cancel()
    {
        if (client_) {
            client_->cancel();
        }
    }

private:
    Json::Value settings_;
    std::shared_ptr<BacnetClient> client_;
};

}  // namespace zozhost

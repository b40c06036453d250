#pragma once

#include <memory>
#include <utility>

#include "host/ZOZController.h"

namespace host {

// A controller with fixed host settings and a given BACnet client.
class StaticController : public ZOZController {
public:
    StaticController(Json::Value settings, std::shared_ptr<BacnetClient> client)
        : settings_(std::move(settings)), client_(std::move(client))
    {
    }

    const Json::Value& hostSettings() const override { return settings_; }
    std::shared_ptr<BacnetClient> bacnetClient() override { return client_; }

private:
    Json::Value settings_;
    std::shared_ptr<BacnetClient> client_;
};

}  // namespace host

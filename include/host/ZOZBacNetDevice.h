#pragma once

#include <cstdint>
#include <memory>

#include <boost/thread/mutex.hpp>

#include "host/ZOZSocketDevice.h"
#include "host/api.h"

namespace zozhost {
class BacnetClient;
}

enum BACnetObjectType { OBJECT_ANALOG_INPUT = 0 };
enum BACNET_PROPERTY_ID { PROP_PRESENT_VALUE = 85 };

// The host's BACnet/IP client device: one ReadProperty request and its reply
// at a time, each pair under bacnetMutex_.
class HOST_API ZOZBacNetDevice : public ZOZSocketDevice {
public:
    ZOZBacNetDevice();
    ~ZOZBacNetDevice() override;

    // Applies the host's own settings of the device from its controller.
    bool Init(std::weak_ptr<ZOZController> controller, unsigned int dataId,
              const Json::Value& config) override;

    int Send_Read_Property_Request_Address(BACnetObjectType type, std::uint32_t instance,
                                           BACNET_PROPERTY_ID property, std::uint32_t index);
    int Receive();

protected:
    boost::mutex bacnetMutex_;
    float receivedValue_;

private:
    std::shared_ptr<zozhost::BacnetClient> bacnetClient_;
};

#include "host/ZOZBacNetDevice.h"

#include <boost/thread/lock_guard.hpp>

#include "host/ZOZController.h"
#include "zozhost/bacnet_client.h"
#include "zozhost/events.h"

namespace {

// The BacnetFailure event of a failed send or receive, when the client says
// why it failed.
void reportFailure(const ZOZBacNetDevice& device, const std::string& peer,
                   const zozhost::BacnetClient& client)
{
    const zozhost::BacnetFailure failure = client.lastFailure();
    if (failure.kind == zozhost::BacnetFailure::Kind::None) {
        return;
    }
    zozhost::Event event;
    event.name = "BacnetFailure";
    event.dataId = device.DataId();
    event.args["peer"] = peer;
    event.args["objectType"] = failure.objectType;
    event.args["instance"] = failure.instance;
    event.args["property"] = failure.property;
    event.args["kind"] = bacnet::kindName(failure.kind);
    event.args["reason"] = bacnet::describe(failure);
    zozhost::emitEvent(std::move(event));
}

}  // namespace

ZOZBacNetDevice::ZOZBacNetDevice() : receivedValue_(0)
{
}

ZOZBacNetDevice::~ZOZBacNetDevice() = default;

bool ZOZBacNetDevice::Init(std::weak_ptr<ZOZController> controller, unsigned int dataId,
                           const Json::Value& config)
{
    const bool result = ZELVDevice::Init(controller, dataId, config);
    const std::shared_ptr<ZOZController> owner = controller.lock();
    if (owner) {
        const Json::Value& peer = owner->hostSettings()["peer"];
        // A round may be using the client: swap it between two requests.
        boost::lock_guard<boost::mutex> lock(bacnetMutex_);
        peerAddress_ = peer.isString() ? peer.asString() : std::string();
        bacnetClient_ = owner->bacnetClient();
    }
    return result;
}

int ZOZBacNetDevice::Send_Read_Property_Request_Address(BACnetObjectType type,
                                                        std::uint32_t instance,
                                                        BACNET_PROPERTY_ID property,
                                                        std::uint32_t index)
{
    if (!bacnetClient_) {
        return 0;
    }
    const int result = bacnetClient_->sendReadProperty(static_cast<std::uint16_t>(type), instance,
                                                       static_cast<std::uint32_t>(property), index);
    if (result == 0) {
        reportFailure(*this, peerAddress_, *bacnetClient_);
    }
    return result;
}

int ZOZBacNetDevice::Receive()
{
    if (!bacnetClient_) {
        return 0;
    }
    float value = 0;
    const int result = bacnetClient_->receive(value);
    if (result != 0) {
        receivedValue_ = value;
    } else {
        reportFailure(*this, peerAddress_, *bacnetClient_);
    }
    return result;
}

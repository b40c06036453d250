#include "zozhost/udp_bacnet_client.h"

#include <sys/socket.h>

#include "bacnet/shared_port.h"
#include "bacnet/udp_client.h"

namespace zozhost {

UdpBacnetClient::UdpBacnetClient(const std::string& peer, int timeoutMs, int retries,
                                 const bacnet::TransportOptions& options)
    : client_(std::make_unique<bacnet::UdpClient>(peer, timeoutMs, retries, options))
{
}

UdpBacnetClient::~UdpBacnetClient() = default;

int UdpBacnetClient::sendReadProperty(std::uint16_t objectType, std::uint32_t instance,
                                      std::uint32_t property, std::uint32_t arrayIndex)
{
    return client_->sendReadProperty(objectType, instance, property, arrayIndex);
}

int UdpBacnetClient::receive(float& value)
{
    return client_->receive(value);
}

BacnetFailure UdpBacnetClient::lastFailure() const
{
    return client_->lastFailure();
}

void UdpBacnetClient::cancel()
{
    client_->cancel();
}

std::uint16_t UdpBacnetClient::localPort() const
{
    return client_->localPort();
}

HeldLocalPort::HeldLocalPort(std::uint16_t port) : port_(bacnet::SharedPort::open(AF_INET, port))
{
}

std::vector<LocalPortQueue> localPortQueues()
{
    std::vector<LocalPortQueue> queues;
    for (const bacnet::SharedPort::ReceiveBuffer& buffer : bacnet::SharedPort::receiveBuffers()) {
        queues.push_back({buffer.port, buffer.asked, buffer.granted});
    }
    return queues;
}

}  // namespace zozhost

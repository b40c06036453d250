#pragma once

#include <cstdint>
#include <string>

#include "bacnet/udp_client.h"
#include "zozhost/bacnet_client.h"

namespace host {

// The host's BACnet client over BACnet/IP: the BACnet library's UdpClient
// behind the host interface.
class UdpBacnetClient : public BacnetClient {
public:
    // As bacnet::UdpClient's constructor, and throws as it does.
    UdpBacnetClient(const std::string& peer, int timeoutMs, int retries,
                    const bacnet::TransportOptions& options = {})
        : client_(peer, timeoutMs, retries, options)
    {
    }

    int sendReadProperty(std::uint16_t objectType, std::uint32_t instance, std::uint32_t property,
                         std::uint32_t arrayIndex) override
    {
        return client_.sendReadProperty(objectType, instance, property, arrayIndex);
    }
    int receive(float& value) override { return client_.receive(value); }
    BacnetFailure lastFailure() const override { return client_.lastFailure(); }
    void cancel() override { client_.cancel(); }

    std::uint16_t localPort() const { return client_.localPort(); }

private:
    bacnet::UdpClient client_;
};

}  // namespace host

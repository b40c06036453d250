#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bacnet/transport_options.h"
#include "zozhost/bacnet_client.h"

namespace bacnet {
class SharedPort;
class UdpClient;
}  // namespace bacnet

namespace zozhost {

// The host's BACnet client over BACnet/IP: the BACnet library's UdpClient
// (the driver's reads, without the heap after construction) behind the host
// interface.
class UdpBacnetClient : public BacnetClient {
public:
    // `peer` as "HOST[:PORT]" (port 47808 when omitted); `options` the route
    // of a device behind a router and a fixed local port. Throws
    // std::invalid_argument for a bad peer text, timeoutMs < 1 or
    // retries < 0, std::runtime_error when the name does not resolve or the
    // socket cannot be opened.
    UdpBacnetClient(const std::string& peer, int timeoutMs, int retries,
                    const bacnet::TransportOptions& options = {});
    ~UdpBacnetClient() override;

    UdpBacnetClient(const UdpBacnetClient&) = delete;
    UdpBacnetClient& operator=(const UdpBacnetClient&) = delete;

    int sendReadProperty(std::uint16_t objectType, std::uint32_t instance, std::uint32_t property,
                         std::uint32_t arrayIndex) override;
    int receive(float& value) override;
    BacnetFailure lastFailure() const override;
    void cancel() override;

    // The local port the requests are sent from.
    std::uint16_t localPort() const;

private:
    std::unique_ptr<bacnet::UdpClient> client_;
};

// A fixed local port, bound and held open for the clients of IPv4 peers
// that give it: they join it. Held before the process opens any ephemeral
// socket, it cannot be taken by one. Throws std::runtime_error naming the
// port when it cannot be bound (in use by another program, say).
class HeldLocalPort {
public:
    explicit HeldLocalPort(std::uint16_t port);

private:
    std::shared_ptr<bacnet::SharedPort> port_;
};

// The receive queue of a fixed local port: the octets asked of the kernel
// for its clients, and those it granted.
struct LocalPortQueue {
    std::uint16_t port = 0;
    int asked = 0;
    int granted = 0;
};

// The receive queues of the fixed local ports open now. The clients' ports
// are this library's: a host process that links the BACnet library itself
// sees none of them there.
std::vector<LocalPortQueue> localPortQueues();

}  // namespace zozhost

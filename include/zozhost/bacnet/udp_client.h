#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zozhost/bacnet/codec.h"
#include "zozhost/bacnet/peer.h"
#include "zozhost/bacnet_client.h"

namespace bacnet {

// ReadProperty over BACnet/IP on a UDP socket of its own, bound to an
// ephemeral local port. One caller at a time; all state lives in the object.
class UdpClient : public host::BacnetClient {
public:
    // `peer` as accepted by parsePeer; a host name is resolved here, an IPv4
    // address preferred. Throws std::invalid_argument for a bad peer text,
    // timeoutMs < 1 or retries < 0, std::runtime_error when the name does
    // not resolve or the socket cannot be opened.
    explicit UdpClient(const std::string& peer, int timeoutMs = 3000, int retries = 3);
    ~UdpClient() override;

    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    // Sends the request under the next invoke id (wrapping after 255) and
    // returns 1; returns 0 for an unencodable object or a failed send.
    int sendReadProperty(std::uint16_t objectType, std::uint32_t instance, std::uint32_t property,
                         std::uint32_t arrayIndex) override;

    // Waits up to timeoutMs for the reply from the peer's address and port,
    // then resends the same datagram, up to `retries` times. Returns 1 with
    // the value, or 0 after Error/Reject/Abort, the last timeout, a socket
    // error, or when no request is pending. Ends the pending request.
    int receive(float& value) override;

private:
    enum class Outcome { Value, Failed, TimedOut };

    void open(const std::string& host, std::uint16_t port);
    bool send(const std::vector<std::uint8_t>& datagram);
    Outcome awaitReply(float& value);
    Outcome readOne(float& value);
    bool isFromPeer(const sockaddr_storage& from, socklen_t fromLength) const;
    void discardQueued();

    int socket_ = -1;
    sockaddr_storage peer_{};
    socklen_t peerLength_ = 0;
    int timeoutMs_;
    int retries_;
    std::uint8_t nextInvokeId_ = 0;
    bool pending_ = false;
    ReadPropertyRequest request_{};
    std::vector<std::uint8_t> datagram_;
};

}  // namespace bacnet

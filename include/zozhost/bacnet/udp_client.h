#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "zozhost/bacnet/codec.h"
#include "zozhost/bacnet/peer.h"
#include "zozhost/bacnet_client.h"

namespace bacnet {

// ReadProperty over BACnet/IP on a UDP socket of its own, bound to an
// ephemeral local port and connected to the peer, so the kernel passes on
// only the peer's datagrams. One caller at a time; all state lives in the
// object. cancel() may be called from any thread.
class UdpClient : public host::BacnetClient {
public:
    // `peer` as accepted by parsePeer; a host name is resolved here, an IPv4
    // address preferred. Throws std::invalid_argument for a bad peer text,
    // timeoutMs < 1 or retries < 0, std::runtime_error when the name does
    // not resolve or the socket cannot be opened. A peer that cannot be
    // connected to yet (no route) is tried again on every send.
    explicit UdpClient(const std::string& peer, int timeoutMs = 3000, int retries = 3);
    ~UdpClient() override;

    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    // Sends the request under the next invoke id (wrapping after 255) and
    // returns 1; returns 0 for an unencodable object, a failed send or after
    // cancel().
    int sendReadProperty(std::uint16_t objectType, std::uint32_t instance, std::uint32_t property,
                         std::uint32_t arrayIndex) override;

    // Waits up to timeoutMs for the reply from the peer's address and port,
    // then resends the same datagram, up to `retries` times; an attempt the
    // peer refuses (ICMP port unreachable) ends at once and the next is sent
    // at once. Returns 1 with the value, or 0 after Error/Reject/Abort, a
    // reply whose value is not a REAL, the last attempt, a socket error,
    // cancel(), or when no request is pending. Ends the pending request.
    int receive(float& value) override;

    host::BacnetFailure lastFailure() const override;
    void cancel() override;

    // The local port the requests are sent from.
    std::uint16_t localPort() const;

private:
    enum class Outcome { Sent, Value, Failed, TimedOut, Refused };

    void open(const std::string& peer);
    Outcome transmit();
    Outcome awaitReply(float& value);
    bool setWait(int waitMs);
    Outcome readOne(int waitMs, float& value);
    Outcome fail(host::BacnetFailure::Kind kind, std::uint32_t code = 0, std::uint32_t detail = 0);
    bool isFromPeer(const sockaddr_storage& from, socklen_t fromLength) const;
    void discardQueued();

    int socket_ = -1;
    std::atomic<bool> cancelled_{false};
    bool connected_ = false;
    sockaddr_storage peer_{};
    socklen_t peerLength_ = 0;
    int timeoutMs_;
    int retries_;
    std::uint8_t nextInvokeId_ = 0;
    bool pending_ = false;
    Outcome firstAttempt_ = Outcome::Sent;  // how the pending request's first send went
    ReadPropertyRequest request_{};
    RequestDatagram datagram_;
    int waitMs_ = 0;          // the socket's receive time-out; 0: none set yet
    bool unsettled_ = false;  // the last exchange ended without its reply
    host::BacnetFailure failure_;
};

}  // namespace bacnet

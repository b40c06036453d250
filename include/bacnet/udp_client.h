#pragma once

#include <cstdint>
#include <string>

#include "bacnet/codec.h"
#include "bacnet/exchange.h"
#include "bacnet/read_outcome.h"

namespace bacnet {

// ReadProperty of one REAL over BACnet/IP on the request engine (Exchange)
// with a Transport of its own: the driver's reads, without the heap. One
// caller at a time; all state lives in the object. cancel() may be called
// from any thread.
class UdpClient {
public:
    // `peer` as accepted by parsePeer; `options` as the Transport takes them
    // (the route of a device behind a router). Throws std::invalid_argument for a
    // bad peer text, timeoutMs < 1 or retries < 0, std::runtime_error when
    // the name does not resolve or the socket cannot be opened.
    explicit UdpClient(const std::string& peer, int timeoutMs = 3000, int retries = 3,
                       const TransportOptions& options = {});

    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    // Sends the request under the next invoke id (wrapping after 255) and
    // returns 1; returns 0 for an unencodable object, a failed send or after
    // cancel().
    int sendReadProperty(std::uint16_t objectType, std::uint32_t instance, std::uint32_t property,
                         std::uint32_t arrayIndex);

    // Waits up to timeoutMs for the reply from the peer's address and port,
    // then resends the same datagram, up to `retries` times; an attempt the
    // peer refuses ends at once and the next is sent at once (unreachable
    // only when every attempt was refused). Returns 1 with the value, or 0
    // after Error/Reject/Abort, a segmented reply (answered with an Abort),
    // a reply whose value is not a REAL, the last attempt, a socket error,
    // cancel(), or when no request is pending. Ends the pending request.
    int receive(float& value);

    // How the last sendReadProperty or receive that returned 0 failed.
    ReadOutcome lastFailure() const { return failure_; }
    void cancel() { exchange_.cancel(); }

    // The local port the requests are sent from.
    std::uint16_t localPort() const { return exchange_.transport().localPort(); }

private:
    enum class Taken { No, Value, Failed };

    Taken classify(const std::uint8_t* data, std::size_t length, float& value);
    void failWith(const ReadOutcome& outcome);

    Exchange exchange_;
    int retries_;
    bool pending_ = false;
    ReadPropertyRequest request_{};
    RequestDatagram datagram_;
    bool unsettled_ = false;  // the last exchange ended without its reply
    UndecodableCount undecodable_;
    ReadOutcome failure_;
};

}  // namespace bacnet

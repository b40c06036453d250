#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bacnet/file_descriptor.h"

// The floor of a round: a minimal ReadProperty responder on loopback, and a
// bare client that makes the same exchanges with a connected socket and a
// blocking receive. Both only speak the one request shape the device sends.
namespace floorbench {

// Request as the device sends it: BVLC (4), NPDU 01 04, APDU 00 05 ID 0C,
// then context 0 object identifier (0C + 4 octets), context 1 property.
constexpr std::size_t kInvokeIdAt = 8;
constexpr std::size_t kObjectAt = 10;
// The shortest request encodeAck answers.
constexpr std::size_t kShortestRequest = kObjectAt + 5;
// Room for what encodeAck writes.
constexpr std::size_t kAckSize = 64;

// The REAL Complex-ACK of `request` (the device's request shape) into `ack`,
// echoing its invoke id, object and property; returns its length.
std::size_t encodeAck(const std::uint8_t* request, std::uint8_t* ack, float value);

// Answers every ReadProperty request with a REAL Complex-ACK echoing the
// invoke id, object and property, on `threads` sockets of one port, a
// thread each (the kernel keeps each client on one of them).
class Responder {
public:
    explicit Responder(int threads = 1);
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // "127.0.0.1:PORT"
    std::string address() const;

private:
    void serve(int socket);

    std::vector<bacnet::FileDescriptor> sockets_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Nine plain request/reply exchanges, as a bare client makes them.
class BareClient {
public:
    explicit BareClient(const std::string& address);
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    // Reads the nine present values once; false when a reply is missing
    // (none within 2 s).
    bool round();

private:
    bacnet::FileDescriptor socket_;
    std::uint8_t invokeId_ = 0;
    std::array<std::vector<std::uint8_t>, 9> requests_;
};

}  // namespace floorbench

#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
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

// A request as the responder saw it: its client's port and when it came.
struct Arrival {
    std::uint16_t port;
    std::chrono::steady_clock::time_point at;
};

// Answers every ReadProperty request with a REAL Complex-ACK echoing the
// invoke id, object and property, on `threads` sockets of one port, a
// thread each (the kernel keeps each client on one of them). With `record`
// it keeps the arrival of every request, taken as it is received.
class Responder {
public:
    explicit Responder(int threads = 1, bool record = false);
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // "127.0.0.1:PORT"
    std::string address() const;
    std::uint16_t port() const { return port_; }

    // The arrivals recorded so far.
    std::vector<Arrival> arrivals() const;

private:
    void serve(int socket);

    std::vector<bacnet::FileDescriptor> sockets_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    const bool record_;
    mutable std::mutex arrivalsMutex_;
    std::vector<Arrival> arrivals_;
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

#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bacnet/file_descriptor.h"
#include "datagram.h"

namespace bacnet::test {

// A datagram the responder sends in answer to a request.
struct Outgoing {
    Bytes datagram;
    bool fromOtherPort = false;  // sent from a second socket on another port
};

struct Received {
    Bytes datagram;
    sockaddr_in from{};
};

// Answers the requests seen so far (the last one is the new one).
using Script = std::function<std::vector<Outgoing>(const std::vector<Bytes>& requests)>;

// A BACnet device stand-in on 127.0.0.1: a thread that receives up to
// `maxRequests` datagrams within a fixed time limit and answers each by the
// script.
class UdpResponder {
public:
    explicit UdpResponder(Script script, int maxRequests = 16);
    ~UdpResponder();

    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    // "127.0.0.1:PORT" of the main socket.
    std::string peer() const;

    // Stops the thread, collects datagrams still queued without answering
    // them, and returns every request received.
    std::vector<Received> finish();

private:
    void run();
    bool serveOne();
    void receiveInto(int socket, Received& received);

    Script script_;
    int maxRequests_;
    FileDescriptor socket_;
    FileDescriptor otherSocket_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Received> received_;
    std::thread thread_;
};

// "127.0.0.1:PORT" of a loopback port nobody listens on: bound once, then
// let go, so that the kernel refuses datagrams to it.
std::string closedLoopbackPeer();

// The ReadProperty-ACK a device sends for `request`: it echoes the request's
// invoke id, object, property and array index around the REAL `value`.
Bytes ackFor(const Bytes& request, float value);

// The ReadProperty-ACK for `request` with any application-tagged values
// (hex) between the opening and closing tag 3.
Bytes ackWithValuesFor(const Bytes& request, const std::string& valuesHex);

// The first segment of a ReadProperty-ACK for `request` (more follows,
// sequence number 0, window 4), as a server sends a reply too long for one
// APDU.
Bytes segmentedAckFor(const Bytes& request);

// Error (object, unknown-object), Reject and Abort for the request's invoke id.
Bytes errorFor(const Bytes& request);
// Error of a class and code below 256.
Bytes errorFor(const Bytes& request, std::uint8_t errorClass, std::uint8_t errorCode);
Bytes rejectFor(const Bytes& request);
Bytes abortFor(const Bytes& request);

// Invoke id of an encoded request (the ninth octet).
std::uint8_t invokeIdOf(const Bytes& request);

}  // namespace bacnet::test

#include "floor_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bacnet/codec.h"
#include "duzoriz/record.h"
#include "zozhost/system_error.h"

namespace floorbench {
namespace {

constexpr const std::array<std::uint32_t, 9>& kInstances = kDuzorizInstances;

// The responder's socket options, set before it binds: one of several
// sockets on the port (SO_REUSEPORT; the kernel gives each client's
// datagrams to one of them), a wake-up now and then to see the stop flag, and
// a queue as long as the system allows (net.core.rmem_max), since the
// responder stands for every device's controller and devices started in
// step send at one moment.
void setResponderOptions(int fd)
{
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
    const timeval wake{0, 100 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof(wake));
    const int queue = 4 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &queue, sizeof(queue));
}

// A UDP socket connected to loopback `port`, or a responder's socket bound
// to it (0: any).
bacnet::FileDescriptor loopbackSocket(std::uint16_t port, bool connectTo)
{
    bacnet::FileDescriptor fd(socket(AF_INET, SOCK_DGRAM, 0));
    if (!fd) {
        throw std::runtime_error(zozhost::systemError("socket", errno));
    }
    if (!connectTo) {
        setResponderOptions(fd.get());
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    if ((connectTo ? connect(fd.get(), raw, sizeof(address))
                   : bind(fd.get(), raw, sizeof(address))) != 0) {
        throw std::runtime_error(zozhost::systemError(connectTo ? "connect" : "bind", errno));
    }
    return fd;
}

}  // namespace

// Complex-ACK 30 ID 0C, the echoed object (0C + 4) and property (19 55),
// then the value 3E 44 REAL 3F, behind BVLC and NPDU headers.
std::size_t encodeAck(const std::uint8_t* request, std::uint8_t* ack, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const std::uint8_t head[] = {0x81, 0x0A, 0x00, 0x17, 0x01, 0x00, 0x30, request[kInvokeIdAt],
                                 0x0C};
    std::size_t n = 0;
    for (const std::uint8_t byte : head) {
        ack[n++] = byte;
    }
    std::memcpy(ack + n, request + kObjectAt, 5);
    n += 5;
    const std::uint8_t tail[] = {0x19,
                                 0x55,
                                 0x3E,
                                 0x44,
                                 static_cast<std::uint8_t>(bits >> 24),
                                 static_cast<std::uint8_t>(bits >> 16),
                                 static_cast<std::uint8_t>(bits >> 8),
                                 static_cast<std::uint8_t>(bits),
                                 0x3F};
    for (const std::uint8_t byte : tail) {
        ack[n++] = byte;
    }
    return n;
}

Responder::Responder(int threads, bool record) : record_(record)
{
    for (int i = 0; i < std::max(threads, 1); ++i) {
        sockets_.push_back(loopbackSocket(port_, false));
        if (i == 0) {
            sockaddr_in bound{};
            socklen_t length = sizeof(bound);
            getsockname(sockets_[0].get(), reinterpret_cast<sockaddr*>(&bound), &length);
            port_ = ntohs(bound.sin_port);
        }
    }
    for (const bacnet::FileDescriptor& socket : sockets_) {
        threads_.emplace_back(&Responder::serve, this, socket.get());
    }
}

Responder::~Responder()
{
    stop_ = true;
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

std::string Responder::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<Arrival> Responder::arrivals() const
{
    std::lock_guard<std::mutex> lock(arrivalsMutex_);
    return arrivals_;
}

void Responder::serve(int socket)
{
    std::uint8_t request[1500];
    std::uint8_t ack[kAckSize];
    while (!stop_) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t n = recvfrom(socket, request, sizeof(request), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < static_cast<ssize_t>(kShortestRequest)) {
            continue;
        }
        if (record_) {
            const auto at = std::chrono::steady_clock::now();
            const auto* source = reinterpret_cast<const sockaddr_in*>(&from);
            std::lock_guard<std::mutex> lock(arrivalsMutex_);
            arrivals_.push_back({ntohs(source->sin_port), at});
        }
        const std::size_t length = encodeAck(request, ack, 21.5f);
        sendto(socket, ack, length, 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
    }
}

BareClient::BareClient(const std::string& address)
    : socket_(loopbackSocket(
          static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))), true))
{
    for (std::size_t i = 0; i < kInstances.size(); ++i) {
        requests_[i] = bacnet::encodeReadProperty({0, 0, kInstances[i], 85, bacnet::kArrayAll});
    }
    // A lost request ends the round as failed instead of blocking for good.
    const timeval wait{2, 0};
    setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
}

bool BareClient::round()
{
    std::uint8_t reply[1500];
    for (std::vector<std::uint8_t>& datagram : requests_) {
        datagram[kInvokeIdAt] = invokeId_++;
        if (send(socket_.get(), datagram.data(), datagram.size(), 0) < 0 ||
            recv(socket_.get(), reply, sizeof(reply), 0) <= 0) {
            return false;
        }
    }
    return true;
}

}  // namespace floorbench

/*
 * Runs a scripted UDP peer on a background thread and builds the BACnet replies it can send. Each
 * request received is appended to a shared history, and the script gets the whole history and
 * returns the datagrams that go back to the sender. Stopping joins the thread before draining the
 * main socket, so the history can then be used without the lock. The reply builders copy the
 * invoke id, and for acknowledgements also the service choice and tags, out of the request.
 */
#include "udp_responder.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "loopback_socket.h"

namespace bacnet::test {
namespace {

// Offsets in a request: 4 BVLC + 2 NPDU octets, then the APDU header
// 00 05 <invoke id>, then the service choice and its tags.
constexpr std::size_t kInvokeIdOffset = 8;
constexpr std::size_t kServiceOffset = 9;
constexpr auto kLifetime = std::chrono::seconds(30);
constexpr int kPollSliceMs = 20;

// Puts the invoke id between header and body: header "60" with body "09" gives the APDU 60, id, 09
// behind the two NPDU octets.
Bytes apduReply(const std::string& headerHex, const Bytes& request, const std::string& bodyHex)
{
    Bytes npduAndApdu = hexBytes("01 00 " + headerHex);
    npduAndApdu.push_back(invokeIdOf(request));
    const Bytes body = hexBytes(bodyHex);
    npduAndApdu.insert(npduAndApdu.end(), body.begin(), body.end());
    return unicast(toHex(npduAndApdu));
}

}  // namespace

UdpResponder::UdpResponder(Script script, int maxRequests)
    : script_(std::move(script)), maxRequests_(maxRequests)
{
    socket_ = boundUdpSocket(INADDR_LOOPBACK, 0);
    otherSocket_ = boundUdpSocket(INADDR_LOOPBACK, 0);
    port_ = localPortOf(socket_.get());
    // Started last, because run() uses the sockets at once.
    thread_ = std::thread([this] { run(); });
}

UdpResponder::~UdpResponder()
{
    finish();
}

std::string UdpResponder::peer() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<Received> UdpResponder::finish()
{
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    // Takes at most maxRequests_ further datagrams, so a peer that keeps sending cannot hold this
    // loop. A repeated call, such as the destructor's, skips the join and appends what has arrived
    // since.
    for (int i = 0; i < maxRequests_; ++i) {
        Received received;
        receiveInto(socket_.get(), received);
        if (received.datagram.empty()) {
            break;
        }
        received_.push_back(received);
    }
    return received_;
}

void UdpResponder::run()
{
    const auto deadline = std::chrono::steady_clock::now() + kLifetime;
    int served = 0;
    // With no traffic, a stop request is noticed within one poll slice of 20 ms, not at the
    // deadline.
    while (!stop_ && served < maxRequests_ && std::chrono::steady_clock::now() < deadline) {
        served += serveOne() ? 1 : 0;
    }
}

// Waits one poll slice for a request and answers it.
bool UdpResponder::serveOne()
{
    pollfd entry{socket_.get(), POLLIN, 0};
    if (poll(&entry, 1, kPollSliceMs) <= 0) {
        return false;
    }
    Received received;
    receiveInto(socket_.get(), received);
    if (received.datagram.empty()) {
        return false;
    }
    // Copied under the lock so that the script runs without holding it.
    std::vector<Bytes> requests;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(received);
        for (const Received& r : received_) {
            requests.push_back(r.datagram);
        }
    }
    for (const Outgoing& out : script_(requests)) {
        // The destination is the requester either way; only the source port differs.
        sendto(out.fromOtherPort ? otherSocket_.get() : socket_.get(), out.datagram.data(),
               out.datagram.size(), 0, reinterpret_cast<const sockaddr*>(&received.from),
               sizeof received.from);
    }
    return true;
}

// Leaves `received.datagram` empty when nothing is queued.
void UdpResponder::receiveInto(int fd, Received& received)
{
    std::uint8_t buffer[2048];
    socklen_t length = sizeof received.from;
    // Must not block: finish() drains until a call brings nothing.
    const ssize_t size = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&received.from), &length);
    if (size > 0) {
        received.datagram.assign(buffer, buffer + size);
    }
}

std::string closedLoopbackPeer()
{
    const FileDescriptor fd = boundUdpSocket(INADDR_LOOPBACK, 0);
    return "127.0.0.1:" + std::to_string(localPortOf(fd.get()));
}

Bytes ackFor(const Bytes& request, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Shifts put the most significant octet first whatever the host's byte order: 1.5 becomes 44
    // 3F C0 00 00.
    const std::uint8_t real[] = {
        0x44, static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
        static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    return ackWithValuesFor(request, toHex(real, sizeof real));
}

Bytes ackWithValuesFor(const Bytes& request, const std::string& valuesHex)
{
    // At least ten octets are needed, so that the service choice at index 9 exists.
    if (request.size() <= kServiceOffset) {
        throw std::invalid_argument("request too short to answer");
    }
    const Bytes echoed(request.begin() + kServiceOffset, request.end());
    return apduReply("30", request, toHex(echoed) + "3E" + valuesHex + "3F");
}

Bytes segmentedAckFor(const Bytes& request)
{
    if (request.size() <= kServiceOffset) {
        throw std::invalid_argument("request too short to answer");
    }
    const Bytes echoed(request.begin() + kServiceOffset, request.end());
    // Sequence number and window sit between the invoke id and the service choice; the value is
    // REAL 21.5.
    Bytes reply = apduReply("3C", request, "00 04" + toHex(echoed) + "3E 44 41 AC 00 00 3F");
    return reply;
}

Bytes errorFor(const Bytes& request)
{
    return errorFor(request, 1, 31);
}

Bytes errorFor(const Bytes& request, std::uint8_t errorClass, std::uint8_t errorCode)
{
    const std::uint8_t body[] = {0x0C, 0x91, errorClass, 0x91, errorCode};
    return apduReply("50", request, toHex(body, sizeof body));
}

Bytes rejectFor(const Bytes& request)
{
    return apduReply("60", request, "09");
}

Bytes abortFor(const Bytes& request)
{
    return apduReply("71", request, "04");
}

std::uint8_t invokeIdOf(const Bytes& request)
{
    // at() throws on fewer than nine octets, which is the only length check for error, reject and
    // abort replies.
    return request.at(kInvokeIdOffset);
}

}  // namespace bacnet::test

#include "zozhost/bacnet/exchange.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "zozhost/bacnet/peer.h"
#include "zozhost/system_error.h"
#include "zozhost/time_left.h"

namespace bacnet {
namespace {

using Clock = std::chrono::steady_clock;
using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// Larger than any BACnet/IP datagram (1497-octet NPDU plus BVLC header).
constexpr std::size_t kReceiveBufferSize = 2048;

AddressList resolve(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_family = AF_UNSPEC;
    if (host.find(':') != std::string::npos) {
        hints.ai_family = AF_INET6;
        hints.ai_flags = AI_NUMERICHOST;
    }
    addrinfo* result = nullptr;
    const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result);
    if (status != 0) {
        throw std::runtime_error("cannot resolve BACnet peer " + host + ": " +
                                 gai_strerror(status));
    }
    return AddressList(result, &freeaddrinfo);
}

// BACnet/IP devices are IPv4 hosts: a name with both kinds of address goes
// to its first IPv4 one.
const addrinfo& preferIpv4(const addrinfo& first)
{
    for (const addrinfo* entry = &first; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            return *entry;
        }
    }
    return first;
}

bool bindEphemeral(int socket, int family)
{
    sockaddr_storage local{};
    socklen_t length = sizeof(sockaddr_in);
    if (family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(local).sin6_family = AF_INET6;
        length = sizeof(sockaddr_in6);
    } else {
        reinterpret_cast<sockaddr_in&>(local).sin_family = AF_INET;
    }
    return bind(socket, reinterpret_cast<const sockaddr*>(&local), length) == 0;
}

bool isRefusal(int error)
{
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH;
}

std::string withError(const std::string& what, int error)
{
    errno = error;
    return host::systemError(what);
}

}  // namespace

Exchange::Exchange(const std::string& peer, int timeoutMs, int retries)
    : timeoutMs_(timeoutMs), retries_(retries)
{
    if (timeoutMs < 1 || retries < 0) {
        throw std::invalid_argument(
            "BACnet timeout must be at least 1 ms and retries not negative");
    }
    std::string host;
    std::uint16_t port = 0;
    std::string error;
    if (!parsePeer(peer, host, port, error)) {
        throw std::invalid_argument("bad BACnet peer address: " + error);
    }
    const AddressList addresses = resolve(host, port);
    const addrinfo& target = preferIpv4(*addresses);
    socket_ = socket(target.ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socket_ < 0) {
        throw std::runtime_error(host::systemError("cannot open BACnet UDP socket"));
    }
    if (!bindEphemeral(socket_, target.ai_family) ||
        connect(socket_, target.ai_addr, target.ai_addrlen) != 0) {
        const std::string message = host::systemError("cannot connect BACnet UDP socket");
        close(socket_);
        socket_ = -1;
        throw std::runtime_error(message);
    }
}

Exchange::~Exchange()
{
    if (socket_ >= 0) {
        close(socket_);
    }
}

Exchange::Outcome Exchange::run(const std::vector<std::uint8_t>& request, const Accept& accept)
{
    Outcome outcome;
    for (int attempt = 0; attempt <= retries_; ++attempt) {
        const ssize_t sent = send(socket_, request.data(), request.size(), 0);
        int error = errno;
        ++outcome.attempts;
        if (sent < 0 && isRefusal(error)) {
            outcome.status = Status::Unreachable;
            outcome.reason = withError("peer unreachable", error);
            return outcome;
        }
        if (sent != static_cast<ssize_t>(request.size())) {
            outcome.reason = sent < 0 ? withError("send failed", error) : "send cut short";
            return outcome;
        }
        switch (awaitReply(accept, outcome.reply, error)) {
        case Wait::Taken:
            outcome.status = Status::Answered;
            return outcome;
        case Wait::Refused:
            outcome.status = Status::Unreachable;
            outcome.reason = withError("peer unreachable", error);
            return outcome;
        case Wait::Error:
            outcome.reason = withError("receive failed", error);
            return outcome;
        case Wait::Nothing:
            break;
        }
    }
    outcome.status = Status::TimedOut;
    outcome.reason = "time-out after " + std::to_string(outcome.attempts) + " attempt" +
                     (outcome.attempts == 1 ? "" : "s") + " of " + std::to_string(timeoutMs_) +
                     " ms";
    return outcome;
}

// One attempt: polls with the time left until the deadline, so datagrams the
// predicate refuses do not extend the wait. `error` is the errno of a
// Refused or Error.
Exchange::Wait Exchange::awaitReply(const Accept& accept, std::vector<std::uint8_t>& reply,
                                    int& error)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    std::uint8_t buffer[kReceiveBufferSize];
    for (int waitMs = timeoutMs_; waitMs > 0; waitMs = host::millisLeft(deadline)) {
        pollfd entry{socket_, POLLIN, 0};
        const int ready = poll(&entry, 1, waitMs);
        if (ready < 0 && errno != EINTR) {
            error = errno;
            return Wait::Error;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t length = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        if (length < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            error = errno;
            return isRefusal(error) ? Wait::Refused : Wait::Error;
        }
        heard_ = true;
        const std::size_t size = static_cast<std::size_t>(length);
        if (size <= sizeof buffer && accept(buffer, size)) {
            reply.assign(buffer, buffer + size);
            return Wait::Taken;
        }
    }
    return Wait::Nothing;
}

}  // namespace bacnet

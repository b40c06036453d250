/*
 * Sends one request datagram to a fixed peer over a connected UDP socket and waits for a reply
 * that the caller's predicate accepts. The constructor connects the socket, run() owns the retry
 * loop and turns each attempt's result into an Outcome, and awaitReply() does the waiting for a
 * single attempt. A refusal can surface at the send or at the receive, because the kernel reports
 * an ICMP error on a later call, so both places check for it. Refusals and socket errors end the
 * run at once; only an attempt that passes without an accepted reply leads to another send.
 */
#include "zozhost/bacnet/exchange.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "zozhost/bacnet/peer_socket.h"
#include "zozhost/system_error.h"
#include "zozhost/time_left.h"

namespace bacnet {
namespace {

using Clock = std::chrono::steady_clock;

// Larger than any BACnet/IP datagram (1497-octet NPDU plus BVLC header).
constexpr std::size_t kReceiveBufferSize = 2048;

bool isRefusal(int error)
{
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH;
}

// systemError() is given no error number, so the saved errno is put back first; calls made since
// the failure may have overwritten it.
std::string withError(const std::string& what, int error)
{
    errno = error;
    return host::systemError(what);
}

}  // namespace

Exchange::Exchange(const std::string& peer, int timeoutMs, int retries)
    : timeoutMs_(timeoutMs), retries_(retries)
{
    checkTimeoutAndRetries(timeoutMs, retries);
    const PeerSocket opened = openPeerSocket(peer);
    socket_ = opened.fd;
    // Connecting a UDP socket sends nothing. It fixes the peer, so the kernel filters out
    // datagrams from other addresses and reports ICMP errors on this socket.
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&opened.peer), opened.peerLength) != 0) {
        // The message is built before close(), which may change errno. The destructor does not run
        // when a constructor throws, so the socket has to be closed here.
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
    // retries_ counts the repeats after the first send: with 2 retries the request goes out at
    // most 3 times.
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
    // The milliseconds are those of one attempt, not the total: 3 attempts of 500 ms wait about
    // 1.5 seconds.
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
        // A time-out and an interrupted poll both go back to the loop header, which works out the
        // time left and ends the attempt when there is none.
        if (ready <= 0) {
            continue;
        }
        // MSG_TRUNC returns the datagram's real length even when it exceeds the buffer, which is
        // how an oversized one is noticed below. MSG_DONTWAIT keeps the call from blocking past
        // the deadline if the datagram that poll announced is gone.
        const ssize_t length = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        if (length < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            error = errno;
            return isRefusal(error) ? Wait::Refused : Wait::Error;
        }
        // Set for every datagram received, including those that are then found too long or refused
        // by the predicate.
        heard_ = true;
        const std::size_t size = static_cast<std::size_t>(length);
        // The size test has to come first: for a cut datagram, size is larger than the bytes held
        // in the buffer.
        if (size <= sizeof buffer && accept(buffer, size)) {
            reply.assign(buffer, buffer + size);
            return Wait::Taken;
        }
    }
    return Wait::Nothing;
}

}  // namespace bacnet

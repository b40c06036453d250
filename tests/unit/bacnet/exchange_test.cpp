/*
 * Drives Exchange over real loopback UDP against a UdpResponder whose function picks the datagrams
 * sent back after a request. A typical case builds an Exchange from a peer, a time-out per attempt
 * and a number of retries, runs one request with a function that judges incoming datagrams, and
 * checks the outcome's reply, attempts and reason. Where the requests themselves matter, finish()
 * yields what the responder received once the run is over. Some cases also bound the elapsed time,
 * from below or from above.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "bacnet/exchange.h"
#include "bacnet/peer.h"
#include "udp_responder.h"

namespace bacnet::test {
namespace {

using Requests = std::vector<Bytes>;
using Clock = std::chrono::steady_clock;

// Long enough that a loaded machine still answers on loopback in time; only
// the failing paths wait this long.
constexpr int kGenerousTimeoutMs = 5000;
// For cases that must run out the clock: two retries make three attempts, 300 ms in all.
constexpr int kShortTimeoutMs = 100;

const Bytes kRequest = hexBytes("81 0A 00 08 01 00 10 08");
const Bytes kReply = hexBytes("81 0A 00 06 01 00");
// As long as kReply and different only in its last octet, so an accept function has to compare
// contents.
const Bytes kOther = hexBytes("81 0A 00 06 01 01");

Exchange::Accept acceptOnly(const Bytes& wanted)
{
    // The lambda keeps its own copy of the wanted bytes, so it stays valid after the argument is
    // gone.
    return [wanted](const std::uint8_t* data, std::size_t length) {
        return Bytes(data, data + length) == wanted;
    };
}

TEST(Exchange, TakesTheAcceptedDatagramAndDropsOthers)
{
    UdpResponder responder([](const Requests&) {
        return std::vector<Outgoing>{{kOther}, {kOther}, {kReply}};
    });
    // With zero retries the reply has to be picked out within the first attempt, after two refused
    // datagrams.
    Exchange exchange(responder.peer(), kGenerousTimeoutMs, 0);
    EXPECT_FALSE(exchange.heardFromPeer());
    const Exchange::Outcome outcome = exchange.run(kRequest, acceptOnly(kReply));
    EXPECT_TRUE(outcome.answered()) << outcome.reason;
    EXPECT_EQ(outcome.reply, kReply);
    EXPECT_EQ(outcome.attempts, 1);
    EXPECT_TRUE(exchange.heardFromPeer());

    const std::vector<Received> received = responder.finish();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].datagram, kRequest);
    EXPECT_EQ(ntohl(received[0].from.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_NE(ntohs(received[0].from.sin_port), kDefaultPort);
}

TEST(Exchange, ResendsTheSameRequestUntilAnswered)
{
    UdpResponder responder([](const Requests& requests) {
        // The function sees the requests so far, so the first two go unanswered and the third gets
        // the reply.
        return requests.size() < 3 ? std::vector<Outgoing>{} : std::vector<Outgoing>{{kReply}};
    });
    // Three retries would allow four attempts; a count of 3 below shows that the answer ends the
    // resending.
    Exchange exchange(responder.peer(), 300, 3);
    const Exchange::Outcome outcome = exchange.run(kRequest, acceptOnly(kReply));
    EXPECT_TRUE(outcome.answered()) << outcome.reason;
    EXPECT_EQ(outcome.attempts, 3);
    const std::vector<Received> received = responder.finish();
    ASSERT_EQ(received.size(), 3u);
    for (const Received& r : received) {
        EXPECT_EQ(r.datagram, kRequest);
        // Both ports are in network order and compare directly; equal ports mean that the resends
        // come from one source port.
        EXPECT_EQ(r.from.sin_port, received[0].from.sin_port);
    }
}

TEST(Exchange, TimesOutAfterEveryAttempt)
{
    UdpResponder responder([](const Requests&) { return std::vector<Outgoing>{}; });
    Exchange exchange(responder.peer(), kShortTimeoutMs, 2);
    const auto started = Clock::now();
    const Exchange::Outcome outcome = exchange.run(kRequest, acceptOnly(kReply));
    const auto elapsed = Clock::now() - started;
    EXPECT_EQ(outcome.failure.kind, ReadOutcome::Kind::Timeout);
    EXPECT_EQ(outcome.attempts, 3);
    EXPECT_EQ(outcome.reason, "time-out after 3 attempts of 100 ms");
    EXPECT_TRUE(outcome.reply.empty());
    EXPECT_GE(elapsed, std::chrono::milliseconds(3 * kShortTimeoutMs));
    EXPECT_FALSE(exchange.heardFromPeer());
    EXPECT_EQ(responder.finish().size(), 3u);
}

// Refused datagrams do not extend an attempt: one that keeps coming still
// ends in a time-out after the one attempt.
TEST(Exchange, RefusedDatagramsDoNotExtendTheWait)
{
    UdpResponder responder([](const Requests&) { return std::vector<Outgoing>(20, {kOther}); });
    Exchange exchange(responder.peer(), 200, 0);
    const auto started = Clock::now();
    const Exchange::Outcome outcome = exchange.run(kRequest, acceptOnly(kReply));
    EXPECT_EQ(outcome.failure.kind, ReadOutcome::Kind::Timeout);
    EXPECT_EQ(outcome.reason, "time-out after 1 attempt of 200 ms");
    // Ten attempts' time: a loaded machine delays the one attempt by far less.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(2000));
    // Hearing from the peer is separate from accepting: refused datagrams count too.
    EXPECT_TRUE(exchange.heardFromPeer());
}

// The socket is connected: a reply from another port of the same host never
// reaches it.
TEST(Exchange, HearsOnlyThePeersPort)
{
    UdpResponder responder([](const Requests&) { return std::vector<Outgoing>{{kReply, true}}; });
    Exchange exchange(responder.peer(), kShortTimeoutMs, 1);
    const Exchange::Outcome outcome = exchange.run(kRequest, acceptOnly(kReply));
    EXPECT_EQ(outcome.failure.kind, ReadOutcome::Kind::Timeout);
    EXPECT_FALSE(exchange.heardFromPeer());
}

// Loopback answers a datagram to a closed port with "port unreachable".
TEST(Exchange, AClosedPortIsUnreachable)
{
    Exchange exchange(closedLoopbackPeer(), kGenerousTimeoutMs, 3);
    const auto started = Clock::now();
    const Exchange::Outcome outcome = exchange.run(kRequest, acceptOnly(kReply));
    // Three retries are left, yet the refusal ends the run on the first attempt.
    EXPECT_EQ(outcome.failure.kind, ReadOutcome::Kind::Unreachable);
    EXPECT_EQ(outcome.reason, "peer unreachable (port unreachable) on 1 attempt");
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kGenerousTimeoutMs));
}

TEST(Exchange, RefusesBadSettings)
{
    // A time-out of zero, a negative retry count, port 0 and an empty peer are argument faults,
    // whereas a well-formed name that does not resolve is a runtime_error.
    EXPECT_THROW(Exchange("127.0.0.1:47808", 0, 0), std::invalid_argument);
    EXPECT_THROW(Exchange("127.0.0.1:47808", 1000, -1), std::invalid_argument);
    EXPECT_THROW(Exchange("127.0.0.1:0", 1000, 0), std::invalid_argument);
    EXPECT_THROW(Exchange("", 1000, 0), std::invalid_argument);
    EXPECT_THROW(Exchange("no-such-host.invalid:47808", 1000, 0), std::runtime_error);
}

}  // namespace
}  // namespace bacnet::test

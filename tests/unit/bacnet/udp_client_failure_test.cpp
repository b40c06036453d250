// Why a read fails, against a scripted peer on loopback; cancellation; and a
// flood of datagrams from another port. Several cases rely on the kernel's
// ICMP port-unreachable replies, which a flood may use up: CTest runs these
// tests one at a time (see CMakeLists.txt).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bacnet/udp_client.h"
#include "udp_responder.h"
#include "zozhost/testing/wait_until.h"

namespace bacnet::test {
namespace {

using namespace std::chrono_literals;
using Kind = ReadOutcome::Kind;
using Clock = std::chrono::steady_clock;
using Requests = std::vector<Bytes>;

// Long enough that a loaded machine still answers on loopback in time. A
// case that ends "at once" must end within half of one attempt: it takes
// milliseconds (a cancel at most the second its canceller may wait), and one
// that waits out an attempt takes all of it, however fast the machine.
constexpr int kGenerousTimeoutMs = 10000;

// A reply to every request, by a builder of the request's reply.
Script replyWith(std::function<Bytes(const Bytes&)> reply)
{
    return [reply](const Requests& requests) {
        return std::vector<Outgoing>{{reply(requests.back())}};
    };
}

// Answers only the client's ReadProperty requests by `reply`, not what else
// it sends (an Abort).
Script answerRequests(std::function<Bytes(const Bytes&)> reply)
{
    return [reply](const Requests& requests) {
        const bool request = requests.back().size() > 9 && requests.back()[6] == 0x00;
        return request ? std::vector<Outgoing>{{reply(requests.back())}} : std::vector<Outgoing>{};
    };
}

Script silent()
{
    return [](const Requests&) { return std::vector<Outgoing>{}; };
}

// Whether thread `tid` of this process sleeps in a system call (state S).
bool blockedInTheKernel(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && text.size() > end + 2 && text[end + 2] == 'S';
}

struct ReasonCase {
    const char* name;
    Script script;
    int timeoutMs;
    int retries;
    Kind kind;
    const char* kindName;
    const char* reason;
    std::size_t requests;  // datagrams the peer saw
};

void PrintTo(const ReasonCase& c, std::ostream* out)
{
    *out << c.name;
}

const ReasonCase kReasonCases[] = {
    {"timeout", silent(), 100, 1, Kind::Timeout, "timeout", "time-out after 2 attempts of 100 ms",
     2},
    {"timeout_single_attempt", silent(), 100, 0, Kind::Timeout, "timeout",
     "time-out after 1 attempt of 100 ms", 1},
    {"error_unknown_object", replyWith([](const Bytes& r) { return errorFor(r); }),
     kGenerousTimeoutMs, 3, Kind::Error, "error", "Error object/unknown-object", 1},
    {"error_unknown_property", replyWith([](const Bytes& r) { return errorFor(r, 2, 32); }),
     kGenerousTimeoutMs, 3, Kind::Error, "error", "Error property/unknown-property", 1},
    {"error_without_name", replyWith([](const Bytes& r) { return errorFor(r, 200, 250); }),
     kGenerousTimeoutMs, 3, Kind::Error, "error", "Error 200/250", 1},
    {"reject", replyWith(rejectFor), kGenerousTimeoutMs, 3, Kind::Reject, "reject",
     "Reject unrecognized-service", 1},
    {"abort", replyWith(abortFor), kGenerousTimeoutMs, 3, Kind::Abort, "abort",
     "Abort segmentation-not-supported", 1},
    {"unsigned_value", replyWith([](const Bytes& r) { return ackWithValuesFor(r, "21 05"); }),
     kGenerousTimeoutMs, 3, Kind::Type, "type", "value is Unsigned, expected REAL", 1},
    {"character_string_value",
     replyWith([](const Bytes& r) { return ackWithValuesFor(r, "75 04 00 61 62 63"); }),
     kGenerousTimeoutMs, 3, Kind::Type, "type", "value is CharacterString, expected REAL", 1},
    {"enumerated_value", replyWith([](const Bytes& r) { return ackWithValuesFor(r, "91 01"); }),
     kGenerousTimeoutMs, 3, Kind::Type, "type", "value is Enumerated, expected REAL", 1},
    // The request accepts no segments: the read ends at the first one, and
    // the second datagram the peer sees is the client's Abort.
    {"segmented_reply", answerRequests(segmentedAckFor), kGenerousTimeoutMs, 3, Kind::Segmented,
     "abort", "segmented reply, not accepted", 2},
    // Replies that cannot be decoded are counted, with the first one's fault.
    {"undecodable_replies",
     replyWith([](const Bytes& r) { return withBvlcLength(ackFor(r, 21.5f), 10); }), 100, 3,
     Kind::Timeout, "timeout",
     "time-out after 4 attempts of 100 ms; 4 replies from the peer could not be decoded: BVLC "
     "length 10 for a datagram of 23",
     4},
    {"undecodable_reply_once",
     [](const Requests& requests) {
         return requests.size() == 1 ? std::vector<Outgoing>{{unicast("02 00 30 00")}}
                                     : std::vector<Outgoing>{};
     },
     100, 1, Kind::Timeout, "timeout",
     "time-out after 2 attempts of 100 ms; 1 reply from the peer could not be decoded: NPDU "
     "version 2",
     2},
    // Neither a late reply to an earlier request nor a malformed datagram
    // from another port is an undecodable reply of the peer's.
    {"late_and_foreign_replies_not_counted",
     [](const Requests& requests) {
         Bytes late = ackFor(requests.back(), 1.0f);
         late.at(7) = static_cast<std::uint8_t>(invokeIdOf(requests.back()) + 1);
         return std::vector<Outgoing>{{late}, {unicast("02 00 30 00"), true}};
     },
     100, 1, Kind::Timeout, "timeout", "time-out after 2 attempts of 100 ms", 2},
    // What a time-out saw is named: a datagram longer than any BACnet/IP
    // one, and the request itself sent back.
    {"oversized_datagram_named",
     [](const Requests&) {
         Bytes huge = unicast("01 00 30");
         huge.resize(3000, 0x00);
         return std::vector<Outgoing>{{withBvlcLength(huge, huge.size())}};
     },
     100, 0, Kind::Timeout, "timeout",
     "time-out after 1 attempt of 100 ms; 1 reply from the peer could not be decoded: a "
     "datagram of 3000 octets, longer than 2048 (no BACnet/IP datagram is)",
     1},
    {"own_request_reflected_named",
     [](const Requests& requests) { return std::vector<Outgoing>{{requests.back()}}; }, 100, 1,
     Kind::Timeout, "timeout",
     "time-out after 2 attempts of 100 ms; 2 replies from the peer could not be decoded: our own "
     "request, sent back",
     2},
};

class UdpClientReason : public testing::TestWithParam<ReasonCase> {};

// Each failure says why, names the object read, and ends the read without
// the resends a time-out would make.
TEST_P(UdpClientReason, FailedReadSaysWhy)
{
    const ReasonCase& c = GetParam();
    UdpResponder responder(c.script);
    UdpClient client(responder.peer(), c.timeoutMs, c.retries);
    ASSERT_EQ(client.sendReadProperty(0, 22232, 85, kArrayAll), 1);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 0);
    const ReadOutcome failure = client.lastFailure();
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_STREQ(kindName(failure.kind), c.kindName);
    EXPECT_EQ(describe(failure), c.reason);
    EXPECT_EQ(failure.objectType, 0u);
    EXPECT_EQ(failure.instance, 22232u);
    EXPECT_EQ(failure.property, 85u);
    EXPECT_EQ(responder.finish().size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(UdpClient, UdpClientReason, testing::ValuesIn(kReasonCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The Abort that answers a segmented reply: Original-Unicast-NPDU, an NPDU
// expecting no reply, an Abort PDU from the client (server bit clear) for
// the request's invoke id, reason segmentation-not-supported (4).
TEST(UdpClient, SegmentedReplyIsAbortedWithSegmentationNotSupported)
{
    UdpResponder responder(answerRequests(segmentedAckFor));
    UdpClient client(responder.peer(), kGenerousTimeoutMs, 3);
    const auto started = Clock::now();
    ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 0);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kGenerousTimeoutMs / 2));
    const std::vector<Received> seen = responder.finish();
    ASSERT_EQ(seen.size(), 2u);
    const Bytes expected =
        unicast("01 00 70 " + toHex(Bytes{invokeIdOf(seen[0].datagram)}) + " 04");
    EXPECT_EQ(toHex(seen[1].datagram), toHex(expected));
}

// The kernel answers datagrams to a closed port with ICMP port unreachable,
// which the connected socket reports: each attempt ends at once and the next
// is sent at once, so the read fails long before one time-out.
TEST(UdpClient, PeerThatRefusesFailsAsUnreachableWithoutWaiting)
{
    UdpClient client(closedLoopbackPeer(), kGenerousTimeoutMs, 3);
    const auto started = Clock::now();
    ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 0);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kGenerousTimeoutMs / 2));
    const ReadOutcome failure = client.lastFailure();
    EXPECT_EQ(failure.kind, Kind::Unreachable);
    EXPECT_EQ(describe(failure), "peer unreachable (port unreachable) on 4 attempts");
}

// Unreachable only when every attempt was refused: the first attempt goes to
// a closed port (refused), the second to the same port, now open and silent.
// The read is a time-out of its two attempts, not an unreachable peer.
TEST(UdpClient, ARefusedAttemptBesideASilentOneIsATimeout)
{
    const std::string peer = closedLoopbackPeer();
    const std::uint16_t port =
        static_cast<std::uint16_t>(std::stoi(peer.substr(peer.find(':') + 1)));
    UdpClient client(peer, 300, 1);
    ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    // The refusal of the first attempt is queued on the client's socket by
    // now; the port opens before the second attempt is sent.
    FileDescriptor silent(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port);
    ASSERT_EQ(bind(silent.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 0);
    const ReadOutcome failure = client.lastFailure();
    EXPECT_EQ(failure.kind, Kind::Timeout) << describe(failure);
    EXPECT_EQ(describe(failure), "time-out after 2 attempts of 300 ms");
    char datagram[64];
    EXPECT_GT(recv(silent.get(), datagram, sizeof datagram, MSG_DONTWAIT), 0)
        << "the second attempt reached the open port";
    EXPECT_LT(recv(silent.get(), datagram, sizeof datagram, MSG_DONTWAIT), 0)
        << "the first attempt was refused, not received";
}

// A send that the kernel refuses: a broadcast address without permission to
// broadcast (or without a route to it).
TEST(UdpClient, SendErrorSaysWhyAndSendsNothing)
{
    UdpClient client("255.255.255.255:47808", kGenerousTimeoutMs, 0);
    EXPECT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 0);
    const ReadOutcome failure = client.lastFailure();
    EXPECT_EQ(failure.kind, Kind::Send);
    EXPECT_EQ(describe(failure).rfind("send error: ", 0), 0u) << describe(failure);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 0);
    EXPECT_EQ(describe(client.lastFailure()), "no request sent");
}

// Loopback's own broadcast address passes every check of the text; the
// kernel refuses the send for want of permission, which says what it is.
TEST(UdpClient, ASendToABroadcastAddressSaysSo)
{
    UdpClient client("127.255.255.255:47808", kGenerousTimeoutMs, 0);
    EXPECT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 0);
    EXPECT_EQ(describe(client.lastFailure()),
              "send error: Permission denied (the address looks like a broadcast address; give "
              "the controller's own address)");
}

TEST(UdpClient, UnencodableObjectIsASendError)
{
    UdpResponder responder(silent());
    UdpClient client(responder.peer(), kGenerousTimeoutMs, 0);
    EXPECT_EQ(client.sendReadProperty(1024, 0, 85, kArrayAll), 0);
    EXPECT_EQ(client.lastFailure().kind, Kind::Send);
    EXPECT_EQ(client.lastFailure().objectType, 1024u);
    EXPECT_EQ(describe(client.lastFailure()), "send error: Invalid argument");
}

// cancel() from another thread ends a wait that would last four time-outs;
// the client stays cancelled and sends nothing more.
TEST(UdpClient, CancelEndsTheWaitAtOnceAndEveryLaterRead)
{
    UdpResponder responder(silent());
    UdpClient client(responder.peer(), kGenerousTimeoutMs, 3);
    ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    const pid_t receiver = static_cast<pid_t>(syscall(SYS_gettid));
    std::atomic<bool> receiving{false};
    std::thread canceller([&] {
        // Cancels once the receive blocks in the kernel (or after a second: a
        // cancel before the wait ends it just the same).
        zozhost::waitUntil([&] { return receiving && blockedInTheKernel(receiver); }, 1000ms);
        client.cancel();
    });
    receiving = true;
    const auto started = Clock::now();
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 0);
    const auto waited = Clock::now() - started;
    canceller.join();
    EXPECT_LT(waited, std::chrono::milliseconds(kGenerousTimeoutMs / 2));
    EXPECT_EQ(client.lastFailure().kind, Kind::Cancelled);
    EXPECT_EQ(describe(client.lastFailure()), "cancelled");

    EXPECT_EQ(client.sendReadProperty(0, 22223, 85, kArrayAll), 0);
    EXPECT_EQ(client.lastFailure().kind, Kind::Cancelled);
    EXPECT_EQ(client.lastFailure().instance, 22223u);
    EXPECT_EQ(responder.finish().size(), 1u);
}

// The bytes waiting in the receive queue of the IPv4 UDP socket bound to
// `port`, and the datagrams the kernel dropped for it, from /proc/net/udp.
struct SocketQueue {
    bool found = false;
    unsigned long queued = 0;
    unsigned long drops = 0;
};

SocketQueue socketQueue(std::uint16_t port)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the header
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, field, last;
        fields >> slot >> local >> remote >> state >> queues;
        if (local.size() < 5 || local.compare(local.size() - 5, 5, wanted) != 0) {
            continue;
        }
        while (fields >> field) {
            last = field;
        }
        SocketQueue result;
        result.found = true;
        result.queued = std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
        result.drops = std::stoul(last);
        return result;
    }
    return {};
}

// Another local port floods the client's port, before and during 20 reads.
// The connected socket is not offered those datagrams: nothing queues up or
// is dropped for it, and each reply is taken on the first attempt.
TEST(UdpClient, FloodFromAnotherPortReachesNeitherTheQueueNorAnyRead)
{
    constexpr int kReads = 20;
    constexpr int kIdleFlood = 4000;  // far more than a receive queue holds
    constexpr int kMaxFlood = 200000;
    UdpResponder responder(
        [](const Requests& requests) {
            return std::vector<Outgoing>{
                {ackFor(requests.back(), static_cast<float>(requests.size()))}};
        },
        kReads + 8);
    UdpClient client(responder.peer(), 1000, 3);

    const FileDescriptor flooder(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(flooder);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(client.localPort());
    // Datagrams shaped like a reply, so only their source tells them apart.
    const Bytes junk = ackFor(encodeReadProperty({0, 0, 22220, 85, kArrayAll}), 99.0f);
    const auto sendJunk = [&] {
        sendto(flooder.get(), junk.data(), junk.size(), 0,
               reinterpret_cast<const sockaddr*>(&target), sizeof target);
    };

    for (int i = 0; i < kIdleFlood; ++i) {
        sendJunk();
    }
    const SocketQueue idle = socketQueue(client.localPort());
    ASSERT_TRUE(idle.found) << "no UDP socket on port " << client.localPort();
    EXPECT_EQ(idle.queued, 0u);
    EXPECT_EQ(idle.drops, 0u);

    std::atomic<bool> flooding{true};
    std::atomic<int> flooded{0};
    std::thread flood([&] {
        while (flooding && flooded < kMaxFlood) {
            sendJunk();
            ++flooded;
        }
    });
    EXPECT_TRUE(zozhost::waitUntil([&] { return flooded >= 100; }, 10000ms));
    int completed = 0;
    for (int read = 1; read <= kReads; ++read) {
        ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
        float value = 0.0f;
        if (client.receive(value) == 1 && value == static_cast<float>(read)) {
            ++completed;
        }
    }
    flooding = false;
    flood.join();
    EXPECT_EQ(completed, kReads);
    EXPECT_EQ(responder.finish().size(), static_cast<std::size_t>(kReads));
    EXPECT_EQ(socketQueue(client.localPort()).drops, 0u);
}

}  // namespace
}  // namespace bacnet::test

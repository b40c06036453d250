/*
 * Runs the client against a scripted peer on loopback and checks both what it sends and which
 * replies it accepts. A read is a pair of calls: sendReadProperty issues the request, then receive
 * waits for the reply and returns 1 with the value or 0 on failure. The peer's script gets the
 * requests seen so far and returns the datagrams to send back, so a test can answer late, twice or
 * not at all. The datagrams recorded by the responder are taken with finish() once the client is
 * done.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "bacnet/peer.h"
#include "bacnet/udp_client.h"
#include "udp_responder.h"

namespace bacnet::test {
namespace {

// Long enough that a loaded machine still answers on loopback in time; only
// the failing paths would ever wait this long.
constexpr int kGenerousTimeoutMs = 5000;

using Requests = std::vector<Bytes>;

// Builds the reply from the newest request, because the client accepts only an ack that carries
// the invoke id of the request in flight.
Script answerEach(float value)
{
    return [value](const Requests& requests) {
        return std::vector<Outgoing>{{ackFor(requests.back(), value)}};
    };
}

struct ReadCase {
    const char* name;
    std::uint16_t objectType;
    std::uint32_t instance;
    std::uint32_t property;
    std::uint32_t arrayIndex;
    float value;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

// The values are exact in binary floating point, so the test can compare them with plain equality.
// The last case reads one array element, index 16, where the others pass kArrayAll.
const ReadCase kReadCases[] = {
    {"analog_input_present_value", 0, 22220, 85, kArrayAll, 21.5f},
    {"analog_value_negative", 2, 1, 85, kArrayAll, -3.25f},
    {"priority_array_element", 1, 5, 87, 16, 0.0f},
};

class UdpClientRead : public testing::TestWithParam<ReadCase> {};

TEST_P(UdpClientRead, SendsEncodedRequestFromEphemeralPortAndReturnsValue)
{
    const ReadCase& c = GetParam();
    UdpResponder responder(answerEach(c.value));
    UdpClient client(responder.peer(), kGenerousTimeoutMs, 0);
    ASSERT_EQ(client.sendReadProperty(c.objectType, c.instance, c.property, c.arrayIndex), 1);
    // No case expects this value, so the case that expects 0.0 cannot pass if receive leaves the
    // variable untouched.
    float value = 1e9f;
    EXPECT_EQ(client.receive(value), 1);
    EXPECT_EQ(value, c.value);

    const std::vector<Received> received = responder.finish();
    ASSERT_EQ(received.size(), 1u);
    const Bytes& request = received[0].datagram;
    // The client picks the invoke id, so it is copied from the datagram; the comparison then
    // covers every other byte.
    const ReadPropertyRequest expected{invokeIdOf(request), c.objectType, c.instance, c.property,
                                       c.arrayIndex};
    EXPECT_EQ(toHex(request), toHex(encodeReadProperty(expected)));
    EXPECT_EQ(ntohl(received[0].from.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_NE(ntohs(received[0].from.sin_port), kDefaultPort);
}

// The generator's result becomes part of the test name, so case names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(UdpClient, UdpClientRead, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UdpClient, IgnoresRepliesFromAnotherPort)
{
    // Both foreign replies carry the right invoke id and go out first, so only their source port
    // gives them away. Taking the first would yield 99, and taking the second would end the read
    // with 0.
    UdpResponder responder([](const Requests& requests) {
        const Bytes& request = requests.back();
        return std::vector<Outgoing>{
            {ackFor(request, 99.0f), true},
            {errorFor(request), true},
            {ackFor(request, 21.5f), false},
        };
    });
    UdpClient client(responder.peer(), kGenerousTimeoutMs, 0);
    ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 1);
    EXPECT_EQ(value, 21.5f);
}

// Both requests read the same property, so only the invoke id tells the late
// reply to the first request from the reply to the second.
TEST(UdpClient, IgnoresLateReplyToEarlierRequest)
{
    UdpResponder responder([](const Requests& requests) {
        std::vector<Outgoing> out;
        // From the second request on, the stale ack goes out ahead of the right one. The right
        // ack's value is the request count, so the two reads expect 1 and then 2, never 99.
        if (requests.size() > 1) {
            out.push_back({ackFor(requests.front(), 99.0f)});
        }
        out.push_back({ackFor(requests.back(), static_cast<float>(requests.size()))});
        return out;
    });
    UdpClient client(responder.peer(), kGenerousTimeoutMs, 0);
    for (float expected : {1.0f, 2.0f}) {
        ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
        float value = 0.0f;
        EXPECT_EQ(client.receive(value), 1);
        EXPECT_EQ(value, expected);
    }
}

TEST(UdpClient, ResendsSameDatagramAfterTimeoutThenFails)
{
    UdpResponder responder([](const Requests&) { return std::vector<Outgoing>{}; });
    // One retry means two attempts of 100 ms, so the silent peer sees two datagrams before receive
    // gives up.
    UdpClient client(responder.peer(), 100, 1);
    ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 0);

    const std::vector<Received> received = responder.finish();
    ASSERT_EQ(received.size(), 2u);
    // Equal bytes include the invoke id, so a reply to either attempt would match the pending
    // request.
    EXPECT_EQ(toHex(received[1].datagram), toHex(received[0].datagram));
}

struct FailureCase {
    const char* name;
    Bytes (*reply)(const Bytes& request);
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

const FailureCase kFailureCases[] = {
    {"error", errorFor},
    {"reject", rejectFor},
    {"abort", abortFor},
};

class UdpClientFailure : public testing::TestWithParam<FailureCase> {};

// With retries left, a single request seen shows the receive ended at the
// failure reply instead of timing out and resending.
TEST_P(UdpClientFailure, EndsReceiveWithoutRetry)
{
    const auto reply = GetParam().reply;
    UdpResponder responder([reply](const Requests& requests) {
        return std::vector<Outgoing>{{reply(requests.back())}};
    });
    UdpClient client(responder.peer(), kGenerousTimeoutMs, 3);
    ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 0);
    EXPECT_EQ(responder.finish().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(UdpClient, UdpClientFailure, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UdpClient, InvokeIdAdvancesPerRequestAndWraps)
{
    // One more than the 256 values of a one-byte invoke id, so the last read uses the first read's
    // id again.
    constexpr int kReads = 257;
    UdpResponder responder(
        [](const Requests& requests) {
            const float count = static_cast<float>(requests.size());
            return std::vector<Outgoing>{{ackFor(requests.back(), count)}};
        },
        kReads);
    UdpClient client(responder.peer(), kGenerousTimeoutMs, 0);
    for (int read = 1; read <= kReads; ++read) {
        ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
        float value = 0.0f;
        // A failed read stops the test here, so that the remaining reads do not each wait out the
        // long time-out.
        ASSERT_EQ(client.receive(value), 1) << "read " << read;
        ASSERT_EQ(value, static_cast<float>(read));
    }
    const std::vector<Received> received = responder.finish();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kReads));
    const std::uint8_t first = invokeIdOf(received[0].datagram);
    for (std::size_t i = 1; i < received.size(); ++i) {
        // The cast wraps the sum modulo 256, whatever id the client started from: with a first id
        // of 250, i = 6 expects 0 and i = 256 expects 250 again.
        EXPECT_EQ(invokeIdOf(received[i].datagram), static_cast<std::uint8_t>(first + i));
    }
}

// A duplicate of the reply stays queued; the next receive must not take it
// because the request it answered is over.
TEST(UdpClient, ReceiveNeedsPendingRequest)
{
    UdpResponder responder([](const Requests& requests) {
        const Bytes ack = ackFor(requests.back(), 21.5f);
        return std::vector<Outgoing>{{ack}, {ack}};
    });
    UdpClient client(responder.peer(), kGenerousTimeoutMs, 0);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 0);
    ASSERT_EQ(client.sendReadProperty(0, 22220, 85, kArrayAll), 1);
    EXPECT_EQ(client.receive(value), 1);
    // The second ack matches the last invoke id, yet receive returns 0 because the first ack
    // already completed that request.
    EXPECT_EQ(client.receive(value), 0);
}

TEST(UdpClient, UnencodableObjectSendsNothing)
{
    UdpResponder responder(answerEach(21.5f));
    UdpClient client(responder.peer(), kGenerousTimeoutMs, 0);
    // Each call is one past a limit of the BACnet object identifier: 10 bits of type end at 1023,
    // and 22 bits of instance end at 0x3FFFFF.
    EXPECT_EQ(client.sendReadProperty(1024, 0, 85, kArrayAll), 0);
    EXPECT_EQ(client.sendReadProperty(0, 0x400000, 85, kArrayAll), 0);
    float value = 0.0f;
    EXPECT_EQ(client.receive(value), 0);
    EXPECT_TRUE(responder.finish().empty());
}

TEST(UdpClient, ConstructorRejectsBadArguments)
{
    EXPECT_THROW(UdpClient("", 100, 0), std::invalid_argument);
    // Each call here has a single bad argument, here port 0, then a zero time-out, then a negative
    // retry count. Zero retries is valid and means one attempt.
    EXPECT_THROW(UdpClient("127.0.0.1:0", 100, 0), std::invalid_argument);
    EXPECT_THROW(UdpClient("127.0.0.1:47808", 0, 0), std::invalid_argument);
    EXPECT_THROW(UdpClient("127.0.0.1:47808", 100, -1), std::invalid_argument);
}

}  // namespace
}  // namespace bacnet::test

// The probe's verdict is the driver's: one table of reply datagrams, each fed
// to the driver's read (bacnet::UdpClient, as the host's client runs it) and
// to the probe's (gatherReport, as duzoriz-probe runs it), both against a
// scripted controller on loopback with the same time-out and retries. Both
// must reach the same outcome for the same reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bacnet/udp_client.h"
#include "probe_gather.h"
#include "probe_table.h"
#include "probe_verdict.h"
#include "scripted_device.h"

namespace probe::test {
namespace {

using bacnet::test::Outgoing;
using bacnet::test::UdpResponder;

// analog-input 22220 (0x000056CC) present-value (85): the first input, the
// one read here. Two attempts of 300 ms each.
constexpr std::uint32_t kInstance = 22220;
constexpr int kTimeoutMs = 300;
constexpr int kRetries = 1;
constexpr int kMaxRequests = 128;

const std::string kEcho = "0C 0C 00 00 56 CC 19 55 ";
const std::string kReal = "44 41 AC 00 00 ";  // 21.5
const std::string kTimeout = "time-out after 2 attempts of 300 ms; 2 replies from the peer could "
                             "not be decoded: ";

struct Row {
    const char* name;
    std::string apdu;  // after the NPDU 01 00; its invoke id ("ID") is the request's
    // What the driver's read gives: "value 21.5", or the failure's kind and
    // reason as the host's BacnetFailure event carries them.
    std::string outcome;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

const Row kRows[] = {
    // Conforming.
    {"conforming", "30 ID " + kEcho + "3E " + kReal + "3F", "value 21.5"},
    // Non-minimal forms, which a conforming decoder takes.
    {"object_identifier_extended_length", "30 ID 0C 0D 04 00 00 56 CC 19 55 3E " + kReal + "3F",
     "value 21.5"},
    {"opening_tag_extended_number", "30 ID " + kEcho + "FE 03 " + kReal + "3F", "value 21.5"},
    {"closing_tag_extended_number", "30 ID " + kEcho + "3E " + kReal + "FF 03", "value 21.5"},
    {"property_in_two_octets", "30 ID 0C 0C 00 00 56 CC 1A 00 55 3E " + kReal + "3F", "value 21.5"},
    {"property_extended_length", "30 ID 0C 0C 00 00 56 CC 1D 01 55 3E " + kReal + "3F",
     "value 21.5"},
    {"real_extended_length", "30 ID " + kEcho + "3E 45 04 41 AC 00 00 3F", "value 21.5"},
    {"error_class_extended_length", "50 ID 0C 95 01 02 91 20",
     "error Error property/unknown-property"},
    // Wrong echo: another instance, another property.
    {"other_instance", "30 ID 0C 0C 00 00 56 CD 19 55 3E " + kReal + "3F",
     "timeout " + kTimeout + "the reply names another object, property or array index"},
    {"other_property", "30 ID 0C 0C 00 00 56 CC 19 4D 3E " + kReal + "3F",
     "timeout " + kTimeout + "the reply names another object, property or array index"},
    // Error, Reject, Abort.
    {"error_unknown_object", "50 ID 0C 91 01 91 1F", "error Error object/unknown-object"},
    {"error_unknown_property", "50 ID 0C 91 02 91 20", "error Error property/unknown-property"},
    {"reject", "60 ID 09", "reject Reject unrecognized-service"},
    {"abort", "71 ID 04", "abort Abort segmentation-not-supported"},
    // Segmented: refused with an Abort.
    {"segmented", "3C ID 00 04 " + kEcho + "3E " + kReal + "3F",
     "abort segmented reply, not accepted"},
    // Truncated: the closing tag, the REAL, the object identifier cut off.
    {"closing_tag_cut_off", "30 ID " + kEcho + "3E " + kReal,
     "timeout " + kTimeout + "the APDU breaks the ReadProperty reply's grammar"},
    {"real_cut_short", "30 ID " + kEcho + "3E 44 41 AC",
     "timeout " + kTimeout + "the APDU breaks the ReadProperty reply's grammar"},
    {"object_identifier_cut_short", "30 ID 0C 0C 00 00",
     "timeout " + kTimeout + "the APDU breaks the ReadProperty reply's grammar"},
    // Another type, and what is no single value.
    {"unsigned_value", "30 ID " + kEcho + "3E 21 05 3F", "type value is Unsigned, expected REAL"},
    {"two_reals", "30 ID " + kEcho + "3E " + kReal + kReal + "3F",
     "timeout " + kTimeout + "the APDU breaks the ReadProperty reply's grammar"},
    {"no_value", "30 ID " + kEcho + "3E 3F",
     "timeout " + kTimeout + "the APDU breaks the ReadProperty reply's grammar"},
};

// The APDU with the request's invoke id in place of "ID".
Bytes replyTo(const Row& row, const Bytes& request)
{
    std::string apdu = row.apdu;
    apdu.replace(apdu.find("ID"), 2, "00");
    Bytes reply = bacnet::test::unicast("01 00 " + apdu);
    reply.at(7) = bacnet::test::invokeIdOf(request);
    return reply;
}

std::string driverOutcome(const Row& row)
{
    UdpResponder responder(
        [&row](const std::vector<Bytes>& requests) {
            // The driver's Abort of a segmented reply wants no answer.
            const Bytes& request = requests.back();
            return request.size() > 7 && request.at(6) == 0x00
                       ? std::vector<Outgoing>{{replyTo(row, request)}}
                       : std::vector<Outgoing>{};
        },
        kMaxRequests);
    bacnet::UdpClient client(responder.peer(), kTimeoutMs, kRetries);
    EXPECT_EQ(client.sendReadProperty(bacnet::kAnalogInputType, kInstance,
                                      bacnet::kPropertyPresentValue, bacnet::kArrayAll),
              1);
    float value = 0.0f;
    if (client.receive(value) == 1) {
        char text[32];
        std::snprintf(text, sizeof text, "value %g", value);
        return text;
    }
    const bacnet::ReadOutcome failure = client.lastFailure();
    return std::string(bacnet::kindName(failure.kind)) + " " + bacnet::describe(failure);
}

struct ProbeOutcome {
    int exitCode = 0;
    std::vector<std::string> problems;  // of the input read
    std::string value;
};

ProbeOutcome probeOutcome(const Row& row)
{
    ScriptedDevice device = healthyDevice();
    std::string apdu = row.apdu;
    apdu.replace(apdu.find("ID"), 2, "00");
    device.input(kInstance)[bacnet::kPropertyPresentValue] = datagram(apdu);
    UdpResponder responder(device.script(), kMaxRequests);
    bacnet::Exchange exchange(responder.peer(), kTimeoutMs, kRetries);
    const Report report = gatherReport(exchange, responder.peer(), std::nullopt);
    const Verdict verdict = judge(report);
    ProbeOutcome outcome;
    outcome.exitCode = verdict.exitCode;
    const std::string prefix = "analog-input " + std::to_string(kInstance) + ": ";
    for (const std::string& problem : verdict.problems) {
        if (problem.rfind(prefix, 0) == 0) {
            outcome.problems.push_back(problem.substr(prefix.size()));
        }
    }
    if (const std::optional<float> real = realOf(report.inputs.at(0).presentValue)) {
        char text[32];
        std::snprintf(text, sizeof text, "value %g", *real);
        outcome.value = text;
    }
    return outcome;
}

// How the probe words the driver's outcome for the present-value: no problem
// for a value; "present-value is T, expected REAL" for another type (the
// driver's "value is T, expected REAL"); "missing (R)" for Error class
// object; "present-value unreadable: R" for every other reason R.
std::vector<std::string> probeWording(const std::string& driver)
{
    const std::size_t space = driver.find(' ');
    const std::string kind = driver.substr(0, space);
    const std::string reason = driver.substr(space + 1);
    if (kind == "value") {
        return {};
    }
    if (kind == "type") {
        return {"present-" + reason};
    }
    if (reason.rfind("Error object/", 0) == 0) {
        return {"missing (" + reason + ")"};
    }
    return {"present-value unreadable: " + reason};
}

class ReadPathDifferential : public testing::TestWithParam<Row> {};

TEST_P(ReadPathDifferential, TheProbeConcludesWhatTheDriverDoes)
{
    const Row& row = GetParam();
    const std::string driver = driverOutcome(row);
    EXPECT_EQ(driver, row.outcome);
    const ProbeOutcome probe = probeOutcome(row);
    EXPECT_EQ(probe.problems, probeWording(driver));
    const bool served = driver.rfind("value ", 0) == 0;
    EXPECT_EQ(probe.exitCode, served ? 0 : 1);
    EXPECT_EQ(probe.value, served ? driver : "");
}

INSTANTIATE_TEST_SUITE_P(Replies, ReadPathDifferential, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A controller whose every present-value reply the driver refuses (the
// value's closing tag missing): the driver's reads time out naming why, and
// the probe says the controller cannot serve the driver (exit 1), for the
// same reason, in the table it prints.
TEST(ReadPathEndToEnd, AControllerTheDriverRefusesCannotServeIt)
{
    ScriptedDevice device = healthyDevice();
    for (const std::uint32_t instance : kInputInstances) {
        const Bytes object = {0x00, 0x00, static_cast<std::uint8_t>(instance >> 8),
                              static_cast<std::uint8_t>(instance)};
        device.input(instance)[bacnet::kPropertyPresentValue] =
            datagram("30 00 0C 0C " + bacnet::test::toHex(object) + " 19 55 3E 44 41 AC 00 00");
    }
    const std::string why = "time-out after 2 attempts of 300 ms; 2 replies from the peer could "
                            "not be decoded: the APDU breaks the ReadProperty reply's grammar";
    {
        UdpResponder responder(device.script(), kMaxRequests);
        bacnet::UdpClient client(responder.peer(), kTimeoutMs, kRetries);
        ASSERT_EQ(client.sendReadProperty(bacnet::kAnalogInputType, kInstance,
                                          bacnet::kPropertyPresentValue, bacnet::kArrayAll),
                  1);
        float value = 0.0f;
        EXPECT_EQ(client.receive(value), 0);
        EXPECT_EQ(bacnet::describe(client.lastFailure()), why);
    }
    UdpResponder responder(device.script(), kMaxRequests);
    bacnet::Exchange exchange(responder.peer(), kTimeoutMs, kRetries);
    const Report report = gatherReport(exchange, responder.peer(), std::nullopt);
    const Verdict verdict = judge(report);
    const std::string table = renderTable(report, verdict);
    EXPECT_EQ(verdict.exitCode, 1) << table;
    EXPECT_NE(table.find("cannot serve the driver (exit 1)"), std::string::npos) << table;
    EXPECT_NE(table.find("all nine analog inputs: present-value unreadable: " + why),
              std::string::npos)
        << table;
}

}  // namespace
}  // namespace probe::test

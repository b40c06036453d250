// The probe's gathering against a scripted device on loopback: what it asks,
// in which order, and what the report and verdict make of the answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "probe_gather.h"
#include "probe_json.h"
#include "probe_table.h"
#include "scripted_device.h"

namespace probe::test {
namespace {

using bacnet::test::UdpResponder;

// Generous for a loaded machine; only the silent cases wait it out, and
// they set their own.
constexpr int kTimeoutMs = 5000;
// Above what the runs here need: a healthy device gets 67 requests (1 Who-Is, 3 device reads, 9
// times 7 input reads), and a watched one 9 more, 76.
constexpr int kMaxRequests = 128;

// What one run leaves behind: the gathered report, the verdict judged from it, the requests as the
// device received them in order, and the table rendered from report and verdict.
struct ProbeRun {
    Report report;
    Verdict verdict;
    std::vector<Request> requests;
    std::string table;
};

// Runs the probe once against a scripted device. The responder is finished only after gatherReport
// returns, since it has to answer until then, and its record becomes the request list. Without a
// device option the Who-Is is open to any device; retries defaults to 0, so each request normally
// goes out once.
ProbeRun probeOf(const ScriptedDevice& device, std::optional<std::uint32_t> deviceOption = {},
                 int timeoutMs = kTimeoutMs, int retries = 0)
{
    UdpResponder responder(device.script(), kMaxRequests);
    bacnet::Exchange exchange(responder.peer(), timeoutMs, retries);
    ProbeRun run;
    run.report = gatherReport(exchange, responder.peer(), deviceOption);
    run.verdict = judge(run.report);
    run.requests = requestsOf(responder.finish());
    run.table = renderTable(run.report, run.verdict);
    return run;
}

// Counts the reads of one object, whatever the property. Resent requests count as well: with one
// retry, a property that stays silent adds 2. Who-Is requests are ruled out before the object
// fields are compared.
std::size_t readsOf(const std::vector<Request>& requests, std::uint16_t type,
                    std::uint32_t instance)
{
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const Request& r) {
            return !r.whoIs && r.objectType == type && r.instance == instance;
        }));
}

// The table's row of one input.
std::string rowOf(const std::string& table, std::uint32_t instance)
{
    // The line break, the two spaces and the trailing space tie the match to the first column, so
    // an instance number inside a name or a problem line is not taken for a row. With the break at
    // 10 and the next one at 40, the result is the 29 characters from 11 to 39.
    const std::size_t start = table.find("\n  " + std::to_string(instance) + " ");
    if (start == std::string::npos) {
        return "";
    }
    return table.substr(start + 1, table.find('\n', start + 1) - start - 1);
}

// The ms cell of an input: the time its present-value took, in tenths.
std::string msOf(const InputReport& input)
{
    // The time differs from run to run, so the expected cell is built from the report itself. A
    // missing time records a failure here, and the fallback of -1 lets the test go on to fail the
    // next check as well.
    EXPECT_TRUE(input.presentValue.responseMs);
    const double ms = input.presentValue.responseMs.value_or(-1);
    EXPECT_GE(ms, 0.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

TEST(GatherReport, HealthyDeviceServesTheDriver)
{
    const ProbeRun run = probeOf(healthyDevice());
    EXPECT_EQ(run.verdict.exitCode, 0) << run.table;
    EXPECT_TRUE(run.verdict.problems.empty()) << run.table;
    EXPECT_TRUE(run.verdict.notes.empty()) << run.table;
    ASSERT_TRUE(run.report.iAm);
    EXPECT_EQ(run.report.iAm->deviceInstance, 1001u);
    EXPECT_EQ(run.report.iAm->vendorId, 999u);
    EXPECT_EQ(run.report.iAm->maxApduLength, 1476u);
    EXPECT_EQ(run.report.iAm->segmentation, 3u);
    EXPECT_EQ(run.report.deviceInstance, 1001u);
    EXPECT_EQ(textOf(run.report.deviceName), "Plant room controller");
    EXPECT_EQ(textOf(run.report.vendorName), "Acme Controls");
    EXPECT_EQ(textOf(run.report.modelName), "AC-9");
    ASSERT_EQ(run.report.inputs.size(), 9u);
    for (std::size_t k = 0; k < 9; ++k) {
        const InputReport& input = run.report.inputs[k];
        EXPECT_EQ(input.instance, kInputInstances[k]);
        EXPECT_EQ(realOf(input.presentValue), 20.5f + static_cast<float>(k));
        EXPECT_EQ(textOf(input.objectName), "Input " + std::to_string(input.instance));
        EXPECT_TRUE(run.verdict.inputs[k].marks.empty());
    }

    // A Who-Is for any device first, then only reads: three of the Device
    // object, seven of each input.
    ASSERT_EQ(run.requests.size(), 1u + 3u + 9u * 7u);
    EXPECT_TRUE(run.requests[0].whoIs);
    EXPECT_FALSE(run.requests[0].low);
    EXPECT_EQ(readsOf(run.requests, 8, 1001), 3u);
    for (std::uint32_t instance : kInputInstances) {
        EXPECT_EQ(readsOf(run.requests, 0, instance), 7u) << instance;
    }

    EXPECT_NE(run.table.find("device 1001 at 127.0.0.1:"), std::string::npos) << run.table;
    EXPECT_NE(run.table.find("object-name  Plant room controller"), std::string::npos);
    EXPECT_NE(run.table.find("vendor id 999, max APDU 1476, no-segmentation"), std::string::npos);
    // The ms column is as wide as its widest cell: the slowest reply's time,
    // which a loaded machine makes longer.
    std::size_t msWidth = std::string("ms").size();
    for (const InputReport& input : run.report.inputs) {
        msWidth = std::max(msWidth, msOf(input).size());
    }
    const std::string ms = msOf(run.report.inputs[0]);
    EXPECT_EQ(
        rowOf(run.table, 22220),
        "  22220     Input 22220  degrees-celsius            ----   no              normal    "
        "   no-fault-detected  20.5           " +
            ms + std::string(msWidth - ms.size() + 2, ' ') + "ok");
    EXPECT_NE(rowOf(run.table, 22223).find("percent-relative-humidity"), std::string::npos);
    EXPECT_NE(run.table.find("verdict: the controller can serve the driver (exit 0)"),
              std::string::npos)
        << run.table;
}

// One input changed from the healthy device, and what must show.
struct FaultyInputCase {
    const char* name;
    std::uint32_t instance;
    // Applied to a fresh healthyDevice() before the probe runs, so each case differs from a
    // working device only by this change.
    std::function<void(ScriptedDevice&)> change;
    // The marks expected on this input alone; the other eight must have none.
    std::vector<Mark> marks;
    std::string problem;  // the verdict's problem line
    std::string value;    // the present-value cell
    // Seven when every property is asked for once. It is lower when the probe gives the input up
    // early: 1 when the first answer says the object is unknown, 2 when present-value, the first
    // property read, stays silent through both attempts.
    std::size_t reads;    // requests for the input
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const FaultyInputCase& c, std::ostream* out)
{
    *out << c.name;
}

class GatherFaultyInput : public testing::TestWithParam<FaultyInputCase> {};

TEST_P(GatherFaultyInput, MarksTheInputAndFails)
{
    const FaultyInputCase& c = GetParam();
    ScriptedDevice device = healthyDevice();
    c.change(device);
    // One retry at 300 ms keeps the silent case to about 600 ms of waiting, and these two numbers
    // appear in that case's expected problem text.
    const ProbeRun run = probeOf(device, std::nullopt, 300, 1);
    EXPECT_EQ(run.verdict.exitCode, 1) << run.table;
    ASSERT_EQ(run.report.inputs.size(), 9u) << run.table;
    for (std::size_t k = 0; k < 9; ++k) {
        // The other inputs are checked too, so a fault that spills over to a neighbour fails the
        // test.
        const std::vector<Mark> expected =
            kInputInstances[k] == c.instance ? c.marks : std::vector<Mark>{};
        EXPECT_EQ(run.verdict.inputs[k].marks, expected) << kInputInstances[k] << "\n" << run.table;
    }
    // Exactly one problem line: a fault seen through several properties, such as the flag and the
    // reliability together, must not be reported twice.
    EXPECT_EQ(run.verdict.problems, std::vector<std::string>{c.problem}) << run.table;
    const std::string row = rowOf(run.table, c.instance);
    for (Mark mark : c.marks) {
        EXPECT_NE(row.find(markText(mark)), std::string::npos) << row;
    }
    EXPECT_NE(row.find(c.value), std::string::npos) << row;
    EXPECT_EQ(readsOf(run.requests, 0, c.instance), c.reads);
    EXPECT_NE(run.table.find("cannot serve the driver (exit 1)"), std::string::npos);
}

const FaultyInputCase kFaultyInputs[] = {
    {"missing",
     22229,
     [](ScriptedDevice& d) {
         // The whole object goes, not one property, so the first read already gets unknown-object
         // and the other six are not sent.
         d.objects.erase({0, 22229});
     },
     {Mark::Missing},
     "analog-input 22229: missing (Error object/unknown-object)",
     "  -  ",
     1},
    {"out_of_service",
     22232,
     [](ScriptedDevice& d) {
         d.input(22232)[81] = boolean(true);
         // The four flags are in-alarm, fault, overridden and out-of-service, in that order. Here
         // the property and the flag agree, and one mark covers both; the next case sets the
         // property alone.
         d.input(22232)[111] = flags(false, false, false, true);
     },
     {Mark::OutOfService},
     "analog-input 22232: out of service",
     "24.5",
     7},
    {"out_of_service_property_only",
     22232,
     [](ScriptedDevice& d) { d.input(22232)[81] = boolean(true); },
     {Mark::OutOfService},
     "analog-input 22232: out of service",
     "24.5",
     7},
    {"fault",
     22235,
     [](ScriptedDevice& d) { d.input(22235)[111] = flags(true, true, false, false); },
     {Mark::Fault},
     "analog-input 22235: in fault (status-flags)",
     "25.5",
     7},
    {"fault_with_its_reliability",
     22235,
     [](ScriptedDevice& d) {
         d.input(22235)[111] = flags(false, true, false, false);
         // Reliability 4 is open-loop, which the problem line and the table's FAULT cell must both
         // name.
         d.input(22235)[103] = enumerated(4);
     },
     {Mark::Fault},
     "analog-input 22235: in fault (status-flags; reliability open-loop)",
     "FAULT (open-loop)",
     7},
    // A reliability that names a fault is one, whatever the flag says.
    {"reliability_without_the_flag",
     22235,
     [](ScriptedDevice& d) { d.input(22235)[103] = enumerated(2); },
     {Mark::Fault},
     "analog-input 22235: in fault (reliability over-range)",
     "FAULT (over-range)",
     7},
    // The event-state fault goes with the fault: no warning besides.
    {"event_state_fault",
     22235,
     [](ScriptedDevice& d) {
         d.input(22235)[111] = flags(false, true, false, false);
         d.input(22235)[103] = enumerated(5);
         // Event-state 1 is fault. On top of the fault flag it adds neither a mark nor a second
         // problem line.
         d.input(22235)[36] = enumerated(1);
     },
     {Mark::Fault},
     "analog-input 22235: in fault (status-flags; reliability shorted-loop)",
     "FAULT (shorted-loop)",
     7},
    {"present_value_unsigned",
     22238,
     [](ScriptedDevice& d) { d.input(22238)[85] = values("21 05"); },
     {Mark::NotReal},
     "analog-input 22238: present-value is Unsigned, expected REAL",
     "5 (Unsigned)",
     7},
    {"present_value_double",
     22238,
     [](ScriptedDevice& d) { d.input(22238)[85] = values("55 08 40 35 80 00 00 00 00 00"); },
     {Mark::NotReal},
     "analog-input 22238: present-value is Double, expected REAL",
     "21.5 (Double)",
     7},
    {"present_value_null",
     22238,
     [](ScriptedDevice& d) { d.input(22238)[85] = values("00"); },
     {Mark::NotReal},
     "analog-input 22238: present-value is Null, expected REAL",
     "NULL (Null)",
     7},
    // Two values are no reply the driver takes: it waits on and times out,
    // and so does the probe.
    {"present_value_two_reals",
     22238,
     [](ScriptedDevice& d) { d.input(22238)[85] = values("44 41 AC 00 00 44 41 AC 00 00"); },
     {Mark::Unreadable},
     "analog-input 22238: present-value unreadable: time-out after 2 attempts of 300 ms; 2 "
     "replies from the peer could not be decoded: the APDU breaks the ReadProperty reply's grammar",
     "?",
     2},
    {"present_value_unknown_property",
     22241,
     [](ScriptedDevice& d) { d.input(22241).erase(85); },
     {Mark::Unreadable},
     "analog-input 22241: present-value unreadable: Error property/unknown-property",
     "?",
     7},
    {"present_value_silent",
     22241,
     [](ScriptedDevice& d) { d.input(22241)[85] = silent(); },
     {Mark::Unreadable},
     "analog-input 22241: present-value unreadable: time-out after 2 attempts of 300 ms",
     "?",
     2},
    {"present_value_undecodable",
     22241,
     [](ScriptedDevice& d) { d.input(22241)[85] = values("25 05 01 02 03 04 05"); },
     {Mark::Unreadable},
     "analog-input 22241: present-value unreadable: reply not decodable: Unsigned of 5 octets (1 "
     "to 4 supported)",
     "?",
     7},
    {"status_flags_rejected",
     22244,
     [](ScriptedDevice& d) { d.input(22244)[111] = reject(9); },
     {Mark::Unchecked},
     "analog-input 22244: status-flags unreadable: Reject unrecognized-service",
     "28.5",
     7},
    {"status_flags_three_bits",
     22244,
     [](ScriptedDevice& d) { d.input(22244)[111] = values("82 05 00"); },
     {Mark::Unchecked},
     "analog-input 22244: status-flags is a BitString of 3 bits, expected 4",
     "28.5",
     7},
    {"out_of_service_unknown_property",
     22220,
     [](ScriptedDevice& d) { d.input(22220).erase(81); },
     {Mark::Unchecked},
     "analog-input 22220: out-of-service unreadable: Error property/unknown-property",
     "20.5",
     7},
};
// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Probe, GatherFaultyInput, testing::ValuesIn(kFaultyInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// Names and units only inform: unreadable, they are notes and the verdict
// stays 0.
TEST(GatherReport, UnreadableNamesAndUnitsAreNotesOnly)
{
    ScriptedDevice device = healthyDevice();
    // Erasing a property makes the device answer unknown-property, while the error set for 22226
    // below is one the device gives for a property it has, read-access-denied.
    device.input(22223).erase(77);
    device.input(22226)[117] = error(2, 27);
    device.objects[{8, 1001}].erase(121);
    const ProbeRun run = probeOf(device);
    EXPECT_EQ(run.verdict.exitCode, 0) << run.table;
    // The notes follow the reading order: the Device object first, then the inputs in the order of
    // their list.
    EXPECT_EQ(run.verdict.notes,
              (std::vector<std::string>{
                  "Device 1001 vendor-name unreadable: Error property/unknown-property",
                  "analog-input 22223: object-name unreadable: Error property/unknown-property",
                  "analog-input 22226: units unreadable: Error property/read-access-denied",
              }))
        << run.table;
    EXPECT_NE(rowOf(run.table, 22223).find("  ?  "), std::string::npos) << run.table;
    EXPECT_NE(run.table.find("vendor-name  ? (unreadable: Error property/unknown-property)"),
              std::string::npos)
        << run.table;
}

TEST(GatherReport, UnitsOutsideTheTableShowAsTheNumber)
{
    ScriptedDevice device = healthyDevice();
    device.input(22220)[117] = enumerated(250);
    const ProbeRun run = probeOf(device);
    EXPECT_EQ(run.verdict.exitCode, 0) << run.table;
    // The spaces on both sides keep 250 from matching inside a longer number.
    EXPECT_NE(rowOf(run.table, 22220).find(" 250 "), std::string::npos) << run.table;
}

// Without an I-Am (a device that broadcasts it, say) the probe sends one
// Who-Is, reads the Device object under the wildcard instance, takes the
// reply that names the device's own instance, and reads that device from
// then on, with the Device object's stand-ins for the I-Am.
TEST(GatherReport, WithoutIAmTakesTheInstanceTheWildcardReplyNames)
{
    ScriptedDevice device = healthyDevice();
    device.answersWhoIs = false;
    const ProbeRun run = probeOf(device, std::nullopt, 200, 1);
    EXPECT_EQ(run.verdict.exitCode, 0) << run.table;
    EXPECT_FALSE(run.report.iAm);
    // One attempt although a retry is allowed: the Who-Is is not resent, unlike a read.
    EXPECT_EQ(run.report.iAmMissing, "time-out after 1 attempt of 200 ms");
    ASSERT_FALSE(run.requests.empty());
    EXPECT_TRUE(run.requests[0].whoIs);
    EXPECT_FALSE(run.requests[1].whoIs);
    // Instance 4194303 is the wildcard, the highest 22-bit instance. Its single read is the
    // object-name, and the reply supplies both the name and the real instance.
    EXPECT_EQ(readsOf(run.requests, 8, 4194303), 1u);
    // Five reads are left for the real instance: vendor-name, model-name and the three properties
    // that replace the I-Am fields. The object-name is not asked for again.
    EXPECT_EQ(readsOf(run.requests, 8, 1001), 5u);
    EXPECT_EQ(run.report.deviceInstance, 1001u);
    EXPECT_EQ(textOf(run.report.deviceName), "Plant room controller");
    EXPECT_EQ(textOf(run.report.modelName), "AC-9");
    EXPECT_EQ(unsignedOf(run.report.maxApdu), 1476u);
    EXPECT_EQ(enumeratedOf(run.report.segmentation), 3u);
    EXPECT_EQ(unsignedOf(run.report.vendorId), 999u);
    ASSERT_FALSE(run.verdict.notes.empty());
    // rfind with position 0 can match only at the start, so this tests the beginning of the note
    // and leaves its wording after that free.
    EXPECT_EQ(run.verdict.notes[0].rfind("no I-Am in answer to the Who-Is", 0), 0u);
    for (const char* line :
         {"device 1001 at ", "  I-Am         none (time-out after 1 attempt of 200 ms)\n",
          "  max APDU     1476\n", "  segmentation no-segmentation\n", "  vendor id    999\n"}) {
        EXPECT_NE(run.table.find(line), std::string::npos) << line << "\n" << run.table;
    }
    const Json::Value json = renderJson(run.report, run.verdict);
    EXPECT_EQ(json["device"]["instance"].asUInt(), 1001u);
    EXPECT_EQ(json["device"]["maxApduLength"].asUInt(), 1476u);
    EXPECT_EQ(json["device"]["segmentation"].asString(), "no-segmentation");
    EXPECT_EQ(json["device"]["vendorId"].asUInt(), 999u);
}

// A device that echoes the wildcard instance is still read under it.
TEST(GatherReport, WithoutIAmAWildcardEchoIsReadUnderTheWildcard)
{
    ScriptedDevice device = healthyDevice();
    device.answersWhoIs = false;
    device.namesOwnInstance = false;
    const ProbeRun run = probeOf(device, std::nullopt, 200, 0);
    EXPECT_EQ(run.verdict.exitCode, 0) << run.table;
    EXPECT_EQ(run.report.deviceInstance, 4194303u);
    EXPECT_EQ(readsOf(run.requests, 8, 4194303), 6u);
    EXPECT_EQ(textOf(run.report.vendorName), "Acme Controls");
}

// With an I-Am, its fields are not read again from the Device object.
TEST(GatherReport, WithIAmReadsOnlyTheDeviceNames)
{
    const ProbeRun run = probeOf(healthyDevice());
    EXPECT_EQ(readsOf(run.requests, 8, 1001), 3u);
    EXPECT_EQ(run.table.find("max APDU     "), std::string::npos) << run.table;
}

TEST(GatherReport, DeviceOptionAsksForThatDeviceAlone)
{
    ScriptedDevice device = healthyDevice();
    const ProbeRun asked = probeOf(device, 1001u);
    ASSERT_FALSE(asked.requests.empty());
    EXPECT_TRUE(asked.requests[0].whoIs);
    // Both limits are the same number, which narrows the Who-Is to a single device.
    EXPECT_EQ(asked.requests[0].low, 1001u);
    EXPECT_EQ(asked.requests[0].high, 1001u);
    EXPECT_EQ(asked.verdict.exitCode, 0) << asked.table;

    // Another device at the address stays silent; the reads go to the
    // instance asked for, which that device does not have.
    const ProbeRun other = probeOf(device, 1002u, 200, 0);
    // The device instance falls back to the option, since no I-Am supplied one.
    EXPECT_FALSE(other.report.iAm);
    EXPECT_EQ(other.report.deviceInstance, 1002u);
    // The three names and, without an I-Am, its three stand-ins.
    EXPECT_EQ(readsOf(other.requests, 8, 1002), 6u);
    // An error is still an answer. The probe therefore goes on to the remaining device properties
    // after unknown-object, where a time-out on the first read would have stopped it.
    EXPECT_EQ(problemOf(other.report.deviceName, bacnet::AppTag::CharacterString),
              "unreadable: Error object/unknown-object");
}

// A peer that answers nothing: the probe stops after the Who-Is and one
// read instead of waiting out every property.
TEST(GatherReport, SilentPeerStopsEarly)
{
    ScriptedDevice device;
    device.answersWhoIs = false;
    // The wildcard read goes to the device's own object.
    device.objects[{8, 1001}][77] = silent();
    const ProbeRun run = probeOf(device, std::nullopt, 100, 1);
    EXPECT_EQ(run.verdict.exitCode, 1);
    // One Who-Is, then the first read's two attempts.
    EXPECT_EQ(run.requests.size(), 3u);
    // No input was tried, so the report has no entries for them, and the table below leaves out
    // its section on analog inputs.
    EXPECT_TRUE(run.report.inputs.empty());
    ASSERT_FALSE(run.verdict.problems.empty());
    // The responder's port varies, so the text is checked in two pieces, before and after it.
    EXPECT_EQ(run.verdict.problems[0].rfind("no answer from 127.0.0.1:", 0), 0u);
    EXPECT_NE(run.verdict.problems[0].find(": time-out after 2 attempts of 100 ms"),
              std::string::npos);
    EXPECT_EQ(run.table.find("analog inputs"), std::string::npos) << run.table;
    EXPECT_NE(run.table.find("cannot serve the driver (exit 1)"), std::string::npos);
}

// A router that rejects the route's network ends the probe at once with the
// router's words: its address, the network and the reason; no request is
// sent again, and the controller cannot serve the driver.
TEST(GatherReport, ARouterThatRejectsTheNetworkStopsAtOnceAndSaysWhy)
{
    UdpResponder responder(
        [](const std::vector<Bytes>&) {
            return std::vector<bacnet::test::Outgoing>{
                {bacnet::test::unicast("01 80 03 01 00 4D")}};
        },
        kMaxRequests);
    bacnet::TransportOptions options;
    options.route.network = 77;
    options.route.addressLength = 1;
    options.route.address[0] = 0x0c;
    bacnet::Exchange exchange(responder.peer(), kTimeoutMs, 3, options);
    const Report report = gatherReport(exchange, responder.peer(), std::nullopt);
    const Verdict verdict = judge(report);
    const std::string table = renderTable(report, verdict);
    const std::string says =
        "router " + responder.peer() + " rejects network 77: not directly connected (reason 1)";
    EXPECT_EQ(report.stopped, says);
    EXPECT_EQ(verdict.exitCode, 1);
    EXPECT_NE(table.find(says), std::string::npos) << table;
    EXPECT_NE(table.find("cannot serve the driver (exit 1)"), std::string::npos) << table;
    EXPECT_EQ(responder.finish().size(), 1u) << "the Who-Is alone, never sent again";
}

// A segmented reply ends the reading at once with its reason, and the
// device is sent an Abort (segmentation-not-supported) for it.
TEST(GatherReport, SegmentedReplyIsAbortedAndSaysSo)
{
    ScriptedDevice device = healthyDevice();
    device.input(22226)[77] = segmented();
    // Set up by hand instead of through probeOf, because the test needs the raw datagrams to find
    // the Abort.
    UdpResponder responder(device.script(), kMaxRequests);
    // Three retries are allowed so that the count of 7 at the end means something: if the refused
    // reply were treated as lost, the name would be asked for again and the count would rise.
    bacnet::Exchange exchange(responder.peer(), kTimeoutMs, 3);
    const Report report = gatherReport(exchange, responder.peer(), std::nullopt);
    const std::vector<bacnet::test::Received> seen = responder.finish();
    // Index 2 is input 22226, the third of the list that starts at 22220 in steps of three.
    const InputReport& input = report.inputs.at(2);
    EXPECT_EQ(input.objectName.status, Reading::Status::Undecodable);
    EXPECT_EQ(input.objectName.reason, "segmented reply, not accepted");
    // The datagram is 4 octets of BVLC header, 2 of NPDU and 3 of Abort, 9 in all. Octet 6 opens
    // the APDU, where 0x70 is the Abort type, and octet 8 is the reason.
    const auto abort = std::find_if(seen.begin(), seen.end(), [](const auto& r) {
        return r.datagram.size() == 9 && r.datagram[6] == 0x70;
    });
    ASSERT_NE(abort, seen.end());
    EXPECT_EQ(abort->datagram[8], 4);                    // segmentation-not-supported
    EXPECT_EQ(readsOf(requestsOf(seen), 0, 22226), 7u);  // no resend of the name
}

// Replies that cannot be decoded are counted in the time-out's reason.
TEST(GatherReport, UndecodableRepliesAreNamedInTheTimeout)
{
    ScriptedDevice device = healthyDevice();
    device.input(22229)[85] = garbled();
    const ProbeRun run = probeOf(device, std::nullopt, 100, 1);
    // A reply that cannot be decoded does not end an attempt: both attempts run out their 100 ms,
    // each with one such reply, which gives the count of 2. The reason quoted is the decoder's
    // own.
    EXPECT_EQ(run.report.inputs.at(3).presentValue.reason,
              "time-out after 2 attempts of 100 ms; 2 replies from the peer could not be "
              "decoded: BVLC length 10 for a datagram of 23");
}

// Never a write: the probe sends Who-Is and ReadProperty only.
TEST(GatherReport, SendsOnlyWhoIsAndReadProperty)
{
    UdpResponder responder(healthyDevice().script(), kMaxRequests);
    bacnet::Exchange exchange(responder.peer(), kTimeoutMs, 0);
    // The returned report is not needed; only what went over the wire is judged.
    gatherReport(exchange, responder.peer(), std::nullopt);
    const std::vector<bacnet::test::Received> received = responder.finish();
    ASSERT_EQ(received.size(), 67u);
    for (const bacnet::test::Received& r : received) {
        // Guards the reads of octets 6 and 7 below. Octet 9 is read only after a size check of its
        // own.
        ASSERT_GE(r.datagram.size(), 8u);
        // The APDU starts at octet 6. A Who-Is is an unconfirmed request, 0x10, with service 8
        // right after it. A ReadProperty is a confirmed request, 0x00, whose service 0x0C comes
        // three octets later, behind the size limits and the invoke ID.
        const bool whoIs = r.datagram[6] == 0x10 && r.datagram[7] == 0x08;
        const bool readProperty =
            r.datagram.size() > 9 && r.datagram[6] == 0x00 && r.datagram[9] == 0x0C;
        EXPECT_TRUE(whoIs || readProperty) << bacnet::test::toHex(r.datagram);
    }
}

}  // namespace
}  // namespace probe::test

namespace probe::test {
namespace {

// Analog inputs `instances` and the Device object, as object-list values.
std::string objectListHex(const std::vector<std::uint32_t>& instances)
{
    std::string hex;
    for (std::uint32_t instance : instances) {
        char octets[32];
        // An object identifier holds the type in its upper 10 bits and the instance in the lower
        // 22, hence the mask 0x3F on the first instance octet. Type 0, analog-input, leaves the
        // upper bits zero: 22220 is 0x56CC and gives "C4 00 00 56 CC ", 15 characters with the
        // trailing space.
        std::snprintf(octets, sizeof octets, "C4 00 %02X %02X %02X ", (instance >> 16) & 0x3F,
                      (instance >> 8) & 0xFF, instance & 0xFF);
        hex += octets;
    }
    // The closing entry is the Device object: type 8 shifted by 22 bits plus 1001, which is 0x3E9.
    return hex + "C4 02 00 03 E9";
}

std::size_t objectListReads(const std::vector<Request>& requests)
{
    return static_cast<std::size_t>(std::count_if(
        requests.begin(), requests.end(), [](const Request& r) { return r.property == 76; }));
}

// A missing input: the Device object's object-list is read once, whole, and
// names the analog inputs next to it.
TEST(GatherObjectList, ReadWholeForAMissingInput)
{
    ScriptedDevice device = healthyDevice();
    device.objects.erase({0, 22229});
    device.objects[{8, 1001}][76] = values(objectListHex({22220, 22228, 22230}));
    const ProbeRun run = probeOf(device);
    EXPECT_EQ(objectListReads(run.requests), 1u);
    // The nearest inputs on either side of 22229 are wanted; 22220 is in the list as well but lies
    // further away than 22228.
    EXPECT_EQ(run.verdict.inputs.at(3).nearest, (std::vector<std::uint32_t>{22228, 22230}));
    EXPECT_NE(run.table.find("analog-input 22229 is missing; the object-list's nearest analog "
                             "inputs: 22228 and 22230"),
              std::string::npos)
        << run.table;
}

// A list too long for one reply (a segmented one, refused) is read element
// by element: its length at index 0, then each element.
TEST(GatherObjectList, ReadByElementWhenTheWholeIsSegmented)
{
    ScriptedDevice device = healthyDevice();
    device.objects.erase({0, 22229});
    device.objects[{8, 1001}][76] = segmented();
    // The key is object type, instance, property and array index. Index 0 holds the number of
    // elements, here 3.
    device.elements[{8, 1001, 76, 0}] = values("21 03");
    // objectListHex adds the Device object at the end, and the first 15 characters keep just the
    // one input entry.
    device.elements[{8, 1001, 76, 1}] = values(objectListHex({22227}).substr(0, 15));
    device.elements[{8, 1001, 76, 2}] = values("C4 02 00 03 E9");
    device.elements[{8, 1001, 76, 3}] = values(objectListHex({22231}).substr(0, 15));
    const ProbeRun run = probeOf(device);
    std::vector<std::uint32_t> indexes;
    for (const Request& request : run.requests) {
        if (request.property == 76) {
            // A request without an index asks for the whole list. It is recorded as 4294967295, a
            // number none of the elements has, so the sequence below shows the failed whole read
            // first and then 0 to 3.
            indexes.push_back(request.arrayIndex.value_or(4294967295u));
        }
    }
    EXPECT_EQ(indexes, (std::vector<std::uint32_t>{4294967295u, 0, 1, 2, 3}));
    // The Device object in element 2 is not an analog input and must not turn up among the
    // neighbours.
    EXPECT_EQ(run.verdict.inputs.at(3).nearest, (std::vector<std::uint32_t>{22227, 22231}));
}

// --watch: every present-value read again after the wait; the scripted
// device's values are fixed, so each one is unchanged: a warning, exit 0.
TEST(GatherWatch, ReadsEveryPresentValueAgain)
{
    UdpResponder responder(healthyDevice().script(), kMaxRequests);
    bacnet::Exchange exchange(responder.peer(), kTimeoutMs, 0);
    const auto started = std::chrono::steady_clock::now();
    const Report report = gatherReport(exchange, responder.peer(), std::nullopt, Watch{1, 1});
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    const std::vector<Request> requests = requestsOf(responder.finish());
    EXPECT_EQ(requests.size(), 1u + 3u + 9u * 7u + 9u);
    for (std::uint32_t instance : kInputInstances) {
        EXPECT_EQ(std::count_if(
                      requests.begin(), requests.end(),
                      [&](const Request& r) { return r.instance == instance && r.property == 85; }),
                  2)
            << instance;
    }
    EXPECT_EQ(report.watchSeconds, 1);
    for (const InputReport& input : report.inputs) {
        ASSERT_EQ(input.watched.size(), 1u) << input.instance;
        EXPECT_EQ(realOf(input.watched[0].presentValue), realOf(input.presentValue))
            << input.instance;
    }
    const Verdict verdict = judge(report);
    EXPECT_EQ(verdict.exitCode, 0);
    EXPECT_EQ(verdict.warnings, std::vector<std::string>{
                                    "all nine analog inputs: present-value unchanged after 1 s"});
}

// Several controllers watched on one timeline, one at a time: each reads
// every present-value once per round, and its reads go on with the invoke
// ids of its first reads, so a late reply of an earlier read never matches a
// later one.
TEST(GatherWatch, WatchesSeveralControllersOnOneTimeline)
{
    UdpResponder first(healthyDevice().script(), kMaxRequests);
    UdpResponder second(healthyDevice().script(), kMaxRequests);
    bacnet::Exchange firstExchange(first.peer(), kTimeoutMs, 0);
    bacnet::Exchange secondExchange(second.peer(), kTimeoutMs, 0);
    ControllerReader firstReader(firstExchange, first.peer());
    ControllerReader secondReader(secondExchange, second.peer());
    const Progress quiet = [](const std::string&) {};
    Report firstReport = firstReader.readOnce(std::nullopt, quiet);
    Report secondReport = secondReader.readOnce(std::nullopt, quiet);
    std::vector<std::string> steps;
    watchControllers({{&firstReader, &firstReport, quiet}, {&secondReader, &secondReport, quiet}},
                     Watch{2, 1}, 1, [&](const std::string& step) { steps.push_back(step); });
    // The second step's seconds left depend on how long the first round took:
    // 1, or 0 on a machine slow enough to take more than a second.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], "watch, 2 s left");
    EXPECT_TRUE(steps[1] == "watch, 1 s left" || steps[1] == "watch, 0 s left") << steps[1];
    for (const Report* report : {&firstReport, &secondReport}) {
        EXPECT_EQ(report->watchSeconds, 2);
        EXPECT_EQ(report->everySeconds, 1);
        for (const InputReport& input : report->inputs) {
            ASSERT_EQ(input.watched.size(), 2u) << input.instance;
            EXPECT_LT(input.watched[0].seconds, input.watched[1].seconds);
            EXPECT_TRUE(realOf(input.watched[1].presentValue)) << input.instance;
        }
    }
    for (UdpResponder* responder : {&first, &second}) {
        const std::vector<bacnet::test::Received> received = responder->finish();
        std::vector<int> invokeIds;
        for (const bacnet::test::Received& datagram : received) {
            // BVLC (4), NPDU (2), then a confirmed request's invoke id at its third octet.
            if (datagram.datagram.size() > 8 && datagram.datagram[6] == 0x00) {
                invokeIds.push_back(datagram.datagram[8]);
            }
        }
        EXPECT_EQ(invokeIds.size(), 3u + 9u * 7u + 2u * 9u);
        std::vector<int> sorted = invokeIds;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
            << "an invoke id used twice";
    }
}

}  // namespace
}  // namespace probe::test

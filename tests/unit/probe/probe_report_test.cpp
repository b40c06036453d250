// The probe's verdict and its two renderings, from reports built here.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "datagram.h"
#include "probe_json.h"
#include "probe_table.h"

namespace probe::test {
namespace {

using bacnet::AppTag;

// Builds a reading from application-tagged octets with the real decoder, so the tests see values
// as they would come from a device. An empty string gives a successful reading with an empty list,
// which differs from a default Reading that was never read.
Reading valuesOf(const std::string& hex)
{
    const bacnet::test::Bytes bytes = bacnet::test::hexBytes(hex);
    Reading reading;
    reading.status = Reading::Status::Values;
    const bacnet::ValueError error =
        bacnet::decodeAppValues(bytes.data(), bytes.size(), reading.values);
    // A typing error in the test data throws and ends the test here, instead of going on with half
    // a list and failing later for a misleading reason.
    if (error) {
        throw std::invalid_argument("test value does not decode: " + hex);
    }
    return reading;
}

// The class and code decide how judge treats the error; the reason is only the text it repeats.
// The two are not checked against each other, so a caller must keep them matching, as in class 1,
// code 31 with unknown-object.
Reading errorOf(std::uint32_t errorClass, std::uint32_t errorCode, const std::string& reason)
{
    Reading reading;
    reading.status = Reading::Status::Error;
    reading.errorClass = errorClass;
    reading.errorCode = errorCode;
    reading.reason = reason;
    return reading;
}

// For outcomes without an error class and code, such as an abort or a time-out; those two fields
// keep their defaults.
Reading failedOf(Reading::Status status, const std::string& reason)
{
    Reading reading;
    reading.status = status;
    reading.reason = reason;
    return reading;
}

// Returns the first matching line, so a bare instance number finds the table row, which stands
// before the problems and warnings that name the same input. With no match the result is "", and a
// search in it then fails the expectation.
std::string lineWith(const std::string& text, const std::string& piece)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(piece) != std::string::npos) {
            return line;
        }
    }
    return "";
}

// The first octet holds the tag number in its high half and the length in its low half: 44 is tag
// 4, REAL, with 4 octets, and 41 AC 00 00 is 21.5.
const std::string kReal21_5 = "44 41 AC 00 00";
// A bit string whose first content octet says that 4 bits are unused. The flags fill the high half
// of the next octet: 80 in-alarm, 40 fault, 20 overridden, 10 out-of-service. So 50 means fault
// and out-of-service, and A0 in-alarm and overridden.
const std::string kFlagsClear = "82 04 00";
// A Boolean has no content octets: its value sits in the length part of the tag, giving 10 for
// false and 11 for true.
const std::string kFalse = "10";
const std::string kTrue = "11";
const std::string kEnumerated0 = "91 00";

// An input that judge finds nothing to say about. Tests change single properties of it, so
// whatever the verdict then lists comes from that change.
InputReport healthyInput(std::uint32_t instance)
{
    InputReport input;
    input.instance = instance;
    input.presentValue = valuesOf(kReal21_5);
    // "Room" in UTF-8.
    input.objectName = valuesOf("75 05 00 52 6F 6F 6D");
    // 3E is 62, which the renderings show as degrees-celsius.
    input.units = valuesOf("91 3E");
    input.statusFlags = valuesOf(kFlagsClear);
    input.outOfService = valuesOf(kFalse);
    input.eventState = valuesOf(kEnumerated0);   // normal
    input.reliability = valuesOf(kEnumerated0);  // no-fault-detected
    // Has a second decimal on purpose: the table and the JSON both show 0.4, so the rounding is
    // tested too.
    input.presentValue.responseMs = 0.44;
    return input;
}

// The base of most tests here: nine healthy inputs, no watch, no object-list and no stop. Each
// call builds a fresh report, so a test can change its copy freely.
Report healthyReport()
{
    Report report;
    report.peer = "192.0.2.10:47808";
    // In order: instance 1001, a maximum APDU of 1476, segmentation 3 (no-segmentation) and vendor
    // 999. The full table test shows each of them.
    report.iAm = bacnet::IAm{1001, 1476, 3, 999, 0, {}};
    report.deviceInstance = 1001;
    report.deviceName = valuesOf("73 00 43 31");  // "C1"
    report.vendorName = valuesOf("73 00 56 31");  // "V1"
    report.modelName = valuesOf("73 00 4D 31");   // "M1"
    // The inputs follow kInputInstances, which runs from 22220 to 22244 in steps of 3. Index k is
    // therefore instance 22220 + 3k; inputs[4], for one, is 22232.
    for (std::uint32_t instance : kInputInstances) {
        report.inputs.push_back(healthyInput(instance));
    }
    return report;
}

// One change to the healthy report with the verdict it must bring. Problems and marks are compared
// as whole ordered lists, so an extra or reordered entry fails as well.
struct VerdictCase {
    const char* name;
    // Runs on a fresh healthy report, so rows do not depend on each other or on their order.
    std::function<void(Report&)> change;
    int exitCode;
    std::vector<std::string> problems;
    // Marks are kept per input, while problems may be grouped over several. Only the first input's
    // marks are compared, so a row should change input 0 if it wants them checked.
    std::vector<Mark> firstMarks;  // of input 22220
};

void PrintTo(const VerdictCase& c, std::ostream* out)
{
    *out << c.name;
}

class Judge : public testing::TestWithParam<VerdictCase> {};

TEST_P(Judge, AppliesTheExitCodeRules)
{
    const VerdictCase& c = GetParam();
    Report report = healthyReport();
    c.change(report);
    const Verdict verdict = judge(report);
    EXPECT_EQ(verdict.exitCode, c.exitCode);
    EXPECT_EQ(verdict.problems, c.problems);
    // Stops the test before inputs[0] is read from an empty vector.
    ASSERT_FALSE(verdict.inputs.empty());
    EXPECT_EQ(verdict.inputs[0].marks, c.firstMarks);
}

const VerdictCase kVerdicts[] = {
    {"healthy", [](Report&) {}, 0, {}, {}},
    {"out_of_service_and_fault",
     [](Report& r) {
         r.inputs[0].outOfService = valuesOf(kTrue);
         // 50 sets the out-of-service flag beside the fault. The expected list still names out of
         // service once, from the property, and reports only the fault from the flags.
         r.inputs[0].statusFlags = valuesOf("82 04 50");
     },
     1,
     {"analog-input 22220: out of service", "analog-input 22220: in fault (status-flags)"},
     {Mark::OutOfService, Mark::Fault}},
    // Flags in-alarm and overridden do not keep a value from the driver.
    {"in_alarm_and_overridden",
     [](Report& r) { r.inputs[0].statusFlags = valuesOf("82 04 A0"); },
     0,
     {},
     {}},
    // A longer bit string still carries the four flags first.
    {"flags_with_more_bits",
     [](Report& r) { r.inputs[0].statusFlags = valuesOf("83 07 00 00"); },
     0,
     {},
     {}},
    {"missing_hides_the_rest",
     [](Report& r) {
         // Once the object is unknown, its other properties say nothing new. The two readings
         // below are left unread, and the verdict must not add "status-flags unreadable" for them.
         r.inputs[0].presentValue = errorOf(1, 31, "Error object/unknown-object");
         r.inputs[0].statusFlags = Reading{};
         r.inputs[0].outOfService = Reading{};
     },
     1,
     {"analog-input 22220: missing (Error object/unknown-object)"},
     {Mark::Missing}},
    {"object_class_error_is_missing",
     [](Report& r) {
         // A controller that does not know the object type has no such input either, so code 36 is
         // judged like code 31.
         r.inputs[0].presentValue = errorOf(1, 36, "Error object/unsupported-object-type");
     },
     1,
     {"analog-input 22220: missing (Error object/unsupported-object-type)"},
     {Mark::Missing}},
    {"present_value_aborted",
     [](Report& r) {
         // An abort does not show that the object is absent, so the input is Unreadable and not
         // Missing, although both give exit code 1.
         r.inputs[0].presentValue =
             failedOf(Reading::Status::Abort, "Abort segmentation-not-supported");
     },
     1,
     {"analog-input 22220: present-value unreadable: Abort segmentation-not-supported"},
     {Mark::Unreadable}},
    {"present_value_empty_list",
     [](Report& r) { r.inputs[0].presentValue = valuesOf(""); },
     1,
     {"analog-input 22220: present-value is an empty list, expected REAL"},
     {Mark::NotReal}},
    {"present_value_signed_and_flags_unsigned",
     [](Report& r) {
         // Both values decode well but have the wrong type. A present-value of another type is
         // NotReal; flags of another type leave the fault unknown, which is Unchecked and also
         // fails the verdict.
         r.inputs[0].presentValue = valuesOf("31 FF");
         r.inputs[0].statusFlags = valuesOf("21 00");
     },
     1,
     {"analog-input 22220: present-value is Signed, expected REAL",
      "analog-input 22220: status-flags is Unsigned, expected BitString"},
     {Mark::NotReal, Mark::Unchecked}},
    {"out_of_service_enumerated",
     [](Report& r) { r.inputs[0].outOfService = valuesOf("91 00"); },
     1,
     {"analog-input 22220: out-of-service is Enumerated, expected Boolean"},
     {Mark::Unchecked}},
    {"same_problem_grouped",
     [](Report& r) {
         // Indexes 0, 2 and 4 are 22220, 22226 and 22232. Three inputs with the same problem text
         // share one line, yet each keeps its own mark.
         for (std::size_t k : {0u, 2u, 4u}) {
             r.inputs[k].outOfService = valuesOf(kTrue);
         }
     },
     1,
     {"analog-input 22220, 22226, 22232: out of service"},
     {Mark::OutOfService}},
    {"all_nine_grouped",
     [](Report& r) {
         // When the group covers all nine inputs, the line says so instead of listing the
         // instances.
         for (InputReport& input : r.inputs) {
             input.statusFlags = errorOf(2, 32, "Error property/unknown-property");
         }
     },
     1,
     {"all nine analog inputs: status-flags unreadable: Error property/unknown-property"},
     {Mark::Unchecked}},
    {"stopped",
     [](Report& r) {
         // The inputs stay healthy here, so the stop alone must bring exit code 1, with its text
         // taken over unchanged.
         r.stopped = "no answer from 192.0.2.10:47808: time-out after 4 attempts of 3000 ms";
     },
     1,
     {"no answer from 192.0.2.10:47808: time-out after 4 attempts of 3000 ms"},
     {}},
    {"fewer_inputs",
     [](Report& r) { r.inputs.resize(8); },
     1,
     {"only 8 of the nine analog inputs were read"},
     {}},
    // What the driver does not need never fails the verdict.
    {"names_units_device_and_i_am",
     [](Report& r) {
         r.iAm.reset();
         r.iAmMissing = "time-out after 1 attempt of 100 ms";
         // These faults are reported as notes instead of problems; JudgeNotes checks their
         // wording.
         r.deviceName = errorOf(2, 32, "Error property/unknown-property");
         r.inputs[0].objectName = valuesOf("21 01");
         r.inputs[0].units = failedOf(Reading::Status::TimedOut, "time-out");
     },
     0,
     {},
     {}},
};
INSTANTIATE_TEST_SUITE_P(Verdicts, Judge, testing::ValuesIn(kVerdicts),
                         [](const auto& info) { return std::string(info.param.name); });

// What leaves the exit code 0 but is listed: an overridden input, an
// event-state other than normal, a value the watch found unchanged.
struct WarningCase {
    // Becomes the last part of the test's name, under the same rules as in the other tables.
    const char* name;
    std::function<void(Report&)> change;
    // Must not be empty: the test takes its first entry to search the rendered table.
    std::vector<std::string> warnings;
    std::vector<Mark> firstWarnings;  // of input 22220
    // The row's words for the input's warnings, in the order of firstWarnings and joined by a
    // comma, as in "OVERRIDDEN, EVENT-STATE".
    std::string check;                // its check cell
};

void PrintTo(const WarningCase& c, std::ostream* out)
{
    *out << c.name;
}

class JudgeWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(JudgeWarnings, ListsThemAndExits0)
{
    const WarningCase& c = GetParam();
    Report report = healthyReport();
    c.change(report);
    const Verdict verdict = judge(report);
    EXPECT_EQ(verdict.exitCode, 0);
    // The streamed part is evaluated only when the expectation fails, that is when there is a
    // problem, so front() is not called on an empty list.
    EXPECT_TRUE(verdict.problems.empty()) << verdict.problems.front();
    EXPECT_EQ(verdict.warnings, c.warnings);
    ASSERT_FALSE(verdict.inputs.empty());
    // Warnings are held apart from marks. If one slipped into marks, the input would look failed
    // although the exit code is 0.
    EXPECT_TRUE(verdict.inputs[0].marks.empty());
    EXPECT_EQ(verdict.inputs[0].warnings, c.firstWarnings);
    const std::string table = renderTable(report, verdict);
    // Two spaces before the instance and one after pick the table row; in the warnings the number
    // follows "analog-input" and a single space.
    EXPECT_NE(lineWith(table, "  22220 ").find("  " + c.check), std::string::npos) << table;
    // Looks for the first warning directly below the heading, with its line end, so that the table
    // prints the text uncut and in the verdict's order.
    EXPECT_NE(table.find("warnings\n  " + c.warnings.front() + "\n"), std::string::npos) << table;
    EXPECT_NE(table.find("verdict: the controller can serve the driver, with " +
                         std::to_string(c.warnings.size()) +
                         (c.warnings.size() == 1 ? " warning" : " warnings") + " (exit 0)"),
              std::string::npos)
        << table;
}

// Every input read again after `seconds`, as `again`.
void watchedAs(Report& report, int seconds, const std::string& again)
{
    // Leaves exactly one later sample per input, taken at the end of the watch, and replaces
    // samples set before. A test that needs one input to differ must change it after this call.
    report.watchSeconds = seconds;
    for (InputReport& input : report.inputs) {
        input.watched = {{static_cast<double>(seconds), valuesOf(again)}};
    }
}

// Each row leaves exit code 0. Rows that use a watch give the other eight inputs a new value,
// unless all nine are meant to be unchanged, so that no grouped warning hides the one under test.
const WarningCase kWarnings[] = {
    {"overridden",
     [](Report& r) { r.inputs[0].statusFlags = valuesOf("82 04 20"); },
     {"analog-input 22220: overridden (status-flags): the present-value is not the sensor's"},
     {Mark::Overridden},
     "OVERRIDDEN"},
    {"high_limit",
     [](Report& r) {
         // The in-alarm flag alone brings no warning, as the verdict table shows with A0. It is
         // the event-state 3, high-limit, that is listed here.
         r.inputs[0].statusFlags = valuesOf("82 04 80");
         r.inputs[0].eventState = valuesOf("91 03");
     },
     {"analog-input 22220: event-state high-limit"},
     {Mark::EventState},
     "EVENT-STATE"},
    {"offnormal_and_overridden",
     [](Report& r) {
         // A0 sets in-alarm and overridden, and event-state 2 is offnormal. Two warnings come out,
         // the override first, and the check cell keeps that order.
         r.inputs[0].statusFlags = valuesOf("82 04 A0");
         r.inputs[0].eventState = valuesOf("91 02");
     },
     {"analog-input 22220: overridden (status-flags): the present-value is not the sensor's",
      "analog-input 22220: event-state offnormal"},
     {Mark::Overridden, Mark::EventState},
     "OVERRIDDEN, EVENT-STATE"},
    // A NaN that stays is as frozen as any value.
    {"all_unchanged",
     [](Report& r) {
         // NaN is unequal to itself, so comparing the floats with == would call this value
         // changed. The comparison has to take two equal NaNs for the same value.
         for (InputReport& input : r.inputs) {
             input.presentValue = valuesOf("44 7F C0 00 00");
         }
         watchedAs(r, 5, "44 7F C0 00 00");
     },
     {"all nine analog inputs: present-value unchanged after 5 s"},
     {Mark::Unchanged},
     "UNCHANGED"},
    {"one_unchanged",
     [](Report& r) {
         // All inputs go from 21.5 to 22.0, then the first is set back to 21.5, which leaves it as
         // the single unchanged one.
         watchedAs(r, 5, "44 41 B0 00 00");
         r.inputs[0].watched[0].presentValue = valuesOf(kReal21_5);
     },
     {"analog-input 22220: present-value unchanged after 5 s"},
     {Mark::Unchanged},
     "UNCHANGED"},
    {"read_again_failed",
     [](Report& r) {
         // The only later read of input 0 fails, so no change was seen. It gets the mark
         // Unchanged, but the text gives the failure and does not claim that the value stayed the
         // same.
         watchedAs(r, 5, "44 41 B0 00 00");
         r.inputs[0].watched[0].presentValue =
             failedOf(Reading::Status::TimedOut, "time-out after 4 attempts of 3000 ms");
     },
     {"analog-input 22220: present-value read again after 5 s unreadable: time-out after 4 "
      "attempts of 3000 ms"},
     {Mark::Unchanged},
     "UNCHANGED"},
    // A read in the middle of the watch that failed is named with its time,
    // though the last one came; the others changed.
    {"failed_during_the_watch",
     [](Report& r) {
         r.watchSeconds = 2;
         for (InputReport& input : r.inputs) {
             // The samples are 22.0 and then 21.5 again, the first value. That counts as changed,
             // so a comparison with the last sample alone would wrongly warn for the other eight.
             // The time 1.01 is shown as 1 s.
             input.watched = {{1.01, valuesOf("44 41 B0 00 00")}, {2.02, valuesOf(kReal21_5)}};
         }
         // Input 0 now has 21.5, a failed read and 21.5. Just the failed read is listed; a second
         // warning about an unchanged value must not follow.
         r.inputs[0].watched[0].presentValue =
             failedOf(Reading::Status::Error, "Error property/other");
     },
     {"analog-input 22220: present-value read again after 1 s unreadable: Error property/other"},
     {Mark::Unchanged},
     "UNCHANGED"},
    // The slowest present-value reply, first read or watch, against half the
    // read's time-out.
    {"slow",
     [](Report& r) {
         r.timeoutMs = 1000;
         // The limit is 500 ms, half of 1000. The time is shown in whole milliseconds, 1508, and a
         // reply slower than the time-out itself gets the same wording.
         r.inputs[0].presentValue.responseMs = 1508.4;
     },
     {"analog-input 22220: present-value took 1508 ms, more than half the 1000 ms time-out"},
     {Mark::Slow},
     "SLOW"},
    {"slow_during_the_watch",
     [](Report& r) {
         r.timeoutMs = 1000;
         watchedAs(r, 5, "44 41 B0 00 00");
         // One millisecond over the limit, and only in the watch: the first read took 0.44 ms, so
         // the slowest of all reads has to be taken.
         r.inputs[0].watched[0].presentValue.responseMs = 501;
     },
     {"analog-input 22220: present-value took 501 ms, more than half the 1000 ms time-out"},
     {Mark::Slow},
     "SLOW"},
};
INSTANTIATE_TEST_SUITE_P(Probe, JudgeWarnings, testing::ValuesIn(kWarnings),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing input: the object-list's analog inputs next to it, and the
// offset when every missing input has one at the same distance.
TEST(JudgeMissing, NamesTheNearestAnalogInputsAndTheOffset)
{
    // All nine inputs are missing while the controller has analog inputs one instance higher. The
    // test covers the neighbours of each input and the note about the common offset.
    Report report = healthyReport();
    std::string list;
    for (InputReport& input : report.inputs) {
        input.presentValue = errorOf(1, 31, "Error object/unknown-object");
    }
    // Analog inputs 22221, 22224, ..., 22245 and a binary input 0.
    for (std::uint32_t instance : kInputInstances) {
        char octets[32];
        // An object identifier has 10 bits of type and 22 of instance. Analog input is type 0, so
        // the last three octets are just the instance: 22221 gives 0056CD, and with the prefix C4
        // 00 the value is C4 00 00 56 CD.
        std::snprintf(octets, sizeof octets, "%06X", instance + 1);
        list += std::string("C4 00 ") + octets + " ";
    }
    // The last identifier has type 3, binary input. It must be left out, or its instance 0 would
    // appear as a lower neighbour of 22220.
    report.objectList = valuesOf(list + "C4 00 C0 00 00");
    const Verdict verdict = judge(report);
    // No analog input lies below 22220, so there is one neighbour instead of two.
    EXPECT_EQ(verdict.inputs[0].nearest, (std::vector<std::uint32_t>{22221}));
    // 22223 lies between two entries, one 2 below and one 1 above. Both are named, in ascending
    // order, whichever is closer.
    EXPECT_EQ(verdict.inputs[1].nearest, (std::vector<std::uint32_t>{22221, 22224}));
    // The upper end of the list: 22242 comes from 22241 + 1 and 22245 from 22244 + 1.
    EXPECT_EQ(verdict.inputs[8].nearest, (std::vector<std::uint32_t>{22242, 22245}));
    // One note for each of the nine inputs, as their neighbours differ, and the offset note last.
    ASSERT_EQ(verdict.notes.size(), 10u);
    EXPECT_EQ(verdict.notes[0],
              "analog-input 22220 is missing; the object-list's nearest analog inputs: 22221");
    EXPECT_EQ(verdict.notes[1], "analog-input 22223 is missing; the object-list's nearest analog "
                                "inputs: 22221 and 22224");
    // The offset must hold for all missing inputs. Distance -2 fits 22223 with 22221 but not
    // 22220, which has no neighbour below, so +1 is left.
    EXPECT_EQ(verdict.notes[9], "each missing input has an analog input at its instance +1: the "
                                "controller's points may be mapped off by 1");
}

// Half the time-out is not yet slow; without a known time-out nothing is.
TEST(JudgeResponseTime, HalfTheTimeOutIsNoWarning)
{
    Report report = healthyReport();
    report.timeoutMs = 1000;
    // Exactly half of 1000 ms. The comparison is strict, and the 501 ms of the warning table is
    // the first whole value beyond it.
    report.inputs[3].presentValue.responseMs = 500;
    EXPECT_TRUE(judge(report).warnings.empty());
    // 0 stands for an unknown time-out. Half of it would be 0, and every reply would count as slow
    // if this case were not set apart.
    report.timeoutMs = 0;
    report.inputs[3].presentValue.responseMs = 90000;
    EXPECT_TRUE(judge(report).warnings.empty());
}

// Missing inputs that share their neighbours share one note.
TEST(JudgeMissing, ANoteSharedByInputsIsWrittenOnce)
{
    Report report = healthyReport();
    for (InputReport& input : report.inputs) {
        input.presentValue = errorOf(1, 31, "Error object/unknown-object");
    }
    // Instance 1 is the nearest to all nine, so their notes merge into one. The distances differ
    // from input to input, so no offset note follows.
    report.objectList = valuesOf("C4 00 00 00 01");  // analog input 1 alone
    EXPECT_EQ(judge(report).notes,
              std::vector<std::string>{"all nine analog inputs are missing; the object-list's "
                                       "nearest analog inputs: 1"});
    // Input 22232 is found again, so eight are missing. The notes have to list instances now and
    // must leave this one out.
    report.inputs[4].presentValue = valuesOf(kReal21_5);
    // 56 D1 is 22225 and 57 00 is 22272. 22220 and 22223 lie below both and have just the upper
    // neighbour; the other six lie between them and have two, which makes two groups.
    report.objectList = valuesOf("C4 00 00 56 D1 C4 00 00 57 00");  // 22225 and 22272
    const std::vector<std::string> notes = judge(report).notes;
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "analog-input 22220, 22223 are missing; the object-list's nearest "
                         "analog inputs: 22225",
                         "analog-input 22226, 22229, 22235, 22238, 22241, 22244 are missing; "
                         "the object-list's nearest analog inputs: 22225 and 22272"}));
}

TEST(JudgeMissing, SaysWhenTheObjectListDoesNotHelp)
{
    Report report = healthyReport();
    // One missing input is enough here. It gets no note with neighbours, since none are known; the
    // state of the object-list is told instead.
    report.inputs[4].presentValue = errorOf(1, 31, "Error object/unknown-object");
    report.objectList = failedOf(Reading::Status::Abort, "Abort segmentation-not-supported");
    EXPECT_EQ(judge(report).notes,
              std::vector<std::string>{"object-list unreadable: Abort segmentation-not-supported: "
                                       "the analog inputs the controller has are not known"});
    // This list was read and does decode, but its single entry is a Device. That is a different
    // note from an unreadable list.
    report.objectList = valuesOf("C4 02 00 03 E9");  // the Device object alone
    EXPECT_EQ(judge(report).notes,
              std::vector<std::string>{"the object-list holds no analog input"});
}

TEST(NearestTo, TakesTheNeighboursBelowAndAbove)
{
    // The list is given in ascending order. A value outside it has one neighbour, a value between
    // two entries has both, and an empty list gives an empty result.
    const std::vector<std::uint32_t> instances = {10, 20, 30};
    EXPECT_EQ(nearestTo(instances, 5), (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(nearestTo(instances, 15), (std::vector<std::uint32_t>{10, 20}));
    EXPECT_EQ(nearestTo(instances, 35), (std::vector<std::uint32_t>{30}));
    EXPECT_TRUE(nearestTo({}, 15).empty());
}

// The order is fixed: the missing I-Am first, then the Device's names, then the inputs by
// instance. None of the changes below fails the verdict.
TEST(JudgeNotes, ListWhatInformsInOrder)
{
    Report report = healthyReport();
    report.iAm.reset();
    report.iAmMissing = "time-out after 1 attempt of 100 ms";
    // The object-name and model-name fail with the same text and share a note, although the
    // vendor-name stands between them in the report. The latter has another problem and gets its
    // own note after theirs.
    report.deviceName = errorOf(2, 32, "Error property/unknown-property");
    report.modelName = errorOf(2, 32, "Error property/unknown-property");
    report.vendorName = valuesOf("21 01");
    report.inputs[1].objectName = valuesOf("21 01");
    report.inputs[2].units = failedOf(Reading::Status::TimedOut, "time-out after 1 attempt");
    const Verdict verdict = judge(report);
    EXPECT_EQ(verdict.notes,
              (std::vector<std::string>{
                  "no I-Am in answer to the Who-Is (time-out after 1 attempt of 100 ms); a "
                  "device that broadcasts its I-Am is not seen here",
                  "Device 1001 object-name and model-name unreadable: Error "
                  "property/unknown-property",
                  "Device 1001 vendor-name is Unsigned, expected CharacterString",
                  "analog-input 22223: object-name is Unsigned, expected CharacterString",
                  "analog-input 22226: units unreadable: time-out after 1 attempt",
              }));
}

// Compares the whole text, so spacing, headings and the closing verdict are fixed. With nothing to
// report there is no problems, warnings or notes section.
TEST(RenderTable, HealthyReportInFull)
{
    const Report report = healthyReport();
    const std::string table = renderTable(report, judge(report));
    std::string rows;
    for (std::uint32_t instance : kInputInstances) {
        // A column is as wide as its widest cell or heading, plus two spaces. "Room" is followed
        // by 9 spaces because the heading object-name has 11 letters: 4 + 9 = 11 + 2.
        rows += "  " + std::to_string(instance) +
                "     Room         degrees-celsius  ----   no              normal       "
                "no-fault-detected  21.5           0.4  ok\n";
    }
    EXPECT_EQ(table, "device 1001 at 192.0.2.10:47808\n"
                     "  I-Am         device 1001, vendor id 999, max APDU 1476, no-segmentation\n"
                     "  object-name  C1\n"
                     "  vendor-name  V1\n"
                     "  model-name   M1\n"
                     "\n"
                     "analog inputs\n"
                     "  instance  object-name  units            flags  out-of-service  "
                     "event-state  reliability        present-value  ms   check\n" +
                         rows +
                         "  flags: A in-alarm, F fault, O overridden, S out-of-service; ? "
                         "unreadable, - missing object or property; ms: the present-value's "
                         "reply\n"
                         "\n"
                         "verdict: the controller can serve the driver (exit 0)\n");
}

// One unusual value for each of several inputs, so each can be looked up in its own row.
TEST(RenderTable, MarksFlagsValuesAndUnits)
{
    Report report = healthyReport();
    // All four flags are set, which prints the letters AFOS; a clear flag prints a dash in its
    // place.
    report.inputs[0].statusFlags = valuesOf("82 04 F0");
    report.inputs[0].outOfService = valuesOf(kTrue);
    report.inputs[1].presentValue = errorOf(1, 31, "Error object/unknown-object");
    // An Enumerated 7 is still shown, with its type in brackets, so a reader sees what came
    // instead of a REAL.
    report.inputs[2].presentValue = valuesOf("91 07");
    report.inputs[2].units = valuesOf("91 FA");  // 250: not in the table
    // BF 40 00 00 is -0.75, a negative value with a fraction that must not be rounded.
    report.inputs[3].presentValue = valuesOf("44 BF 40 00 00");
    // Unreadable units show a question mark, while a missing object shows a dash, as the legend
    // below the table says.
    report.inputs[3].units = failedOf(Reading::Status::TimedOut, "time-out");
    report.inputs[4].objectName = valuesOf("75 07 00 61 0A 1B 5B 32 4A");  // "a\n\e[2J"
    const std::string table = renderTable(report, judge(report));
    // The flags column is 5 wide after its heading, so AFOS is followed by one space of padding
    // and the two between columns.
    EXPECT_NE(lineWith(table, "22220").find("AFOS   yes"), std::string::npos) << table;
    EXPECT_NE(lineWith(table, "22220").find("OUT OF SERVICE, FAULT"), std::string::npos) << table;
    EXPECT_NE(lineWith(table, "22223").find("MISSING"), std::string::npos) << table;
    EXPECT_NE(lineWith(table, "22226").find("7 (Enumerated)"), std::string::npos) << table;
    EXPECT_NE(lineWith(table, "22226").find(" 250 "), std::string::npos) << table;
    EXPECT_NE(lineWith(table, "22226").find("NOT REAL"), std::string::npos) << table;
    EXPECT_NE(lineWith(table, "22229").find("-0.75"), std::string::npos) << table;
    EXPECT_NE(lineWith(table, "22229").find("  ?  "), std::string::npos) << table;
    // Control characters of a device's text never reach the terminal.
    EXPECT_NE(lineWith(table, "22232").find("a??[2J"), std::string::npos) << table;
    // Searches the whole table, since the name might also be printed outside its row.
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
    EXPECT_NE(table.find("problems\n  analog-input 22220: out of service\n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("cannot serve the driver (exit 1)"), std::string::npos);
}

// Columns line up by characters, not octets: "°C" is two columns.
TEST(RenderTable, AlignsUtf8Names)
{
    // C2 B0 is one character in two octets, so this name has 3 octets and the next one 2, though
    // both are two columns wide.
    Report report = healthyReport();
    report.inputs[0].objectName = valuesOf("74 00 C2 B0 43");  // "°C"
    report.inputs[1].objectName = valuesOf("73 00 41 42");     // "AB"
    const std::string table = renderTable(report, judge(report));
    const std::string first = lineWith(table, "22220");
    const std::string second = lineWith(table, "22223");
    // Both names get the same padding, so in octets the rest of the first row starts one later.
    // Padding by octets would make these positions equal and the terminal's columns crooked.
    EXPECT_EQ(first.find("degrees-celsius"), second.find("degrees-celsius") + 1) << table;
    EXPECT_EQ(first.size(), second.size() + 1) << table;
}

TEST(RenderTable, StoppedReportShowsWhy)
{
    // Starts from an empty report, not the healthy one, as when the first request already fails.
    // Without an instance the heading shows a question mark.
    Report report;
    report.peer = "192.0.2.10:47808";
    report.iAmMissing = "peer unreachable: Connection refused";
    report.deviceName = failedOf(Reading::Status::Failed, "peer unreachable: Connection refused");
    report.stopped = "no answer from 192.0.2.10:47808: peer unreachable: Connection refused";
    // The names never read have no line, there is no input table, and the missing inputs are not
    // counted as a problem of their own: the stop explains them.
    const std::string table = renderTable(report, judge(report));
    EXPECT_EQ(table, "device ? at 192.0.2.10:47808\n"
                     "  I-Am         none (peer unreachable: Connection refused)\n"
                     "  object-name  ? (unreadable: peer unreachable: Connection refused)\n"
                     "\n"
                     "problems\n"
                     "  no answer from 192.0.2.10:47808: peer unreachable: Connection refused\n"
                     "\n"
                     "verdict: the controller cannot serve the driver (exit 1)\n");
}

// Reads text back into a value, and so proves that the output is valid JSON. Tests also use it to
// write an expected array as a literal. Invalid text throws, which ends the test with the parser's
// message.
Json::Value parsed(const std::string& text)
{
    Json::CharReaderBuilder builder;
    // newCharReader hands over a raw pointer that the caller must delete, hence the unique_ptr.
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        throw std::runtime_error("not JSON: " + errors);
    }
    return value;
}

// Each of the inputs 1 to 4 has its own departure from the healthy one, and input 0 stays as it is
// for comparison.
TEST(RenderJson, CarriesTheReportAndVerdict)
{
    Report report = healthyReport();
    report.inputs[1].presentValue = valuesOf("21 05");
    report.inputs[1].statusFlags = valuesOf("82 04 40");
    report.inputs[2].objectName = errorOf(2, 32, "Error property/unknown-property");
    report.inputs[3].presentValue = errorOf(1, 31, "Error object/unknown-object");
    report.inputs[4].objectName = valuesOf("74 00 C2 B0 43");
    // Goes through the text and back, so escaping and number formatting are tested along with the
    // tree.
    const Json::Value json = parsed(jsonText(renderJson(report, judge(report))));

    EXPECT_EQ(json["peer"].asString(), "192.0.2.10:47808");
    EXPECT_EQ(json["iAm"]["deviceInstance"].asUInt(), 1001u);
    EXPECT_EQ(json["iAm"]["vendorId"].asUInt(), 999u);
    EXPECT_EQ(json["iAm"]["maxApduLength"].asUInt(), 1476u);
    EXPECT_EQ(json["iAm"]["segmentation"].asString(), "no-segmentation");
    EXPECT_EQ(json["device"]["instance"].asUInt(), 1001u);
    EXPECT_EQ(json["device"]["objectName"].asString(), "C1");
    EXPECT_EQ(json["device"]["errors"].size(), 0u);
    ASSERT_EQ(json["inputs"].size(), 9u);

    const Json::Value& first = json["inputs"][0];
    EXPECT_EQ(first["instance"].asUInt(), 22220u);
    EXPECT_EQ(first["objectName"].asString(), "Room");
    // Units carry both number and name, so a reader of the JSON need not know the table of names.
    EXPECT_EQ(first["units"]["number"].asUInt(), 62u);
    EXPECT_EQ(first["units"]["name"].asString(), "degrees-celsius");
    EXPECT_FALSE(first["statusFlags"]["fault"].asBool());
    EXPECT_FALSE(first["outOfService"].asBool());
    EXPECT_EQ(first["presentValue"]["type"].asString(), "REAL");
    EXPECT_EQ(first["presentValue"]["value"].asFloat(), 21.5f);
    EXPECT_EQ(first["eventState"].asString(), "normal");
    EXPECT_EQ(first["reliability"].asString(), "no-fault-detected");
    // 0.44 ms is rounded to one decimal, as in the table.
    EXPECT_DOUBLE_EQ(first["responseMs"].asDouble(), 0.4);
    // The member has four states: absent without a watch, true or false when values could be
    // compared, and null when they could not. The watch test below covers the other three.
    EXPECT_FALSE(first.isMember("changed"));  // no watch
    EXPECT_EQ(first["marks"].size(), 0u);
    EXPECT_EQ(first["warnings"].size(), 0u);
    EXPECT_EQ(first["errors"].size(), 0u);

    const Json::Value& second = json["inputs"][1];
    EXPECT_EQ(second["presentValue"]["type"].asString(), "Unsigned");
    EXPECT_EQ(second["presentValue"]["value"].asUInt(), 5u);
    EXPECT_TRUE(second["statusFlags"]["fault"].asBool());
    // A value of the wrong type does not hide the flags: both marks are given, the present-value's
    // first.
    EXPECT_EQ(second["marks"], parsed(R"(["not-real", "fault"])"));
    // Errors are keyed by the property's JSON name. The value itself stays in presentValue, so a
    // wrong type is seen in both places.
    EXPECT_EQ(second["errors"]["presentValue"].asString(), "is Unsigned, expected REAL");

    const Json::Value& third = json["inputs"][2];
    // An unreadable property is null, not absent, and its reason stands under errors. It brings no
    // mark, because the driver does not need the name.
    EXPECT_TRUE(third["objectName"].isNull());
    EXPECT_EQ(third["errors"]["objectName"].asString(),
              "unreadable: Error property/unknown-property");
    EXPECT_EQ(third["marks"].size(), 0u);

    EXPECT_EQ(json["inputs"][3]["marks"], parsed(R"(["missing"])"));
    EXPECT_TRUE(json["inputs"][3]["presentValue"].isNull());
    EXPECT_EQ(json["inputs"][4]["objectName"].asString(), "°C");

    EXPECT_EQ(json["verdict"]["exitCode"].asInt(), 1);
    EXPECT_FALSE(json["verdict"]["canServeDriver"].asBool());
    // Two for 22223, not REAL and in fault, and one for the missing 22229.
    EXPECT_EQ(json["problems"].size(), 3u);
    EXPECT_EQ(json["notes"].size(), 1u);
    EXPECT_EQ(json["warnings"].size(), 0u);
    // Members that do not apply are left out instead of being null or 0, so a reader must test for
    // them first.
    EXPECT_FALSE(json.isMember("stopped"));
    EXPECT_FALSE(json.isMember("watchSeconds"));
}

// Warnings, the watch and the nearest instances in the JSON report.
TEST(RenderJson, CarriesWarningsTheWatchAndTheNearestInstances)
{
    Report report = healthyReport();
    report.watchSeconds = 10;
    for (InputReport& input : report.inputs) {
        input.watched = {{10.0, valuesOf("44 41 B0 00 00")}};  // 22.0
    }
    // Back to the first value of 21.5, which makes this input the unchanged one; the others went
    // to 22.0.
    report.inputs[0].watched[0].presentValue = valuesOf(kReal21_5);
    report.inputs[1].statusFlags = valuesOf("82 04 A0");  // in-alarm, overridden
    report.inputs[1].eventState = valuesOf("91 04");      // low-limit
    report.inputs[2].presentValue = errorOf(1, 31, "Error object/unknown-object");
    // A missing input has no later value. This default reading must not count as a failed read and
    // bring a warning on top of the missing mark.
    report.inputs[2].watched[0].presentValue = Reading{};
    // Analog inputs 22225 and 22228, and a Device object.
    report.objectList = valuesOf("C4 00 00 56 D1 C4 00 00 56 D4 C4 02 00 03 E9");
    const Json::Value json = parsed(jsonText(renderJson(report, judge(report))));
    EXPECT_EQ(json["watchSeconds"].asInt(), 10);
    EXPECT_FALSE(json["inputs"][0]["changed"].asBool());
    EXPECT_EQ(json["inputs"][0]["warnings"], parsed(R"(["unchanged"])"));
    EXPECT_TRUE(json["inputs"][1]["changed"].asBool());
    EXPECT_TRUE(json["inputs"][1]["statusFlags"]["overridden"].asBool());
    EXPECT_TRUE(json["inputs"][1]["statusFlags"]["inAlarm"].asBool());
    EXPECT_EQ(json["inputs"][1]["eventState"].asString(), "low-limit");
    EXPECT_EQ(json["inputs"][1]["warnings"], parsed(R"(["overridden", "event-state"])"));
    EXPECT_EQ(json["inputs"][1]["marks"].size(), 0u);
    // There is no first value to compare with, so neither true nor false would be right.
    EXPECT_TRUE(json["inputs"][2]["changed"].isNull());
    // 56 D1 and 56 D4 are 22225 and 22228, on either side of the missing 22226. The Device object
    // is left out.
    EXPECT_EQ(json["inputs"][2]["nearestInstances"], parsed("[22225, 22228]"));
    // Only a missing input carries neighbours; for the others the member is absent.
    EXPECT_FALSE(json["inputs"][1].isMember("nearestInstances"));
    // Sorted by input and, within one input, the override before the event-state. The in-alarm
    // flag of 22223 is not listed.
    EXPECT_EQ(json["warnings"], parsed(R"(["analog-input 22220: present-value unchanged after 10 s",
                         "analog-input 22223: overridden (status-flags): the present-value is not the sensor's",
                         "analog-input 22223: event-state low-limit"])"));
    EXPECT_EQ(json["verdict"]["exitCode"].asInt(), 1);  // the missing input
}

// The JSON keeps its shape when nothing was read: iAm and the instance are null and inputs is an
// empty array, so a reader can go through them without a special case. The reason for the missing
// I-Am has a member of its own.
TEST(RenderJson, StoppedReportWithoutIAm)
{
    Report report;
    report.peer = "192.0.2.10:47808";
    report.iAmMissing = "time-out after 4 attempts of 3000 ms";
    report.stopped = "no answer from 192.0.2.10:47808: time-out after 4 attempts of 3000 ms";
    const Json::Value json = parsed(jsonText(renderJson(report, judge(report))));
    EXPECT_TRUE(json["iAm"].isNull());
    EXPECT_EQ(json["iAmMissing"].asString(), "time-out after 4 attempts of 3000 ms");
    EXPECT_TRUE(json["device"]["instance"].isNull());
    EXPECT_EQ(json["inputs"].size(), 0u);
    EXPECT_EQ(json["stopped"].asString(), report.stopped);
    EXPECT_EQ(json["verdict"]["exitCode"].asInt(), 1);
}

TEST(ValueText, ShowsEachTypeBriefly)
{
    // Pairs of encoded octets and expected text. In 55 08 the low half 5 says that the length
    // follows in the next octet, here the 8 octets of a Double; it prints like the REAL of the
    // same value.
    const std::pair<const char*, const char*> cases[] = {
        {"00", "NULL"},
        {"11", "TRUE"},
        {"21 05", "5"},
        {"31 FF", "-1"},
        {"44 41 AC 00 00", "21.5"},
        // 0.1f: the shortest text that reads back as the same REAL.
        {"44 3D CC CC CD", "0.1"},
        {"55 08 40 35 80 00 00 00 00 00", "21.5"},
        {"62 01 AB", "01ab"},
        {"73 00 41 42", "AB"},
        {"82 04 40", "0100"},
        {"91 3E", "62"},
        {"C4 02 00 03 E9", "device 1001"},
        {"C4 00 00 56 CC", "analog-input 22220"},
    };
    for (const auto& [hex, text] : cases) {
        const Reading reading = valuesOf(hex);
        // Makes sure that the pair holds one value before values[0] is read, and names the octets
        // if it does not.
        ASSERT_EQ(reading.values.size(), 1u) << hex;
        EXPECT_EQ(readableValue(reading.values[0]), text) << hex;
    }
    EXPECT_EQ(unitsText(29), "percent-relative-humidity");
    // A unit without a name falls back to its number, so nothing the device sent is lost.
    EXPECT_EQ(unitsText(250), "250");
}

// An empty result means that the reading holds exactly one value of the expected type. The other
// texts are continuations without a subject, which the notes and problems put after a property's
// name.
TEST(ProblemOf, SaysWhatIsWrongWithAReading)
{
    EXPECT_EQ(problemOf(valuesOf(kReal21_5), AppTag::Real), "");
    EXPECT_EQ(problemOf(valuesOf("21 05"), AppTag::Real), "is Unsigned, expected REAL");
    EXPECT_EQ(problemOf(valuesOf(""), AppTag::Real), "is an empty list, expected REAL");
    // All three values are Booleans, so the type alone would pass; the count is checked as well.
    EXPECT_EQ(problemOf(valuesOf("10 10 10"), AppTag::Boolean),
              "is 3 values, expected one Boolean");
    EXPECT_EQ(problemOf(errorOf(2, 32, "Error property/unknown-property"), AppTag::Real),
              "unreadable: Error property/unknown-property");
    // A default Reading has no reason text of its own, so "not read" is supplied for it.
    EXPECT_EQ(problemOf(Reading{}, AppTag::Real), "unreadable: not read");
}

}  // namespace
}  // namespace probe::test

// The real duzoriz-probe binary against the simulator on loopback, against a
// closed port, and with bad arguments.
//
// The simulator serves what a device description file says: the default
// sim/device.json is a healthy controller, and a description written by a
// test gives it a missing input, one out of service and one whose
// present-value is not a REAL. The tests read the description they run
// with, so they check the probe against it rather than against copied
// names.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "loopback_socket.h"
#include "support/child_process.h"
#include "support/description.h"
#include "support/host_run.h"
#include "support/probe_run.h"
#include "support/simulator.h"
#include "udp_responder.h"

namespace it {
namespace {

using namespace std::chrono_literals;

// The table's row of an input: the line that starts with its instance.
std::string rowOf(const std::vector<std::string>& out, unsigned instance)
{
    // The blank after the number keeps 2222 from matching the row of 22229, and the two in front
    // keep out lines that name the instance further in. With no such row the result is empty;
    // cellsOf() then returns no cells and the caller's column count fails before a cell is read.
    const std::string start = "  " + std::to_string(instance) + " ";
    for (const std::string& line : out) {
        if (line.rfind(start, 0) == 0) {
            return line;
        }
    }
    return "";
}

// A JSON text written in a test.
Json::Value parsed(const std::string& text)
{
    // Expected values written in a test go through the same parser as the probe's output, so that
    // both sides get the same JSON number types and compare equal.
    return parseJson({text});
}

using ProbeTest = SimulatorTest;

// Holds for any simulator that serves the driver: every present-value read
// as the REAL the simulator reports it served.
TEST_F(ProbeTest, ReadsTheNinePresentValuesTheSimulatorServes)
{
    const std::string peer = startSimulator().address();
    const ProbeRun run = runProbe({peer, "--json", "--timeout", "2000", "--retries", "1"});
    const SimReport& report = sim().stop();
    // Exit status 1 is accepted too, because this test is about the values and not about the
    // verdict on the controller. A bad command line would give 2 and fail here.
    ASSERT_TRUE(run.exitedWith(0) || run.exitedWith(1)) << run.text();
    const Json::Value json = parseJson(run.out);
    EXPECT_EQ(json["peer"].asString(), peer);
    EXPECT_FALSE(json["iAm"].isNull()) << run.text();
    ASSERT_EQ(json["inputs"].size(), 9u) << run.text();
    for (Json::ArrayIndex k = 0; k < 9; ++k) {
        const Json::Value& input = json["inputs"][k];
        EXPECT_EQ(input["instance"].asUInt(), kInstances[k]);
        ASSERT_EQ(input["presentValue"]["type"].asString(), "REAL") << run.text();
        const std::vector<float> served = report.valuesOf(kInstances[k]);
        // One served value per instance makes the comparison below unambiguous; a read that was
        // answered twice could have returned either of two values.
        ASSERT_EQ(served.size(), 1u) << report.text();
        // The value passed through JSON text and must come back as the same float, so the probe
        // has to print enough digits; nine significant ones suffice for a float.
        EXPECT_EQ(input["presentValue"]["value"].asFloat(), served[0]) << kInstances[k];
        EXPECT_EQ(std::count(input["marks"].begin(), input["marks"].end(), "not-real"), 0);
    }
    // The report and the process must agree on the exit code, whichever of the two accepted values
    // it is.
    EXPECT_EQ(json["verdict"]["exitCode"].asInt(), run.status->code);
}

// The columns of the input table.
constexpr std::size_t kColumns = 10;
// The members are in the order of the printed columns. The enum is unscoped so that they can index
// a vector of cells directly.
enum Column : std::size_t {
    kInstance,
    kName,
    kUnits,
    kFlags,
    kOutOfService,
    kEventState,
    kReliability,
    kValue,
    kMs,
    kCheck
};

// Columns of a table row: the cells are separated by two spaces or more,
// and a name holds single spaces only.
std::vector<std::string> cellsOf(const std::string& row)
{
    // For "  7  Room air  ok" the scan starts at the 7, finds a gap after it and moves on to "Room
    // air", whose single space isn't a gap, and then to "ok", which runs to the end. An empty cell
    // would merge into the gap around it and leave the row one cell short, which the callers'
    // check against kColumns catches.
    std::vector<std::string> cells;
    std::size_t at = row.find_first_not_of(' ');
    while (at != std::string::npos) {
        const std::size_t gap = row.find("  ", at);
        // Without another gap, npos as the length takes the rest of the row, and the next line
        // ends the loop. Trailing blanks end it too, without adding an empty cell.
        cells.push_back(row.substr(at, gap == std::string::npos ? gap : gap - at));
        at = gap == std::string::npos ? gap : row.find_first_not_of(' ', gap);
    }
    return cells;
}

Json::Value defaultDescription()
{
    return readJsonFile(defaultDescriptionFile());
}

// What the probe must show of a described input: its name, and its units
// by name (the description names them as the probe does).
struct DescribedInput {
    unsigned instance = 0;
    std::string name;
    std::string units;
};

std::vector<DescribedInput> describedInputs(const Json::Value& description)
{
    std::vector<DescribedInput> inputs;
    for (const Json::Value& input : description["analogInputs"]) {
        // A numeric unit would pass through asString() as digits and then fail against the probe's
        // name for it; this points at the description instead.
        EXPECT_TRUE(input["units"].isString()) << input.toStyledString();
        inputs.push_back(
            {input["instance"].asUInt(), input["name"].asString(), input["units"].asString()});
    }
    return inputs;
}

// The Device object's names as the description gives them.
void expectDeviceNames(const ProbeRun& run, const Json::Value& device)
{
    // The labels are padded to 13 characters, so the number of blanks is part of what is compared:
    // two after "object-name" and three after "model-name".
    EXPECT_TRUE(hasLineWith(run.out, "  object-name  " + device["name"].asString())) << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "  vendor-name  " + device["vendorName"].asString()))
        << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "  model-name   " + device["modelName"].asString()))
        << run.text();
}

// The I-Am line and the Device object's names as the description gives them.
void expectDeviceLines(const ProbeRun& run, const Json::Value& device)
{
    // The instance and the vendor id come from the description, while the APDU length of 1476, the
    // maximum for BACnet/IP, and the segmentation are fixed here. This suits a simulator that
    // answers the probe with an I-Am; the broadcast test expects a different line and calls
    // expectDeviceNames() alone.
    EXPECT_TRUE(hasLineWith(run.out,
                            "  I-Am         device " + std::to_string(device["instance"].asUInt()) +
                                ", vendor id " + std::to_string(device["vendorId"].asUInt()) +
                                ", max APDU 1476, no-segmentation"))
        << run.text();
    expectDeviceNames(run, device);
}

// A healthy input's row: its name and units, no flag, in service, a REAL, ok.
void expectHealthyRow(const ProbeRun& run, const DescribedInput& input)
{
    const std::vector<std::string> cells = cellsOf(rowOf(run.out, input.instance));
    // A failed assertion leaves only this helper: the cells are not read, and the calling test
    // carries on with its next input.
    ASSERT_EQ(cells.size(), kColumns) << input.instance << "\n" << run.text();
    EXPECT_EQ(cells[kName], input.name) << run.text();
    EXPECT_EQ(cells[kUnits], input.units) << run.text();
    EXPECT_EQ(cells[kFlags], "----") << run.text();
    EXPECT_EQ(cells[kOutOfService], "no") << run.text();
    EXPECT_EQ(cells[kEventState], "normal") << run.text();
    EXPECT_EQ(cells[kReliability], "no-fault-detected") << run.text();
    // The simulator chooses the value, so only its form is checked: it holds a digit, and no
    // parenthesis, which would introduce a type other than REAL.
    EXPECT_NE(cells[kValue].find_first_of("0123456789"), std::string::npos) << run.text();
    EXPECT_EQ(cells[kValue].find('('), std::string::npos) << run.text();  // "80 (Unsigned)"
    EXPECT_NE(cells[kMs].find('.'), std::string::npos) << run.text();     // "0.4"
    EXPECT_EQ(cells[kCheck], "ok") << run.text();
}

// The default description: a controller that can serve the driver.
TEST_F(ProbeTest, AHealthyDeviceShowsItsDescriptionAndExits0)
{
    const Json::Value description = defaultDescription();
    const std::vector<DescribedInput> inputs = describedInputs(description);
    // Besides checking the description, this keeps the index into kInstances within its nine
    // elements.
    ASSERT_EQ(inputs.size(), 9u);
    const std::string peer = startSimulator().address();
    const ProbeRun run = runProbe({peer, "--timeout", "2000", "--retries", "1"});
    ASSERT_TRUE(run.exitedWith(0)) << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "device " + description["device"]["instance"].asString() +
                                         " at " + peer))
        << run.text();
    expectDeviceLines(run, description["device"]);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        EXPECT_EQ(inputs[k].instance, kInstances[k]);
        expectHealthyRow(run, inputs[k]);
    }
    // These are section headings on lines of their own. They are compared as whole lines, so the
    // words may still occur inside other text.
    for (const char* section : {"problems", "notes"}) {
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), section), 0) << run.text();
    }
    EXPECT_TRUE(hasLineWith(run.out, "verdict: the controller can serve the driver (exit 0)"))
        << run.text();
}

// A controller that sends its I-Am only as a broadcast (most do): with the
// default time-outs the probe names it from the wildcard read's reply,
// reports its I-Am fields from the Device object, and is done in under 8 s:
// one unanswered Who-Is of 3 s, then reads that take well under a second
// even under a sanitizer on a loaded machine. A probe that resent the Who-Is
// (four attempts, 12 s) or waited out a read takes longer on any machine.
TEST_F(ProbeTest, ADeviceThatBroadcastsItsIAmIsNamedQuickly)
{
    // Skipped instead of failed with a simulator that doesn't know the option.
    if (!simulatorTakes("--iam-broadcast")) {
        GTEST_SKIP() << "needs the simulator's --iam-broadcast";
    }
    const Json::Value description = defaultDescription();
    const std::string peer = startSimulator({"--iam-broadcast"}).address();
    // A steady clock isn't moved by changes of the system time. The run below gets no time-out
    // options, since it is the defaults that are being timed.
    const auto started = std::chrono::steady_clock::now();
    const ProbeRun run = runProbe({peer});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(run.exitedWith(0)) << run.text();
    // The bound is well below the 30 s that runProbe() waits, so a slow probe still finishes and
    // its output appears in the message.
    EXPECT_LT(took, 8s) << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "device " + description["device"]["instance"].asString() +
                                         " at " + peer))
        << run.text();
    // For these lines the label, or the start of the text, is enough; the rest of each is left
    // open.
    for (const char* line :
         {"  I-Am         none (", "  max APDU     ", "  segmentation ", "  vendor id    "}) {
        EXPECT_TRUE(hasLineWith(run.out, line)) << line << "\n" << run.text();
    }
    expectDeviceNames(run, description["device"]);
}

// The default description with the third input left out, the fifth out of
// service and the seventh serving its present-value as an Unsigned.
class ProbeMarkedTest : public SimulatorTest {
protected:
    // Prepares the changed description and starts the simulator on it, so the tests of this
    // fixture find peer_ ready. The file has to be written before the simulator is started with
    // its path.
    void SetUp() override
    {
        description_ = defaultDescription();
        Json::Value& inputs = description_["analogInputs"];
        ASSERT_EQ(inputs.size(), 9u);
        // Instances are noted instead of positions, because the removal below shifts the positions
        // and because the probe's output names inputs by instance.
        missing_ = inputs[2]["instance"].asUInt();
        outOfService_ = inputs[4]["instance"].asUInt();
        notReal_ = inputs[6]["instance"].asUInt();
        inputs[4]["outOfService"] = true;
        inputs[6]["presentValueType"] = "unsigned";
        Json::Value removed;
        // This comes last among the changes: once index 2 is gone, the former index 4 is at 3 and
        // the former 6 at 5, so the edits above would hit the wrong inputs.
        inputs.removeIndex(2, &removed);
        Json::StreamWriterBuilder writer;
        dir_.write("marked.json", Json::writeString(writer, description_));
        peer_ = startSimulator({"--description", (dir_.path() / "marked.json").string()}).address();
    }

    // The rows that stay ok: the described inputs but the out-of-service
    // and the non-REAL one.
    std::vector<DescribedInput> healthy() const
    {
        // The missing input needs no test of its own, as it is no longer in the description. Of
        // the nine, one is removed and two are skipped here, which leaves six.
        std::vector<DescribedInput> rows;
        for (const DescribedInput& input : describedInputs(description_)) {
            if (input.instance != outOfService_ && input.instance != notReal_) {
                rows.push_back(input);
            }
        }
        return rows;
    }

    // Holds marked.json, the description that the simulator is started with.
    WorkDir dir_;
    // The changed description, so the expectations drawn from it match what the simulator serves.
    Json::Value description_;
    std::string peer_;
    unsigned missing_ = 0;
    unsigned outOfService_ = 0;
    unsigned notReal_ = 0;
};

TEST_F(ProbeMarkedTest, MarksTheThreeInputsAndExits1)
{
    const ProbeRun run = runProbe({peer_, "--timeout", "2000", "--retries", "1"});
    ASSERT_TRUE(run.exitedWith(1)) << run.text();
    expectDeviceLines(run, description_["device"]);

    const std::vector<std::string> missing = cellsOf(rowOf(run.out, missing_));
    ASSERT_EQ(missing.size(), kColumns) << run.text();
    // Covers the columns from the name to the value, 1 to 7. The time in column 8 is not checked,
    // and the check cell has its own expectation.
    for (std::size_t column = kName; column < kMs; ++column) {
        EXPECT_EQ(missing[column], "-") << column << "\n" << run.text();
    }
    EXPECT_EQ(missing[kCheck], "MISSING") << run.text();

    const std::vector<std::string> outOfService = cellsOf(rowOf(run.out, outOfService_));
    ASSERT_EQ(outOfService.size(), kColumns) << run.text();
    // The four positions stand for in-alarm, fault, overridden and out-of-service, in the order of
    // BACnet's status-flags; the last one is set.
    EXPECT_EQ(outOfService[kFlags], "---S") << run.text();
    EXPECT_EQ(outOfService[kOutOfService], "yes") << run.text();
    EXPECT_EQ(outOfService[kCheck], "OUT OF SERVICE") << run.text();

    const std::vector<std::string> notReal = cellsOf(rowOf(run.out, notReal_));
    ASSERT_EQ(notReal.size(), kColumns) << run.text();
    // No flag and in service: the type of the value is all that sets this input apart.
    EXPECT_EQ(notReal[kFlags], "----") << run.text();
    EXPECT_EQ(notReal[kOutOfService], "no") << run.text();
    // A value that isn't a REAL is shown with its type in parentheses, the sign that
    // expectHealthyRow() rules out.
    EXPECT_NE(notReal[kValue].find(" (Unsigned)"), std::string::npos) << run.text();
    EXPECT_EQ(notReal[kCheck], "NOT REAL") << run.text();

    const std::vector<DescribedInput> rows = healthy();
    // Guards the loop below, which would pass unnoticed with fewer rows.
    EXPECT_EQ(rows.size(), 6u);
    for (const DescribedInput& input : rows) {
        expectHealthyRow(run, input);
    }
    // Each marked input needs its own problem line with its own reason, so a mark given for the
    // wrong cause fails.
    const std::string problems[] = {
        "  analog-input " + std::to_string(missing_) + ": missing (Error object/unknown-object)",
        "  analog-input " + std::to_string(outOfService_) + ": out of service",
        "  analog-input " + std::to_string(notReal_) + ": present-value is Unsigned, expected REAL",
    };
    for (const std::string& line : problems) {
        EXPECT_TRUE(hasLineWith(run.out, line)) << line << "\n" << run.text();
    }
    EXPECT_TRUE(hasLineWith(run.out, "verdict: the controller cannot serve the driver (exit 1)"))
        << run.text();
}

TEST_F(ProbeMarkedTest, TheJsonReportMarksTheSameInputs)
{
    const ProbeRun run = runProbe({peer_, "--json", "--timeout", "2000", "--retries", "1"});
    ASSERT_TRUE(run.exitedWith(1)) << run.text();
    const Json::Value json = parseJson(run.out);
    EXPECT_EQ(json["iAm"]["maxApduLength"].asUInt(), 1476u) << run.text();
    EXPECT_EQ(json["device"]["objectName"].asString(), description_["device"]["name"].asString());
    ASSERT_EQ(json["inputs"].size(), 9u) << run.text();
    // A list to tick off: the last branch of the loop removes each healthy input it meets, so it
    // must be empty at the end.
    std::vector<DescribedInput> rows = healthy();
    for (const Json::Value& input : json["inputs"]) {
        const unsigned instance = input["instance"].asUInt();
        std::vector<std::string> marks;
        for (const Json::Value& mark : input["marks"]) {
            marks.push_back(mark.asString());
        }
        if (instance == missing_) {
            // Comparing the whole list also fails if the input carries a second mark.
            EXPECT_EQ(marks, std::vector<std::string>{"missing"}) << run.text();
            EXPECT_TRUE(input["objectName"].isNull()) << run.text();
            EXPECT_TRUE(input["presentValue"].isNull()) << run.text();
        } else if (instance == outOfService_) {
            EXPECT_EQ(marks, std::vector<std::string>{"out-of-service"}) << run.text();
            EXPECT_TRUE(input["outOfService"].asBool()) << run.text();
            EXPECT_TRUE(input["statusFlags"]["outOfService"].asBool()) << run.text();
            // The value is still a REAL, so being out of service is the sole reason for the mark.
            EXPECT_EQ(input["presentValue"]["type"].asString(), "REAL") << run.text();
        } else if (instance == notReal_) {
            EXPECT_EQ(marks, std::vector<std::string>{"not-real"}) << run.text();
            EXPECT_EQ(input["presentValue"]["type"].asString(), "Unsigned") << run.text();
            EXPECT_FALSE(input["outOfService"].asBool()) << run.text();
        } else {
            EXPECT_TRUE(marks.empty()) << instance << "\n" << run.text();
            // Looks the input up by instance, so the order of the report doesn't matter here.
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const DescribedInput& r) {
                return r.instance == instance;
            });
            ASSERT_NE(row, rows.end()) << instance;
            EXPECT_EQ(input["objectName"].asString(), row->name);
            EXPECT_EQ(input["units"]["name"].asString(), row->units);
            EXPECT_EQ(input["presentValue"]["type"].asString(), "REAL") << run.text();
            EXPECT_FALSE(input["outOfService"].asBool()) << run.text();
            // Once removed, an instance that is reported a second time fails the search above. The
            // iterator is invalid from here on and isn't used again.
            rows.erase(row);
        }
    }
    EXPECT_TRUE(rows.empty()) << "inputs not in the report: " << rows.size();
    // One problem for each of the three marked inputs and none for the others.
    EXPECT_EQ(json["problems"].size(), 3u) << run.text();
    EXPECT_FALSE(json["verdict"]["canServeDriver"].asBool()) << run.text();
    EXPECT_EQ(json["verdict"]["exitCode"].asInt(), 1) << run.text();
}

// The simulator's example descriptions, each the default device with one
// input that is not healthy: the probe's row, JSON keys, warnings or
// problems for that input, and nothing for the other eight. The unhealthy
// input and its reliability and event-state come from the description.
struct JudgedCase {
    const char* name;
    const char* file;  // under sim/examples/
    // Added to both probe runs. A list that isn't empty also makes the test expect a "changed"
    // member in every input, so it is meant for --watch; another option here would need that rule
    // changed.
    std::vector<std::string> args;
    int exitCode;
    const char* flag;   // the statusFlags key set on the input, or ""
    bool warning;       // the mark is a warning (exit 0), not a problem
    const char* mark;   // its key in "warnings" or "marks"
    const char* check;  // the check cell; "FAULT" gets the reliability
    const char* line;   // the end of its warning or problem line
};

void PrintTo(const JudgedCase& c, std::ostream* out)
{
    *out << c.name;
}

// The description's one input with a member other than the healthy ones.
Json::Value unhealthyInput(const Json::Value& description)
{
    // Returns the first input that has one of these members, whatever its value. Healthy inputs in
    // an example file therefore have to leave the four out, even where the value would be the
    // normal one.
    for (const Json::Value& input : description["analogInputs"]) {
        for (const char* member : {"reliability", "eventState", "statusFlags", "frozen"}) {
            if (input.isMember(member)) {
                return input;
            }
        }
    }
    ADD_FAILURE() << "no unhealthy input in " << description.toStyledString();
    // Reached after a failure has been recorded; the caller goes on with a null value.
    return Json::Value();
}

class ProbeJudged : public SimulatorTest, public testing::WithParamInterface<JudgedCase> {};

TEST_P(ProbeJudged, MarksTheOneInputAndNothingElse)
{
    const JudgedCase& c = GetParam();
    const std::filesystem::path file = defaultDescriptionFile().parent_path() / "examples" / c.file;
    const Json::Value description = readJsonFile(file);
    const Json::Value input = unhealthyInput(description);
    const unsigned instance = input["instance"].asUInt();
    // A description states only what is unusual. An input with an event-state but no reliability
    // is expected to show no-fault-detected, and the other way round.
    const std::string reliability = input.get("reliability", "no-fault-detected").asString();
    const std::string eventState = input.get("eventState", "normal").asString();

    const std::string peer = startSimulator({"--description", file.string()}).address();
    std::vector<std::string> args = {peer, "--timeout", "2000", "--retries", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The same simulator is probed twice with equal arguments except for --json, so the table and
    // the report describe the same input.
    const ProbeRun table = runProbe(args);
    args.push_back("--json");
    const ProbeRun json = runProbe(args);

    ASSERT_TRUE(table.exitedWith(c.exitCode)) << table.text();
    const std::vector<std::string> row = cellsOf(rowOf(table.out, instance));
    ASSERT_EQ(row.size(), kColumns) << table.text();
    EXPECT_EQ(row[kEventState], eventState) << table.text();
    EXPECT_EQ(row[kReliability], reliability) << table.text();
    // For the fault case a reliability of open-loop gives "FAULT (open-loop)"; the other cases use
    // their text as it stands. The conversion to std::string makes this compare characters and not
    // pointers.
    const std::string check =
        std::string(c.check) == "FAULT" ? "FAULT (" + reliability + ")" : c.check;
    EXPECT_EQ(row[kCheck], check) << table.text();
    const std::string section = c.warning ? "warnings" : "problems";
    // The section has to appear exactly once, under the heading that fits the case's severity.
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), section), 1) << table.text();
    EXPECT_TRUE(
        hasLineWith(table.out, "  analog-input " + std::to_string(instance) + ": " + c.line))
        << table.text();

    ASSERT_TRUE(json.exitedWith(c.exitCode)) << json.text();
    const Json::Value document = parseJson(json.out);
    ASSERT_EQ(document["inputs"].size(), 9u) << json.text();
    const bool watched = !c.args.empty();
    for (const Json::Value& reported : document["inputs"]) {
        // True for one input of the nine; the other eight are held to the healthy values in the
        // same pass.
        const bool judged = reported["instance"].asUInt() == instance;
        EXPECT_EQ(reported["eventState"].asString(), judged ? eventState : "normal");
        EXPECT_EQ(reported["reliability"].asString(), judged ? reliability : "no-fault-detected");
        EXPECT_GE(reported["responseMs"].asDouble(), 0.0) << reported.toStyledString();
        for (const char* key : {"inAlarm", "fault", "overridden", "outOfService"}) {
            // A flag is expected only where both the input and the key match. The frozen case has
            // "" here, which equals none of the four keys, so it expects them all unset.
            EXPECT_EQ(reported["statusFlags"][key].asBool(), judged && std::string(key) == c.flag)
                << key << "\n"
                << reported.toStyledString();
        }
        // For the fault case this is ["fault"] on the judged input. The others need an empty array
        // and not null, because JsonCpp treats the two as different.
        const Json::Value expected =
            judged ? parsed(std::string("[\"") + c.mark + "\"]") : Json::Value(Json::arrayValue);
        EXPECT_EQ(reported[c.warning ? "warnings" : "marks"], expected)
            << reported.toStyledString();
        // The mark must not show up in the other list as well: a warning leaves "marks" empty, and
        // a problem leaves "warnings" empty.
        EXPECT_EQ(reported[c.warning ? "marks" : "warnings"].size(), 0u)
            << reported.toStyledString();
        if (watched) {
            // The judged input is the one that stood still during the watch, so the expectation is
            // reversed for it.
            EXPECT_EQ(reported["changed"].asBool(), !judged) << reported.toStyledString();
        } else {
            // Without a watch there is nothing to compare with, so the member has to be absent and
            // not just false.
            EXPECT_FALSE(reported.isMember("changed"));
        }
    }
    EXPECT_EQ(document["verdict"]["exitCode"].asInt(), c.exitCode);
}

// A warning leaves the exit code at 0 and a problem makes it 1, so exitCode and warning have to
// agree in each entry. The first member becomes part of a test name, where GoogleTest accepts
// letters, digits and underscores: hence high_limit beside the file high-limit.json.
const JudgedCase kJudged[] = {
    {"overridden",
     "overridden.json",
     {},
     0,
     "overridden",
     true,
     "overridden",
     "OVERRIDDEN",
     "overridden (status-flags): the present-value is not the sensor's"},
    {"fault",
     "fault.json",
     {},
     1,
     "fault",
     false,
     "fault",
     "FAULT",
     "in fault (status-flags; reliability open-loop)"},
    {"high_limit",
     "high-limit.json",
     {},
     0,
     "inAlarm",
     true,
     "event-state",
     "EVENT-STATE",
     "event-state high-limit"},
    // The curve moves between two reads a second or more apart; the frozen
    // input does not.
    {"frozen",
     "frozen.json",
     {"--watch", "2"},
     0,
     "",
     true,
     "unchanged",
     "UNCHANGED",
     "present-value unchanged after 2 s"},
};
INSTANTIATE_TEST_SUITE_P(Probe, ProbeJudged, testing::ValuesIn(kJudged),
                         [](const auto& info) { return std::string(info.param.name); });

// Every input one instance up: each missing input names its neighbours in
// the object-list, and the note names the offset.
TEST_F(ProbeTest, AnOffByOneMappingIsNamed)
{
    const std::filesystem::path file =
        defaultDescriptionFile().parent_path() / "examples" / "off-by-one.json";
    std::vector<unsigned> described;
    const Json::Value description = readJsonFile(file);
    for (const Json::Value& input : description["analogInputs"]) {
        described.push_back(input["instance"].asUInt());
    }
    // With an empty list the search for neighbours below would expect empty arrays and prove
    // little.
    ASSERT_EQ(described.size(), 9u);
    const std::string peer = startSimulator({"--description", file.string()}).address();
    const ProbeRun run = runProbe({peer, "--timeout", "2000", "--retries", "1", "--json"});
    ASSERT_TRUE(run.exitedWith(1)) << run.text();
    const Json::Value document = parseJson(run.out);
    ASSERT_EQ(document["inputs"].size(), 9u) << run.text();
    for (Json::ArrayIndex k = 0; k < 9; ++k) {
        const Json::Value& input = document["inputs"][k];
        EXPECT_EQ(input["marks"], parsed(R"(["missing"])")) << input.toStyledString();
        Json::Value nearest(Json::arrayValue);
        // Works out the expected neighbours independently of the probe: the closest described
        // instance below the wanted one and the closest above. With 3, 4 and 7 described and 5
        // wanted, 3 drops out because 4 lies between, so [4, 7] remains. At either end of the
        // range just one neighbour may exist. The result keeps the order of the description, which
        // the comparison below includes.
        for (unsigned instance : described) {
            const unsigned wanted = input["instance"].asUInt();
            const bool below = instance < wanted &&
                               std::none_of(described.begin(), described.end(),
                                            [&](unsigned i) { return i > instance && i < wanted; });
            const bool above = instance > wanted &&
                               std::none_of(described.begin(), described.end(),
                                            [&](unsigned i) { return i < instance && i > wanted; });
            if (below || above) {
                // JsonCpp parses a small integer as a signed one and doesn't treat a signed and an
                // unsigned value as equal, so the unsigned instance is converted first.
                nearest.append(static_cast<Json::Int>(instance));  // as parsed
            }
        }
        EXPECT_EQ(input["nearestInstances"], nearest) << input.toStyledString();
    }
    // All nine inputs share the same offset, but the note must appear once and not once per input.
    EXPECT_EQ(std::count(document["notes"].begin(), document["notes"].end(),
                         "each missing input has an analog input at its instance +1: the "
                         "controller's points may be mapped off by 1"),
              1)
        << run.text();
}

// Holds for any simulator: an input whose present-value answers with an
// Error is marked and the verdict is 1.
TEST_F(ProbeTest, AnInputAnsweringWithAnErrorIsMarked)
{
    const std::string peer = startSimulator({"--error", "22229"}).address();
    const ProbeRun run = runProbe({peer, "--timeout", "2000", "--retries", "1"});
    ASSERT_TRUE(run.exitedWith(1)) << run.text();
    // If the row were missing, the search in an empty string would fail here too.
    EXPECT_NE(rowOf(run.out, 22229).find("UNREADABLE"), std::string::npos) << run.text();
    EXPECT_TRUE(
        hasLineWith(run.out, "analog-input 22229: present-value unreadable: Error property/other"))
        << run.text();
}

// A directed Who-Is: the simulator on the local network, and behind its
// virtual router (SNET and SADR in the I-Am), each listed with its address.
struct DiscoveryCase {
    // One place where the simulator can be found, and how the probe is told to look for it. The
    // expected network and address are JSON values so that null can stand for a local device.
    const char* name;
    std::vector<std::string> simulatorArgs;
    unsigned instance;
    Json::Value snet;  // null when local
    Json::Value sadr;
    // Has a default, so entries that need no extra arguments can leave it out.
    std::vector<std::string> probeArgs = {};  // "@PORT@": a free local port
};

void PrintTo(const DiscoveryCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProbeDiscovery : public SimulatorTest, public testing::WithParamInterface<DiscoveryCase> {};

TEST_P(ProbeDiscovery, ListsTheSimulatorInTheTableAndTheJson)
{
    const DiscoveryCase& c = GetParam();
    if (!c.snet.isNull() && !simulatorTakes("--dnet")) {
        GTEST_SKIP() << "needs the simulator's --dnet";
    }
    const std::string peer = startSimulator(c.simulatorArgs).address();
    std::vector<std::string> args = {"--discover", peer, "--timeout", "1000"};
    for (const std::string& arg : c.probeArgs) {
        args.push_back(arg == "@PORT@" ? std::to_string(bacnet::test::unusedFixedPort()) : arg);
    }
    const ProbeRun table = runProbe(args);
    args.push_back("--json");
    const ProbeRun json = runProbe(args);
    ASSERT_TRUE(table.exitedWith(0)) << table.text();
    const std::vector<std::string> expected = {std::to_string(c.instance),
                                               peer,
                                               c.snet.isNull() ? "-" : c.snet.asString(),
                                               c.sadr.isNull() ? "-" : c.sadr.asString(),
                                               "999",
                                               "1476",
                                               "no-segmentation"};
    EXPECT_EQ(cellsOf(rowOf(table.out, c.instance)), expected) << table.text();
    EXPECT_TRUE(hasLineWith(table.out, "1 device answered within 1000 ms (exit 0)"))
        << table.text();

    ASSERT_TRUE(json.exitedWith(0)) << json.text();
    const Json::Value document = parseJson(json.out);
    ASSERT_EQ(document["devices"].size(), 1u) << json.text();
    const Json::Value& device = document["devices"][0];
    EXPECT_EQ(device["deviceInstance"].asUInt(), c.instance);
    EXPECT_EQ(device["address"].asString(), peer);
    EXPECT_EQ(device["snet"], c.snet) << json.text();
    EXPECT_EQ(device["sadr"], c.sadr) << json.text();
    EXPECT_EQ(device["vendorId"].asUInt(), 999u);
    EXPECT_EQ(device["maxApduLength"].asUInt(), 1476u);
    EXPECT_EQ(device["segmentation"].asString(), "no-segmentation");
    EXPECT_EQ(document["exitCode"].asInt(), 0);
}

// The local cases rely on the simulator's own device instance, 1001, while the routed ones set
// 2002 and so show that the option arrives. The third case asks for network 5 by name and must get
// the same answer as the second, which doesn't name a network.
const DiscoveryCase kDiscoveries[] = {
    {"local", {}, 1001, Json::Value(), Json::Value()},
    {"routed", {"--dnet", "5", "--dadr", "0c", "--device-id", "2002"}, 2002, 5, "0c"},
    {"routed_network_asked",
     {"--dnet", "5", "--dadr", "0c", "--device-id", "2002"},
     2002,
     5,
     "0c",
     {"--dnet", "5"}},
    {"from_a_local_port", {}, 1001, Json::Value(), Json::Value(), {"--local-port", "@PORT@"}},
};

// A Who-Is to another network is not passed to the router's device.
TEST_F(SimulatorTest, ProbeDiscoveryOfAnotherNetworkFindsNone)
{
    const std::string peer = startSimulator({"--dnet", "5", "--dadr", "0c"}).address();
    const ProbeRun run = runProbe({"--discover", peer, "--dnet", "7", "--timeout", "500"});
    ASSERT_TRUE(run.exitedWith(1)) << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "no device answered within 500 ms (exit 1)")) << run.text();
}
INSTANTIATE_TEST_SUITE_P(Probe, ProbeDiscovery, testing::ValuesIn(kDiscoveries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeDiscoveryWithoutPeer, NoAnswerExits1)
{
    const ProbeRun run =
        runProbe({"--discover", bacnet::test::closedLoopbackPeer(), "--timeout", "300"}, 15s);
    ASSERT_TRUE(run.exitedWith(1)) << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "no device answered within 300 ms (exit 1)")) << run.text();
}

TEST(ProbeWithoutPeer, AClosedPortIsNoAnswerAndExits1)
{
    const std::string peer = bacnet::test::closedLoopbackPeer();

    // Without resends the probe gives up soon.
    const ProbeRun run = runProbe({peer, "--timeout", "300", "--retries", "0"}, 15s);
    ASSERT_TRUE(run.exitedWith(1)) << run.text();
    // The text after the colon is the reason, which is left open here.
    EXPECT_TRUE(hasLineWith(run.out, "  no answer from " + peer + ": ")) << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "verdict: the controller cannot serve the driver (exit 1)"))
        << run.text();
}

// A command line that must be refused and a part of the message that explains why.
struct BadArgumentsCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const BadArgumentsCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProbeBadArguments : public ::testing::TestWithParam<BadArgumentsCase> {};

TEST_P(ProbeBadArguments, Exit2WithAMessage)
{
    const BadArgumentsCase& c = GetParam();
    const ProbeRun run = runProbe(c.args, 15s);
    ASSERT_TRUE(run.exitedWith(2)) << run.text();
    ASSERT_FALSE(run.err.empty()) << run.text();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The message has to begin with the program's name.
    EXPECT_EQ(run.err[0].rfind("duzoriz-probe: ", 0), 0u) << run.text();
    EXPECT_NE(run.err[0].find(c.message), std::string::npos) << run.text();
    // A refused command line must leave standard output empty, so nothing there can be taken for a
    // report.
    EXPECT_TRUE(run.out.empty()) << run.text();
}

// A label longer than 63 octets: the resolver refuses the name without
// asking a name server, so no datagram leaves the machine.
const std::string kUnresolvableName = std::string(70, 'a') + ".invalid:47808";

const BadArgumentsCase kBadArguments[] = {
    {"no_address", {}, "missing ADDRESS:PORT"},
    {"bad_port", {"127.0.0.1:70000"}, "port must be a number from 1 to 65535"},
    {"bad_timeout", {"127.0.0.1:47808", "--timeout", "0"}, "--timeout must be from 1"},
    {"bad_retries", {"127.0.0.1:47808", "--retries", "x"}, "retries"},
    {"bad_device", {"127.0.0.1:47808", "--device", "4194303"}, "--device must be from 0"},
    {"unknown_option", {"127.0.0.1:47808", "--write-property"}, "unrecognised option"},
    {"unresolvable_name", {kUnresolvableName}, "cannot resolve BACnet peer"},
    {"any_address", {"0.0.0.0:47808"}, "0.0.0.0 is no controller's address"},
    {"multicast_address",
     {"224.0.0.1:47808"},
     "peer 224.0.0.1:47808: 224.0.0.1 is a multicast address; give the controller's own address"},
    {"unresolvable_discovery", {"--discover", kUnresolvableName}, "cannot resolve BACnet peer"},
};
INSTANTIATE_TEST_SUITE_P(Probe, ProbeBadArguments, ::testing::ValuesIn(kBadArguments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeHelp, PrintsTheUsageAndExits0)
{
    const ProbeRun run = runProbe({"--help"}, 15s);
    ASSERT_TRUE(run.exitedWith(0)) << run.text();
    EXPECT_TRUE(hasLineWith(run.out, "usage: duzoriz-probe ADDRESS:PORT")) << run.text();
}

// The same line as the runner's: the program's name and the project version.
TEST(ProbeVersion, PrintsTheProgramAndTheRunnersVersion)
{
    // Both programs run with the same option; the runner is started directly, since runProbe() is
    // tied to the probe's path.
    const ProbeRun probe = runProbe({"--version"}, 15s);
    ChildProcess::Options options;
    options.argv = {DUZORIZ_HOST_PATH, "--version"};
    ChildProcess host(options);
    ASSERT_TRUE(probe.exitedWith(0)) << probe.text();
    const auto status = host.wait(15s);
    ASSERT_TRUE(status && status->exited && status->code == 0);
    const std::vector<std::string> hostLines = host.lines(ChildProcess::Stream::Out);
    ASSERT_EQ(hostLines.size(), 1u);
    // Exactly one line each, checked before the first one is read.
    ASSERT_EQ(probe.out.size(), 1u) << probe.text();
    EXPECT_EQ(probe.out[0].rfind("duzoriz-probe ", 0), 0u) << probe.text();
    // Cuts each program's name and the blank after it, so only the version text is compared. No
    // version is written in the test, so a new one needs no change here.
    EXPECT_EQ(probe.out[0].substr(std::string("duzoriz-probe ").size()),
              hostLines[0].substr(std::string("duzoriz-host ").size()));
}

// A present-value that comes in more than half its read's time-out is a
// warning naming both; the input still serves the driver.
TEST_F(ProbeTest, ASlowPresentValueIsAWarning)
{
    const std::string peer = startSimulator({"--delay", "22226:700"}).address();
    const ProbeRun run = runProbe({peer, "--timeout", "1000", "--retries", "0"});
    ASSERT_TRUE(run.exitedWith(0)) << run.text();
    EXPECT_EQ(cellsOf(rowOf(run.out, 22226))[kCheck], "SLOW") << run.text();
    EXPECT_EQ(cellsOf(rowOf(run.out, 22223))[kCheck], "ok") << run.text();
    const auto warning = std::find_if(run.out.begin(), run.out.end(), [](const std::string& line) {
        return line.rfind("  analog-input 22226: present-value took ", 0) == 0;
    });
    ASSERT_NE(warning, run.out.end()) << run.text();
    EXPECT_NE(warning->find(" ms, more than half the 1000 ms time-out"), std::string::npos)
        << *warning;
    EXPECT_EQ(run.out.back(),
              "verdict: the controller can serve the driver, with 1 warning (exit 0)");
}

}  // namespace
}  // namespace it

// The runner's sink: one readable line on standard error per failed read,
// none for the cancellations the runner makes itself when it stops.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bounded_output.h"
#include "console.h"
#include "core/duzoriz_Data_t.h"
#include "csv_rows.h"
#include "output_file.h"
#include "run_outputs.h"
#include "run_state.h"
#include "runner_sink.h"
#include "zozhost/testing/temp_dir.h"
#include "zozhost/testing/wait_until.h"

namespace {

// What is written to file descriptor 2 while the object lives (the runner's
// console writes there directly); a pipe holds the few lines of a test.
class ErrorCapture {
public:
    // Keeps a duplicate of the real standard error, so that it can be put back afterwards.
    ErrorCapture() : saved_(dup(STDERR_FILENO))
    {
        if (pipe(ends_) != 0) {
            throw std::runtime_error("pipe");
        }
        // Descriptor 2 now leads to the pipe, which has two open write ends: descriptor 2 and
        // ends_[1]. Both must be closed before a reader sees the end.
        dup2(ends_[1], STDERR_FILENO);
    }
    // Puts standard error back even when text() was never called; the read end stays open until
    // here so that text() can use it.
    ~ErrorCapture()
    {
        restore();
        close(ends_[0]);
    }

    // Ends the capture and returns what was written. Output after this call goes to the real
    // standard error, and a second call returns an empty string because the pipe is drained.
    std::string text()
    {
        // Has to come before the reading: while a write end is open, read would wait for more
        // instead of returning 0.
        restore();
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(ends_[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    // Takes effect once; text() and the destructor both call it, and the second call finds saved_
    // at -1.
    void restore()
    {
        if (saved_ >= 0) {
            // Replacing descriptor 2 also closes its hold on the pipe's write end; the other hold
            // is closed just below.
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            close(ends_[1]);
            saved_ = -1;
        }
    }

    // The duplicate of the real standard error, or -1 once it has been put back.
    int saved_;
    // The read end first, then the write end, as pipe fills them in.
    int ends_[2] = {-1, -1};
};

// The fields of one failed read as the event carries them, and the line expected for them.
struct FailureLineCase {
    const char* name;
    unsigned dataId;
    const char* peer;
    unsigned objectType;
    unsigned instance;
    unsigned property;
    const char* kind;
    const char* reason;
    const char* line;  // without its newline; empty: none
};

void PrintTo(const FailureLineCase& c, std::ostream* out)
{
    *out << c.name;
}

// Object type 0 and property 85 are printed by name. 300 and 9999 have no name and are printed as
// numbers, and an IPv6 peer keeps its brackets. The cancelled case expects no line.
const FailureLineCase kFailureLines[] = {
    {"error", 42, "127.0.0.1:47808", 0, 22232, 85, "error", "Error object/unknown-object",
     "device 42: 127.0.0.1:47808 analog-input 22232 present-value: Error object/unknown-object"},
    {"timeout", 43, "192.0.2.10:47808", 0, 22220, 85, "timeout",
     "time-out after 4 attempts of 3000 ms",
     "device 43: 192.0.2.10:47808 analog-input 22220 present-value: time-out after 4 attempts of "
     "3000 ms"},
    {"unnamed_object_and_property", 7, "[::1]:47808", 300, 1, 9999, "type",
     "value is Unsigned, expected REAL",
     "device 7: [::1]:47808 300 1 9999: value is Unsigned, expected REAL"},
    {"cancelled", 42, "127.0.0.1:47808", 0, 22220, 85, "cancelled", "cancelled", ""},
};

class RunnerFailureLine : public testing::TestWithParam<FailureLineCase> {};

TEST_P(RunnerFailureLine, NamesTheDevicePeerObjectAndReason)
{
    const FailureLineCase& c = GetParam();
    zozhost::Event event;
    event.name = "BacnetFailure";
    event.dataId = c.dataId;
    event.args["peer"] = c.peer;
    event.args["objectType"] = c.objectType;
    event.args["instance"] = c.instance;
    event.args["property"] = c.property;
    event.args["kind"] = c.kind;
    event.args["reason"] = c.reason;
    const zozhost::TempDir dir;
    const std::string eventsFile = (dir.path() / "events.jsonl").string();
    RunState state;
    Console console(&state);
    OutputFile file(eventsFile, "", [](int) { FAIL() << "a write failed"; });
    RunnerSink sink(console, state, &file.output());
    EXPECT_TRUE(sink.wants("BacnetFailure"));
    ErrorCapture errors;
    sink.onEvent(event);
    EXPECT_EQ(errors.text(),
              *c.line == '\0' ? std::string() : "duzoriz-host: " + std::string(c.line) + "\n");
    // The event line is written either way.
    EXPECT_EQ(file.output().finish(BoundedOutput::Clock::now() + std::chrono::seconds(5)), 0u);
    std::ifstream events(eventsFile);
    const std::string written((std::istreambuf_iterator<char>(events)),
                              std::istreambuf_iterator<char>());
    EXPECT_NE(written.find(R"("event":"BacnetFailure")"), std::string::npos);
    EXPECT_EQ(sink.rounds(c.dataId), 0u);
    EXPECT_FALSE(state.failed());
}

INSTANTIATE_TEST_SUITE_P(Runner, RunnerFailureLine, testing::ValuesIn(kFailureLines),
                         [](const auto& info) { return std::string(info.param.name); });

// The round summary reads the record the event carries (no arguments are
// built without an events file) and prints each value as a default stream
// prints a float, whatever the value.
TEST(RunnerSinkSummary, PrintsTheRecordsValuesAsTheStreamDoes)
{
    const float values[][9] = {
        {0.0f, -0.0f, 1.5f, -2.25f, 100.0f, 123456.0f, 1234567.0f, 0.1f, 1e-5f},
        {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
         std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
         std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
         std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 3.0e38f},
    };
    for (const auto& round : values) {
        duzoriz_Data_t record{};
        std::memcpy(record.values, round, sizeof(record.values));
        const unsigned char stamp[] = {0xEA, 0x07, 12, 1, 9, 5, 0};
        std::memcpy(record.timeStamp, stamp, sizeof(stamp));
        zozhost::Event event;
        event.name = "SendSP";
        event.dataId = 4294967295u;
        event.record = reinterpret_cast<const unsigned char*>(&record);
        event.recordLength = sizeof(record);

        std::ostringstream expected;
        expected << "duzoriz-host: device 4294967295 round 1:";
        for (const float value : round) {
            expected << ' ' << value;
        }
        expected << " at 2026-12-01 09:05:00\n";
        RunState state;
        Console console(&state);
        RunnerSink sink(console, state, nullptr);
        EXPECT_FALSE(sink.wantsArguments("SendSP"));
        ErrorCapture errors;
        sink.onEvent(event);
        EXPECT_EQ(errors.text(), expected.str());
    }
}

TEST(RunnerSinkSummary, NamesARecordOfAnotherLength)
{
    const unsigned char shortRecord[46] = {};
    zozhost::Event event;
    event.name = "SendSP";
    event.dataId = 42;
    event.record = shortRecord;
    event.recordLength = sizeof(shortRecord);
    RunState state;
    Console console(&state);
    RunnerSink sink(console, state, nullptr);
    ErrorCapture errors;
    sink.onEvent(event);
    EXPECT_EQ(errors.text(), "duzoriz-host: device 42 round 1: record of unexpected form\n");
    EXPECT_EQ(sink.rounds(42), 1u);
}

// Without an events file the host emulation builds no event the runner
// does not use: only rounds and failed reads.
TEST(RunnerSinkWants, OnlyRoundsAndFailuresWithoutAnEventsFile)
{
    RunState state;
    Console console(&state);
    BoundedOutput standardError(STDERR_FILENO, [](int) {});
    const RunnerSink quiet(console, state, nullptr);
    const RunnerSink toStderr(console, state, &standardError);
    for (const char* name : {"SendSP", "BacnetFailure"}) {
        EXPECT_TRUE(quiet.wants(name)) << name;
    }
    for (const char* name : {"Reset", "SaveDeviceHistory", "DoBatchCheckThreshold", "InitSetting",
                             "CheckThreshold", "CheckAOReport", "CheckThresholdBool"}) {
        EXPECT_FALSE(quiet.wants(name)) << name;
        EXPECT_TRUE(toStderr.wants(name)) << name;
    }
}

// --csv: a row that cannot be written is said, with the reason, and fails
// the run; the rounds go on, their later rows are not tried.
TEST(RunnerSinkRows, AFailedRowIsReportedOnceAndFailsTheRun)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
    RunState state;
    Console console(&state);
    ErrorCapture errors;
    std::string text;
    {
        RunOutputs outputs(console, state, "", path);
        RunnerSink sink(console, state, nullptr);
        sink.writeRows(std::make_unique<CsvRows>(*outputs.rows()));
        close(ends[0]);  // no reader: the next write fails with EPIPE

        duzoriz_Data_t record{};
        record.dataId = 42;
        zozhost::Event event;
        event.name = "SendSP";
        event.dataId = 42;
        event.record = reinterpret_cast<const unsigned char*>(&record);
        event.recordLength = sizeof(record);
        sink.onEvent(event);
        EXPECT_TRUE(zozhost::waitUntil([&] { return state.failed(); }, std::chrono::seconds(5)));
        sink.onEvent(event);
        EXPECT_TRUE(outputs.finish());
        EXPECT_EQ(sink.rounds(42), 2u);
    }
    text = errors.text();
    std::signal(SIGPIPE, previous);
    close(ends[1]);

    const std::string said = "duzoriz-host: cannot write " + path +
                             ": Broken pipe (rows from here on are not written)\n";
    EXPECT_NE(text.find(said), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot write", text.find(said) + said.size()), std::string::npos) << text;
    EXPECT_NE(text.find("device 42 round 2:"), std::string::npos) << text;
    EXPECT_TRUE(state.failed());
}

// A terminal nobody reads (here a pseudo-terminal whose master is never
// read) takes a few kilobytes and then no more: the finish still ends by its
// deadline, the rest dropped, and the descriptor stays blocking for others.
TEST(BoundedOutputTerminal, ATerminalNobodyReadsDoesNotHoldTheFinish)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0) << std::strerror(errno);
    std::size_t dropped = 0;
    {
        BoundedOutput output(terminal, [](int) {});
        const std::string lines(1 << 20, '\n');
        ASSERT_TRUE(output.put(lines));
        std::future<std::size_t> finished = std::async(std::launch::async, [&] {
            return output.finish(BoundedOutput::Clock::now() + std::chrono::milliseconds(200));
        });
        // Generous: the deadline is 200 ms; a write that waits for the
        // terminal would wait for ever.
        const bool inTime =
            finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(inTime);
        if (!inTime) {
            close(master);  // the hang-up ends the waiting write
            master = -1;
        }
        dropped = finished.get();
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(fcntl(terminal, F_GETFL) & O_NONBLOCK, 0);
    close(terminal);
    if (master >= 0) {
        close(master);
    }
}

}  // namespace

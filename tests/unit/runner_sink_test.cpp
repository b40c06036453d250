// The runner's sink: one readable line on standard error per failed read,
// none for the cancellations the runner makes itself when it stops.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "runner_sink.h"

namespace {

// Standard error, captured while the object lives.
class ErrorCapture {
public:
    ErrorCapture() : previous_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~ErrorCapture() { std::cerr.rdbuf(previous_); }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* previous_;
};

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
    host::Event event;
    event.name = "BacnetFailure";
    event.dataId = c.dataId;
    event.args["peer"] = c.peer;
    event.args["objectType"] = c.objectType;
    event.args["instance"] = c.instance;
    event.args["property"] = c.property;
    event.args["kind"] = c.kind;
    event.args["reason"] = c.reason;
    std::ostringstream events;
    RunnerSink sink(&events);
    ErrorCapture errors;
    sink.onEvent(event);
    EXPECT_EQ(errors.text(), *c.line == '\0' ? std::string() : std::string(c.line) + "\n");
    // The event line is written either way.
    EXPECT_NE(events.str().find(R"("event":"BacnetFailure")"), std::string::npos);
    EXPECT_EQ(sink.rounds(c.dataId), 0u);
}

INSTANTIATE_TEST_SUITE_P(Runner, RunnerFailureLine, testing::ValuesIn(kFailureLines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

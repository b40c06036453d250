/*
 * Runs the simulator script under Node as a child process and turns what it prints into a
 * SimReport. The constructor blocks until the "ready" line supplies the address; stop ends the
 * process, parses its output and keeps the report for later calls. SimulatorTest holds a Simulator
 * for a test and checks in TearDown that it ended cleanly. simulatorTakes is independent of these:
 * it starts a short run of its own and searches the help text for an option.
 */
#include "support/simulator.h"

#include <signal.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace it {
namespace {

// Node may be slow to start on a loaded machine.
constexpr std::chrono::seconds kReadyLimit(20);
constexpr std::chrono::seconds kStopLimit(10);

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare uses at most the characters that `text` has, so a text shorter than the prefix
    // simply does not match.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "served INSTANCE VALUE", "dropped INSTANCE", "error INSTANCE".
void addLine(const std::string& line, SimReport& report)
{
    // Kept before any parsing, so a line in another format still shows up in text().
    report.lines.push_back(line);
    std::istringstream in(line);
    std::string kind;
    unsigned instance = 0;
    if (!(in >> kind >> instance)) {
        return;
    }
    if (kind == "served") {
        std::string value;
        in >> value;
        char* end = nullptr;
        const float parsed = std::strtof(value.c_str(), &end);
        // strtof stops at the first character it cannot use, so the value counts only when the
        // whole word was consumed: "21.5" is taken, "21.5x" and a missing value are not.
        if (!value.empty() && *end == '\0') {
            report.served.push_back({instance, parsed});
        }
    } else if (kind == "dropped") {
        report.dropped.push_back(instance);
    } else if (kind == "error") {
        report.errors.push_back(instance);
    }
}

}  // namespace

std::vector<float> SimReport::valuesOf(unsigned instance) const
{
    std::vector<float> values;
    for (const Served& reply : served) {
        if (reply.instance == instance) {
            values.push_back(reply.value);
        }
    }
    return values;
}

std::string SimReport::text() const
{
    std::string joined;
    for (const std::string& line : lines) {
        joined += line + "\n";
    }
    return joined;
}

Simulator::Simulator(const std::vector<std::string>& faults)
{
    ChildProcess::Options options;
    // Port 0 asks the system for a free port, so the real one is known only from the ready line.
    options.argv = {"node", DUZORIZ_SIMULATOR_PATH, "--address", "127.0.0.1", "--port",
                    "0",    "--time-limit",         "60"};
    options.argv.insert(options.argv.end(), faults.begin(), faults.end());
    process_ = std::make_unique<ChildProcess>(options);
    const auto ready = process_->waitForLine(
        ChildProcess::Stream::Out,
        [](const std::string& line) { return startsWith(line, "ready "); }, kReadyLimit);
    if (!ready) {
        throw std::runtime_error("the simulator did not report ready; its errors:\n" +
                                 process_->text(ChildProcess::Stream::Err));
    }
    address_ = ready->substr(6);
    if (!startsWith(address_, "127.0.0.1:")) {
        throw std::runtime_error("the simulator listens on " + address_ + ", not on loopback");
    }
}

const SimReport& Simulator::stop()
{
    if (stopped_) {
        return report_;
    }
    stopped_ = true;
    process_->signal(SIGTERM);
    const auto status = process_->wait(kStopLimit);
    for (const std::string& line : process_->lines(ChildProcess::Stream::Out)) {
        if (!startsWith(line, "ready ")) {
            addLine(line, report_);
        }
    }
    for (const std::string& line : process_->lines(ChildProcess::Stream::Err)) {
        report_.lines.push_back("stderr: " + line);
    }
    // A simulator that simply dies from the SIGTERM does not count as clean; it has to handle the
    // signal and exit with 0.
    report_.stoppedCleanly = status && status->exited && status->code == 0;
    if (!report_.stoppedCleanly) {
        report_.lines.push_back("(the simulator ended with " +
                                (status ? describe(*status) : std::string("no exit")) + ")");
    }
    // Must come after the loops above, because lines() returns references into the child object.
    // If the wait timed out, this also ends the process.
    process_.reset();
    return report_;
}

bool simulatorTakes(const std::string& option)
{
    ChildProcess::Options options;
    options.argv = {"node", DUZORIZ_SIMULATOR_PATH, "--help"};
    ChildProcess help(options);
    // The result is not needed: after a timeout the search uses whatever was printed, and the
    // destructor ends the process.
    help.wait(kReadyLimit);
    const std::string text =
        help.text(ChildProcess::Stream::Out) + help.text(ChildProcess::Stream::Err);
    // The space or bracket behind the name keeps a longer option from matching: "--drop" is not
    // found in "--drop-all N".
    return text.find(option + " ") != std::string::npos ||
           text.find(option + "]") != std::string::npos;
}

Simulator& SimulatorTest::startSimulator(const std::vector<std::string>& faults)
{
    sim_ = std::make_unique<Simulator>(faults);
    return *sim_;
}

void SimulatorTest::TearDown()
{
    if (sim_) {
        // The report lives inside the simulator, so sim_ is reset only after the expectation has
        // used it.
        const SimReport& report = sim_->stop();
        EXPECT_TRUE(report.stoppedCleanly) << report.text();
        sim_.reset();
    }
}

}  // namespace it

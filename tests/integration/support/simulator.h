#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace it {

// One value reply of the simulator.
struct Served {
    unsigned instance;
    float value;
};

// What the simulator reported, in its order.
struct SimReport {
    std::vector<Served> served;
    std::vector<unsigned> dropped;
    std::vector<unsigned> errors;
    std::vector<std::string> lines;  // all of its output, for failure messages
    bool stoppedCleanly = false;     // exit code 0 after SIGTERM

    // The values served for `instance`, in order.
    std::vector<float> valuesOf(unsigned instance) const;
    std::string text() const;
};

// The BACnet/IP device simulator on an ephemeral loopback port, started
// with `faults` (e.g. {"--drop", "22232:2"}). The constructor returns once
// the simulator reported that it listens; it throws when it does not.
class Simulator {
public:
    explicit Simulator(const std::vector<std::string>& faults = {});

    // "127.0.0.1:PORT"
    const std::string& address() const { return address_; }

    // Stops the simulator (SIGTERM to its pid) on the first call and returns
    // everything it reported.
    const SimReport& stop();

private:
    std::unique_ptr<ChildProcess> process_;
    std::string address_;
    bool stopped_ = false;
    SimReport report_;
};

// Whether the simulator's --help names `option` (e.g. "--iam-broadcast"),
// for tests of an option it may not have yet.
bool simulatorTakes(const std::string& option);

// A test with a simulator: started by the test with its faults, stopped in
// TearDown at the latest.
class SimulatorTest : public ::testing::Test {
protected:
    Simulator& startSimulator(const std::vector<std::string>& faults = {});
    Simulator& sim() { return *sim_; }
    void TearDown() override;

private:
    std::unique_ptr<Simulator> sim_;
};

}  // namespace it

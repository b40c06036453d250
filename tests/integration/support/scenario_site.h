#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_run.h"
#include "support/simulator.h"

namespace it {

// A UDP socket on loopback that takes every datagram and answers none: a
// controller that is switched off behind a switch that still forwards.
class SilentPeer {
public:
    SilentPeer();
    ~SilentPeer();
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    const std::string& peer() const { return peer_; }

private:
    int fd_ = -1;
    std::string peer_;
};

// A device of the scenario site: the simulator's description of sim/examples
// (empty: the default healthy one; "dead": the silent peer) and where the
// probe puts it ("serves", "servesWithWarnings", "cannot", "unreachable").
struct Scenario {
    unsigned dataId;
    const char* description;
    const char* standing;
};

// healthy, overridden, fault, frozen and dead, data ids 1 to 5.
extern const Scenario kScenarios[5];

// {"devices": [...]} of (data id, peer), each read with a 500 ms time-out
// and one resend.
std::string probeSiteText(const std::vector<std::pair<unsigned, std::string>>& devices);

// The site of the simulator's fault scenarios: a simulator per scenario and
// the silent peer, in ./site.json of a fresh directory.
class ScenarioSite : public ::testing::Test {
protected:
    void SetUp() override;

    std::string site() const { return (dir_.path() / "site.json").string(); }
    const WorkDir& dir() const { return dir_; }

private:
    SilentPeer silent_;
    std::vector<std::unique_ptr<Simulator>> simulators_;
    WorkDir dir_;
};

}  // namespace it

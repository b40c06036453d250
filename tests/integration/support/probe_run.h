#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "support/child_process.h"

namespace it {

// One run of the duzoriz-probe binary: its exit and its output lines.
struct ProbeRun {
    std::optional<ExitStatus> status;
    std::vector<std::string> out;
    std::vector<std::string> err;

    bool exitedWith(int code) const { return status && status->exited && status->code == code; }
    // The exit and both streams, for failure messages.
    std::string text() const;
};

// Runs the probe with `args`; `shell`, when given, runs it through
// "/bin/sh -c SHELL" with the probe as $0 and `args` as "$@" (to redirect
// its streams).
ProbeRun runProbe(const std::vector<std::string>& args,
                  std::chrono::seconds limit = std::chrono::seconds(30),
                  const std::string& shell = "");

// The JSON document of the lines; a failure of the test when it is none.
Json::Value parseJson(const std::vector<std::string>& lines);

}  // namespace it

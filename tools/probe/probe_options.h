#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bacnet/transport.h"

namespace probe {

constexpr int kDefaultJobs = 8;

struct ProbeOptions {
    std::string peer;                     // ADDRESS:PORT as parsePeer accepts it
    bool discover = false;                // --discover: list the devices that answer a Who-Is
                                          // sent to `peer`, or broadcast when `peer` is empty
    std::optional<std::uint32_t> device;  // --device N: 0..4194302
    bool json = false;
    int timeoutMs = 3000;                // --timeout MS: 1..600000
    int retries = 3;                     // --retries N: 0..100
    int watchSeconds = 0;                // --watch SECONDS: 1..3600; 0 reads each once
    int everySeconds = 1;                // --every S: 1..3600, at most --watch
    bacnet::TransportOptions transport;  // --dnet N --dadr HEX, --local-port P: 1..65535;
                                         // with --discover only the network of --dnet
    std::string site;                    // --site FILE: probe every device of a runner's site file
    int jobs = kDefaultJobs;             // --jobs N: 1..64 devices probed at once
    std::string report;                  // --report FILE.html
    std::string writeSite;               // --write-site FILE, with --discover
    bool force = false;                  // --force: --write-site may replace FILE
    bool quiet = false;                  // --quiet: no progress line
    bool help = false;
    bool version = false;
};

// A bad command line; the message is one line without the program's name.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

extern const char* const kUsage;

// The usage line and the options, for --help.
std::string helpText();

// Parses the arguments after the program's name. Throws UsageError.
ProbeOptions parseProbeOptions(const std::vector<std::string>& args);

}  // namespace probe

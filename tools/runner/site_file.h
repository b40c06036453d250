#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/value.h>

#include "bacnet/transport.h"

// One device entry of the site file, as the runner read it.
struct SiteEntry {
    unsigned int dataId = 0;
    // What the host applies itself in Init: "peer", "aoSettings".
    Json::Value hostSettings{Json::objectValue};
    // Handed to Init and InitSetting unchanged.
    Json::Value config{Json::objectValue};
    std::string peer;
    // Ten minutes at most for a reply, a hundred resends at most.
    static constexpr int kMostTimeoutMs = 600000;
    static constexpr int kMostRetries = 100;
    int timeoutMs = 3000;
    int retries = 3;
    // The route to a device behind the peer ("dnet", "dadr") and the fixed
    // local port ("bacnet": {"localPort"}).
    bacnet::TransportOptions transport;
    bool hasCache = false;
    std::string cache;  // bytes
};

// The largest site file read, and the deepest nesting of arrays and objects.
constexpr std::size_t kSiteFileLimit = 4 * 1024 * 1024;
constexpr int kSiteNestingLimit = 100;

// Every mistake of a site file, a line each naming the file and the
// offending member ("site.json: devices[0].peer: missing host"); what() is
// the lines joined by newlines.
class SiteFileError : public std::runtime_error {
public:
    explicit SiteFileError(std::vector<std::string> problems);
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::vector<std::string> problems_;
};

// Reads and checks the site file: throws SiteFileError with every mistake
// of its members (their types and ranges), std::runtime_error when it cannot
// be read.
std::vector<SiteEntry> loadSiteFile(const std::string& path);

// The same for site text; `origin` names it in messages.
std::vector<SiteEntry> parseSite(const std::string& text, const std::string& origin);

#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "support/child_process.h"
#include "zozhost/hex.h"
#include "zozhost/testing/temp_dir.h"

namespace it {

// The time zone the runner runs in: not UTC, so that a stamp in UTC or an
// event time without the zone's offset shows.
constexpr const char* kTimeZone = "<+0530>-5:30";
constexpr int kTimeZoneOffsetMinutes = 5 * 60 + 30;

// Object instance of element i of a record's values.
constexpr std::array<unsigned, 9> kInstances = {22220, 22223, 22226, 22229, 22232,
                                                22235, 22238, 22241, 22244};

// A fresh working directory in the system's temporary directory; removed
// with everything in it.
class WorkDir {
public:
    const std::filesystem::path& path() const { return dir_.path(); }
    // Writes `text` to the file `name` below the directory, making folders.
    void write(const std::string& name, const std::string& text) const;

private:
    zozhost::TempDir dir_;
};

// A device entry that a test writes into a site file; an empty peer is left
// out.
struct DeviceEntry {
    unsigned dataId = 42;
    std::string peer;
    int timeoutMs = 1000;
    int retries = 2;
    std::optional<std::string> cacheHex;
};

// A device that polls `peer`.
DeviceEntry polling(unsigned dataId, const std::string& peer, int timeoutMs = 1000,
                    int retries = 2);

std::string siteText(const std::vector<DeviceEntry>& devices);

// The runner's arguments: the plug-in, ./site.json, ./events.jsonl, then `extra`.
std::vector<std::string> hostArgs(const std::vector<std::string>& extra);

// The outcome of one run of the runner.
struct HostRun {
    std::optional<ExitStatus> status;  // empty: it did not exit in time
    std::vector<std::string> out;
    std::vector<std::string> err;
    std::vector<Json::Value> events;  // of ./events.jsonl
    std::vector<std::string> badEventLines;

    bool exitedWith(int code) const;
    // The events named `name`, of the device `dataId` when given.
    std::vector<Json::Value> eventsNamed(const std::string& name,
                                         std::optional<unsigned> dataId = std::nullopt) const;
    bool outHas(const std::string& line) const;
    // Status, standard error and output, for failure messages.
    std::string context() const;
};

// Whether a line holds `piece`.
bool hasLineWith(const std::vector<std::string>& lines, const std::string& piece);

// The plug-in's value line: the float as std::ostream prints it.
std::string valueLine(const std::string& peer, unsigned instance, float value);

// The plug-in's lines about rounds, in order, without the profile lines that
// InitSetting writes meanwhile.
std::vector<std::string> roundLines(const std::vector<std::string>& out);

// Starts the runner with `args` in `dir`, in the time zone kTimeZone.
std::unique_ptr<ChildProcess> startHost(const WorkDir& dir, const std::vector<std::string>& args);
// Starts the runner through bash in `dir`, in the runner's zone: `script`
// ends with exec "$0" "$@", the runner and `args`.
std::unique_ptr<ChildProcess> startHostThrough(const WorkDir& dir, const std::string& script,
                                               const std::vector<std::string>& args);

// Waits up to `limit` for the runner to exit, then reads its event file.
HostRun finishHost(ChildProcess& host, const WorkDir& dir, std::chrono::seconds limit);

// startHost and finishHost.
HostRun runHost(const WorkDir& dir, const std::vector<std::string>& args,
                std::chrono::seconds limit);

// A 47-byte data record.
struct Record {
    std::string bytes;
    std::uint32_t dataId = 0;
    std::array<float, 9> values{};
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

std::optional<Record> parseRecord(const std::string& hex);
using zozhost::toHex;

// The record of a SendSP or SaveDeviceHistory event, with the event's length
// checked against it.
::testing::AssertionResult recordOf(const Json::Value& event, Record& record);

// The stamp is the local time of the event (within two seconds), the event's
// time carries the runner's zone, and it is the present (within a minute).
::testing::AssertionResult stampIsEventTime(const Record& record, const Json::Value& event);

}  // namespace it

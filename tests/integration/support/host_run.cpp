/*
 * Runs the host program in a scratch directory and turns what it leaves behind into data that a
 * test can assert on. siteText and hostArgs prepare its input, and startHost or startHostThrough
 * launches it in that directory. finishHost then waits for it, copies its output lines and parses
 * its event file into a HostRun. parseRecord, recordOf and stampIsEventTime decode the binary
 * record carried as hex in an event and compare its stamp with the event's time. The site and
 * event files have relative names, so the child has to run in the directory that finishHost reads.
 */
#include "support/host_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <json/reader.h>
#include <json/writer.h>

#include "zozhost/hex.h"

namespace it {
namespace {

namespace fs = std::filesystem;

// Builds the value from the most significant byte down, so the byte order of the machine does not
// matter: 2A 00 00 00 gives 42. The caller makes sure that four bytes exist from `at` on; nothing
// is checked here.
std::uint32_t littleEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // The index is decremented after the test and before the body, so the body sees 3, 2, 1, 0 and
    // the unsigned index is never used after it wraps.
    for (std::size_t i = 4; i-- > 0;) {
        // Without the cast a byte of 0x80 or more could be sign-extended and overwrite the higher
        // bits.
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Broken-down time as seconds, read as if it were UTC.
long long fieldSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // timegm ignores TZ, so two results differ by plain seconds. It also normalises fields out of
    // range (month 13 becomes January of the next year), so callers check ranges themselves.
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<long long>(timegm(&fields));
}

// "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM": the local fields as seconds and the offset.
bool parseEventTime(const std::string& text, long long& localSeconds, int& offsetMinutes)
{
    // These stay uninitialised until sscanf has filled all ten, so the count has to be tested
    // before anything reads them.
    int year, month, day, hour, minute, second, millis, offsetHours, offsetRest;
    char sign = 0;
    int used = 0;
    // %n is not counted among the ten conversions. It stores the number of characters consumed,
    // and comparing that with the size rejects text after the offset.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d%n", &year, &month, &day,
                    &hour, &minute, &second, &millis, &sign, &offsetHours, &offsetRest,
                    &used) != 10 ||
        static_cast<std::size_t>(used) != text.size() || (sign != '+' && sign != '-')) {
        return false;
    }
    localSeconds = fieldSeconds(year, month, day, hour, minute, second);
    // The sign covers hours and minutes together: -05:30 gives -330, not -270.
    offsetMinutes = (sign == '-' ? -1 : 1) * (offsetHours * 60 + offsetRest);
    return true;
}

}  // namespace

void WorkDir::write(const std::string& name, const std::string& text) const
{
    const fs::path file = path() / name;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings a write error out here instead of in the destructor, where it would be lost.
    // A file that could not be opened ends here too, because the stream has already failed.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

DeviceEntry polling(unsigned dataId, const std::string& peer, int timeoutMs, int retries)
{
    DeviceEntry device;
    device.dataId = dataId;
    device.peer = peer;
    device.timeoutMs = timeoutMs;
    device.retries = retries;
    return device;
}

std::string siteText(const std::vector<DeviceEntry>& devices)
{
    Json::Value root;
    // Set before the loop, so that an empty device list still writes an empty array.
    root["devices"] = Json::Value(Json::arrayValue);
    for (const DeviceEntry& device : devices) {
        Json::Value entry;
        entry["dataId"] = device.dataId;
        if (!device.peer.empty()) {
            entry["peer"] = device.peer;
        }
        entry["bacnet"]["timeoutMs"] = device.timeoutMs;
        entry["bacnet"]["retries"] = device.retries;
        // Tests for presence, not content: an empty string still writes the key.
        if (device.cacheHex) {
            entry["cache"] = *device.cacheHex;
        }
        root["devices"].append(entry);
    }
    return Json::writeString(Json::StreamWriterBuilder(), root);
}

std::vector<std::string> hostArgs(const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {"--plugin",  DUZORIZ_PLUGIN_PATH, "--site",
                                     "site.json", "--events",          "events.jsonl"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

bool HostRun::exitedWith(int code) const
{
    // A run that timed out or was ended by a signal matches no code, not even the default -1.
    return status && status->exited && status->code == code;
}

std::vector<Json::Value> HostRun::eventsNamed(const std::string& name,
                                              std::optional<unsigned> dataId) const
{
    std::vector<Json::Value> found;
    for (const Json::Value& event : events) {
        // An event without an unsigned dataId is left out when an id is asked for; isUInt comes
        // first because asUInt throws on a value it cannot convert.
        if (event["event"].asString() == name &&
            (!dataId || (event["dataId"].isUInt() && event["dataId"].asUInt() == *dataId))) {
            found.push_back(event);
        }
    }
    return found;
}

bool HostRun::outHas(const std::string& line) const
{
    return std::find(out.begin(), out.end(), line) != out.end();
}

std::string HostRun::context() const
{
    std::ostringstream text;
    text << "runner: " << (status ? describe(*status) : "did not exit in time") << "\n";
    text << "--- standard error:\n";
    for (const std::string& line : err) {
        text << line << "\n";
    }
    text << "--- standard output:\n";
    for (const std::string& line : out) {
        text << line << "\n";
    }
    for (const std::string& line : badEventLines) {
        text << "--- not an event: " << line << "\n";
    }
    return text.str();
}

bool hasLineWith(const std::vector<std::string>& lines, const std::string& piece)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(piece) != std::string::npos;
    });
}

// Default stream formatting keeps six significant digits: 21.5 stays 21.5, but 1234567 becomes
// 1.23457e+06. Expected values have to go through here to match as text.
std::string valueLine(const std::string& peer, unsigned instance, float value)
{
    std::ostringstream line;
    line << peer << " get 0 " << instance << " value:" << value;
    return line.str();
}

std::vector<std::string> roundLines(const std::vector<std::string>& out)
{
    std::vector<std::string> lines;
    for (const std::string& line : out) {
        // rfind with position 0 is a prefix test. The value lines are found by a piece in their
        // middle because they begin with the peer.
        if (line == "duzoriz::RefreshStatus" || line.find(" get 0 ") != std::string::npos ||
            line == "send failed" || line == "receive failed" || line.rfind("rvSize is ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::unique_ptr<ChildProcess> startHost(const WorkDir& dir, const std::vector<std::string>& args)
{
    ChildProcess::Options options;
    options.argv = {DUZORIZ_HOST_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.workDir = dir.path().string();
    // POSIX zone strings count west of UTC as positive, so -5:30 here means local time 5:30 ahead,
    // the +330 minutes that stampIsEventTime demands.
    options.env = {{"TZ", kTimeZone}};
    return std::make_unique<ChildProcess>(options);
}

std::unique_ptr<ChildProcess> startHostThrough(const WorkDir& dir, const std::string& script,
                                               const std::vector<std::string>& args)
{
    ChildProcess::Options options;
    // bash takes the word after the script as $0 and the rest as "$@". With exec the runner keeps
    // bash's pid, so signals and the exit status of the ChildProcess are the runner's own.
    options.argv = {"bash", "-c", script, DUZORIZ_HOST_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.workDir = dir.path().string();
    options.env = {{"TZ", kTimeZone}};
    return std::make_unique<ChildProcess>(options);
}

HostRun finishHost(ChildProcess& host, const WorkDir& dir, std::chrono::seconds limit)
{
    HostRun run;
    // Has to come before the lines are copied, since the output is read during the wait. After a
    // time-out the status is empty, the lines are those read so far, and the child still belongs
    // to the caller.
    run.status = host.wait(limit);
    run.out = host.lines(ChildProcess::Stream::Out);
    run.err = host.lines(ChildProcess::Stream::Err);
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // A missing file yields no lines, and so neither events nor bad lines.
    std::ifstream file(dir.path() / "events.jsonl");
    for (std::string line; std::getline(file, line);) {
        Json::Value event;
        std::string errors;
        // JSON that is not an object also counts as bad, because the users of `events` look
        // members up by key. A last line cut off in the middle fails to parse and lands there as
        // well.
        if (reader->parse(line.data(), line.data() + line.size(), &event, &errors) &&
            event.isObject()) {
            run.events.push_back(event);
        } else {
            run.badEventLines.push_back(line);
        }
    }
    return run;
}

HostRun runHost(const WorkDir& dir, const std::vector<std::string>& args,
                std::chrono::seconds limit)
{
    // Destroyed on return, after the result is built, which ends a runner that outlived `limit`.
    const std::unique_ptr<ChildProcess> host = startHost(dir, args);
    return finishHost(*host, dir, limit);
}

// The layout is a 4-byte id, nine 4-byte floats at 4 to 39, a 2-byte year at 40 and five single
// bytes up to 46: 4 + 36 + 7 = 47. The size test makes the fixed offsets below valid.
std::optional<Record> parseRecord(const std::string& hex)
{
    Record record;
    if (!zozhost::fromHex(hex, record.bytes) || record.bytes.size() != 47) {
        return std::nullopt;
    }
    const std::string& b = record.bytes;
    record.dataId = littleEndian32(b, 0);
    for (std::size_t i = 0; i < record.values.size(); ++i) {
        const std::uint32_t bits = littleEndian32(b, 4 + 4 * i);
        // Copies the bit pattern: 0x41200000 becomes 10.0, where an assignment would convert the
        // integer to 1092616192.
        std::memcpy(&record.values[i], &bits, sizeof bits);
    }
    const auto byte = [&](std::size_t at) -> unsigned { return static_cast<unsigned char>(b[at]); };
    // The low byte comes first: E8 07 gives 0x07E8, which is 2024.
    record.year = byte(40) | byte(41) << 8;
    record.month = byte(42);
    record.day = byte(43);
    record.hour = byte(44);
    record.minute = byte(45);
    record.second = byte(46);
    return record;
}

::testing::AssertionResult recordOf(const Json::Value& event, Record& record)
{
    const std::optional<Record> parsed = parseRecord(event["data"].asString());
    if (!parsed) {
        return ::testing::AssertionFailure() << "no 47-byte record in " << event.toStyledString();
    }
    if (!event["length"].isUInt() || event["length"].asUInt() != 47) {
        return ::testing::AssertionFailure() << "length is not 47 in " << event.toStyledString();
    }
    // Assigned only after both checks, so a failure leaves the caller's record as it was.
    record = *parsed;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult stampIsEventTime(const Record& record, const Json::Value& event)
{
    long long eventLocal = 0;
    int offset = 0;
    const std::string time = event["time"].asString();
    if (!parseEventTime(time, eventLocal, offset)) {
        return ::testing::AssertionFailure() << "event time \"" << time << "\" is not ISO 8601";
    }
    if (offset != kTimeZoneOffsetMinutes) {
        return ::testing::AssertionFailure()
               << "event time " << time << " is not in the runner's zone " << kTimeZone;
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    // Local time minus the offset is UTC: 12:00 at +05:30 is 06:30, 19800 seconds less.
    const long long eventUtc = eventLocal - 60LL * offset;
    if (eventUtc < now - 60 || eventUtc > now + 60) {
        return ::testing::AssertionFailure()
               << "event time " << time << " is not the present (" << now << " s since 1970)";
    }
    // The record carries no zone, so its stamp is compared with the event's local fields. A stamp
    // in UTC would be 19800 seconds off and fail.
    const long long stamp =
        fieldSeconds(static_cast<int>(record.year), static_cast<int>(record.month),
                     static_cast<int>(record.day), static_cast<int>(record.hour),
                     static_cast<int>(record.minute), static_cast<int>(record.second));
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", record.year, record.month,
                  record.day, record.hour, record.minute, record.second);
    // Checked on the raw fields, because fieldSeconds would turn an invalid date into a valid one
    // that might happen to match.
    const bool validFields = record.month >= 1 && record.month <= 12 && record.day >= 1 &&
                             record.day <= 31 && record.hour < 24 && record.minute < 60 &&
                             record.second < 60;
    if (!validFields || stamp < eventLocal - 2 || stamp > eventLocal + 2) {
        return ::testing::AssertionFailure()
               << "stamp " << text << " is not the local time of the event, " << time;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace it

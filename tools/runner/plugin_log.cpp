/*
 * Sorts log lines into a ConfigurationLog by their fixed beginnings and separators.
 * readConfigurationLog tries the line forms in turn, and the first that fits takes the line; what
 * is left goes to ModeThree, the one reader that remembers something from line to line. Lines must
 * therefore come in the order they were logged. Signal, alarm and mobile lines are not checked for
 * a data id, so the caller must pass the lines of one device.
 */
#include "plugin_log.h"

#include <charconv>

namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size is tested first because the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<int> modeOf(const std::string& text)
{
    int mode = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, mode);
    // The whole text must be a number: "3" gives 3, while an empty text and "3x" give none.
    if (error != std::errc() || last != end) {
        return std::nullopt;
    }
    return mode;
}

// "first:KEY second:ID name:NAME"
bool readSignal(const std::string& line, ConfigurationLog::Signal& signal)
{
    const std::size_t second = line.find(" second:");
    const std::size_t name =
        second == std::string::npos ? std::string::npos : line.find(" name:", second + 8);
    if (!startsWith(line, "first:") || name == std::string::npos) {
        return false;
    }
    // In "first:1 second:22 name:Door" second is 7 and name is 17, giving "1", "22" and "Door".
    // The name runs to the end of the line, so it may hold spaces.
    signal = {line.substr(6, second - 6), line.substr(second + 8, name - second - 8),
              line.substr(name + 6)};
    return true;
}

// "alarmSignalIdMap_ KEY : ID"
bool readAlarm(const std::string& line, ConfigurationLog::Alarm& alarm)
{
    const std::string prefix = "alarmSignalIdMap_ ";
    const std::size_t colon = line.find(" : ", prefix.size());
    if (!startsWith(line, prefix) || colon == std::string::npos) {
        return false;
    }
    alarm = {line.substr(prefix.size(), colon - prefix.size()), line.substr(colon + 3)};
    return true;
}

// Mode 3 reads its entries in "here KEY" order: each mobile line and each
// missing field belongs to the entry named last.
struct ModeThree {
    std::string entry;

    bool read(const std::string& line, const std::string& idPrefix, ConfigurationLog& log)
    {
        if (startsWith(line, "here ")) {
            entry = line.substr(5);
        } else if (startsWith(line, "mobile:" + entry + ":")) {
            // With entry "7", the id in "mobile:7:A;B; level:2" starts at 7 + 1 + 1 = 9 and ends
            // before " level:", giving "A;B;". A match before start lies in the part already read
            // and does not count.
            const std::size_t start = 7 + entry.size() + 1;
            const std::size_t level = line.rfind(" level:");
            const std::size_t end =
                level == std::string::npos || level < start ? line.size() : level;
            log.mobileIds.push_back({entry, line.substr(start, end - start)});
        } else if (startsWith(line, idPrefix) && endsWith(line, " is missing")) {
            const std::size_t length = line.size() - idPrefix.size() - 11;
            log.missing.push_back({entry, line.substr(idPrefix.size(), length)});
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace

ConfigurationLog readConfigurationLog(const std::vector<std::string>& lines, unsigned dataId)
{
    const std::string id = std::to_string(dataId);
    const std::string modePrefix = "InitSetting " + id + " b_mode_:";
    const std::string profilePrefix = "parse ini/yaml filename:";
    ConfigurationLog log;
    // Lives outside the loop, as an entry covers the lines that follow it.
    ModeThree modeThree;
    for (const std::string& line : lines) {
        ConfigurationLog::Signal signal;
        ConfigurationLog::Alarm alarm;
        if (startsWith(line, modePrefix)) {
            // The last mode line wins, even when its text is no number and leaves mode empty.
            log.mode = modeOf(line.substr(modePrefix.size()));
        } else if (startsWith(line, profilePrefix)) {
            log.profile = line.substr(profilePrefix.size());
        } else if (readSignal(line, signal)) {
            log.signals.push_back(std::move(signal));
        } else if (readAlarm(line, alarm)) {
            log.alarms.push_back(std::move(alarm));
        } else {
            modeThree.read(line, id + " ", log);
        }
    }
    return log;
}

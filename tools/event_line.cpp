#include "event_line.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include <json/writer.h>

#include "core/duzoriz_Data_t.h"
#include "zozhost/hex.h"

namespace {

std::string localTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    char zone[8];
    std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof(zone), "%z", &local);
    char text[48];
    std::snprintf(text, sizeof(text), "%s.%03d%.3s:%.2s", date, static_cast<int>(millis), zone,
                  zone + 3);
    return text;
}

}  // namespace

// "event", "dataId" and "time" lead the line, the arguments follow by name.
std::string eventLine(const host::Event& event)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const auto field = [&](const std::string& name, const Json::Value& value) {
        return Json::valueToQuotedString(name.c_str()) + ":" + Json::writeString(builder, value);
    };
    std::string line = "{" + field("event", event.name) + "," + field("dataId", event.dataId) +
                       "," + field("time", localTime(event.time));
    for (const std::string& name : event.args.getMemberNames()) {
        line += "," + field(name, event.args[name]);
    }
    return line + "}";
}

std::string roundSummary(const host::Event& sendSp, unsigned long long round)
{
    std::string bytes;
    std::ostringstream text;
    text << "device " << sendSp.dataId << " round " << round << ":";
    if (!host::fromHex(sendSp.args["data"].asString(), bytes) ||
        bytes.size() != sizeof(duzoriz_Data_t)) {
        text << " record of unexpected form";
        return text.str();
    }
    duzoriz_Data_t record;
    std::memcpy(&record, bytes.data(), sizeof(record));
    for (const float value : record.values) {
        text << ' ' << value;
    }
    const unsigned char* stamp = record.timeStamp;
    char when[32];
    std::snprintf(when, sizeof(when), " at %04u-%02u-%02u %02u:%02u:%02u",
                  static_cast<unsigned>(stamp[0] | stamp[1] << 8), stamp[2], stamp[3], stamp[4],
                  stamp[5], stamp[6]);
    text << when;
    return text.str();
}

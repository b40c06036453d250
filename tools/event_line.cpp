/*
 * Turns device activity into text: an event becomes one line of JSON, and a round's binary record
 * becomes a readable summary. eventLine joins the members of the object itself, which fixes their
 * order, and leaves quoting and values to JsonCpp. roundSummary checks the record's length, copies
 * it into a local struct and writes it through Text, a fixed buffer that cuts off what does not
 * fit instead of growing.
 */
#include "event_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <json/writer.h>

#include "core/duzoriz_Data_t.h"

namespace {

std::string localTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // time_t holds whole seconds, so the milliseconds are taken from the time point itself: the
    // remainder by 1000 is the part below one second.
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
    // strftime's %z has no colon, so the zone is cut in two: "+0200" gives "+02" and, from its
    // fourth character, "00", which makes "+02:00".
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
    // JsonCpp returns the member names sorted, so the arguments come in alphabetical order,
    // whatever order they were set in.
    for (const std::string& name : event.args.getMemberNames()) {
        line += "," + field(name, event.args[name]);
    }
    return line + "}";
}

namespace {

// Appends text and numbers to a fixed buffer (without printf, whose frames
// would deepen each device thread's stack once per round).
class Text {
public:
    Text& operator<<(const char* text)
    {
        const std::size_t length = std::min(std::strlen(text), room());
        std::memcpy(end_, text, length);
        end_ += length;
        return *this;
    }
    template <class Number>
    Text& operator<<(Number value)
    {
        // When the number does not fit, to_chars returns the end of the buffer, so end_ stays
        // within it and later appends find no room.
        end_ = std::to_chars(end_, buffer_ + sizeof(buffer_), value).ptr;
        return *this;
    }
    // The stream's default for a float: %g with six digits.
    Text& operator<<(float value)
    {
        end_ = std::to_chars(end_, buffer_ + sizeof(buffer_), static_cast<double>(value),
                             std::chars_format::general, 6)
                   .ptr;
        return *this;
    }
    // `value` with at least `width` digits.
    Text& padded(unsigned value, int width)
    {
        char digits[16];
        const char* last = std::to_chars(digits, digits + sizeof(digits), value).ptr;
        // Zeros fill only the missing digits: 7 at width 2 gives "07", while 123 at width 2 stays
        // "123".
        for (auto shown = last - digits; shown < width && room() > 0; ++shown) {
            *end_++ = '0';
        }
        const std::size_t length = std::min(static_cast<std::size_t>(last - digits), room());
        std::memcpy(end_, digits, length);
        end_ += length;
        return *this;
    }
    std::string str() const { return std::string(buffer_, size()); }

private:
    std::size_t size() const { return static_cast<std::size_t>(end_ - buffer_); }
    std::size_t room() const { return sizeof(buffer_) - size(); }

    char buffer_[256];
    // Points into this object's own buffer_, so a Text must be used in place: a copy's end_ would
    // still point into the original.
    char* end_ = buffer_;
};

}  // namespace

// "device 42 round 3: 1.5 ... 9 at 2026-12-21 14:43:17". The longest
// summary (largest data id and round, nine values of 12 characters) takes
// about 190 characters.
std::string roundSummary(unsigned int dataId, const unsigned char* record, std::size_t length,
                         unsigned long long round)
{
    Text text;
    text << "device " << dataId << " round " << round << ":";
    if (record == nullptr || length != sizeof(duzoriz_Data_t)) {
        return (text << " record of unexpected form").str();
    }
    duzoriz_Data_t data;
    std::memcpy(&data, record, sizeof(data));
    for (const float value : data.values) {
        text << " " << value;
    }
    const unsigned char* stamp = data.timeStamp;
    text << " at ";
    // The year is stored low byte first: bytes 234 and 7 give 234 + 7 * 256 = 2026.
    text.padded(static_cast<unsigned>(stamp[0] | stamp[1] << 8), 4) << "-";
    text.padded(stamp[2], 2) << "-";
    text.padded(stamp[3], 2) << " ";
    text.padded(stamp[4], 2) << ":";
    text.padded(stamp[5], 2) << ":";
    text.padded(stamp[6], 2);
    return text.str();
}

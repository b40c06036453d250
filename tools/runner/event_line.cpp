/*
 * Turns a device event into a single JSON line and a raw device record into a readable summary.
 * The JSON path builds the object by hand, so the fixed members keep their place at the front, and
 * leaves quoting and value formatting to JsonCpp. The summary path checks the record's size,
 * copies it into a struct and streams its fields through a small stack buffer that becomes a
 * string only at the end.
 */
#include "event_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <json/writer.h>

#include "duzoriz/record.h"

namespace {

std::string localTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() %
        1000;
    // localtime_r fills this local struct, so threads that format times at once do not share a
    // result.
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    char zone[8];
    std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof(zone), "%z", &local);
    char text[48];
    // strftime's %z gives an offset such as "+0200"; taking three characters, a colon and the two
    // from index 3 makes it "+02:00".
    std::snprintf(text, sizeof(text), "%s.%03d%.3s:%.2s", date, static_cast<int>(millis), zone,
                  zone + 3);
    return text;
}

}  // namespace

// "event", "dataId" and "time" lead the line, the arguments follow by name.
std::string eventLine(const zozhost::Event& event)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer put nested arrays and objects on one line too.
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

namespace {

// Appends text and numbers to a fixed buffer (without printf, whose frames
// would deepen each device thread's stack once per round); what does not
// fit is left out.
class Text {
public:
    Text& operator<<(const char* text) { return append(text, std::strlen(text)); }
    template <class Number>
    Text& operator<<(Number value)
    {
        return advance(std::to_chars(end_, limit(), value));
    }
    // The stream's default for a float: %g with six digits.
    Text& operator<<(float value)
    {
        // Six significant digits: 1.5f gives "1.5", 1234567.0f gives "1.23457e+06".
        return advance(std::to_chars(end_, limit(), static_cast<double>(value),
                                     std::chars_format::general, 6));
    }
    // `value` with at least `width` digits.
    Text& padded(unsigned value, std::size_t width)
    {
        char digits[16];
        const char* last = std::to_chars(digits, digits + sizeof(digits), value).ptr;
        const auto length = static_cast<std::size_t>(last - digits);
        // Zeros go in front of the digits: 7 at width 2 becomes "07", while 2026 at width 4 gets
        // none.
        for (std::size_t shown = length; shown < width; ++shown) {
            append("0", 1);
        }
        return append(digits, length);
    }
    std::string str() const
    {
        return std::string(buffer_, static_cast<std::size_t>(end_ - buffer_));
    }

private:
    char* limit() { return buffer_ + sizeof(buffer_); }
    Text& append(const char* data, std::size_t length)
    {
        // Text that is too long is cut at the buffer's end, unlike a number, which advance() drops
        // whole.
        const std::size_t fits = std::min(length, static_cast<std::size_t>(limit() - end_));
        std::memcpy(end_, data, fits);
        end_ += fits;
        return *this;
    }
    Text& advance(std::to_chars_result result)
    {
        // On failure to_chars leaves the buffer range unspecified, so end_ stays put and the next
        // append overwrites it.
        if (result.ec == std::errc()) {
            end_ = result.ptr;
        }
        return *this;
    }

    char buffer_[256];
    // One past the last character written; there is no terminating null, so str() goes by the
    // distance from buffer_.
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
    // The exact size is required because the whole struct is copied below; otherwise the result
    // still names the device and round.
    if (record == nullptr || length != sizeof(duzoriz_Data_t)) {
        return (text << " record of unexpected form").str();
    }
    duzoriz_Data_t data;
    // Copying avoids reading floats through a byte pointer that may not be aligned for them.
    std::memcpy(&data, record, sizeof(data));
    for (const float value : data.values) {
        text << " " << value;
    }
    const unsigned char* stamp = data.timeStamp;
    text << " at ";
    // The year is stored low byte first: 0xEA, 0x07 gives 234 + 7 * 256 = 2026.
    text.padded(static_cast<unsigned>(stamp[0] | stamp[1] << 8), 4) << "-";
    text.padded(stamp[2], 2) << "-";
    text.padded(stamp[3], 2) << " ";
    text.padded(stamp[4], 2) << ":";
    text.padded(stamp[5], 2) << ":";
    text.padded(stamp[6], 2);
    return text.str();
}

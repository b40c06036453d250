// libFuzzer target: both JSON threshold settings loaders must take any JSON
// value, as the configuration itself and as its "thresholdSetting", without
// throwing, and what they store must keep its form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <streambuf>
#include <string>

#include <json/reader.h>
#include <json/value.h>

#include "profile/threshold_settings.h"

namespace {

// Swallows the loaders' log lines while it lives.
class NullOutput : public std::streambuf {
public:
    NullOutput() : previous_(std::cout.rdbuf(this)) {}
    ~NullOutput() override { std::cout.rdbuf(previous_); }

protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }

private:
    std::streambuf* previous_;
};

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void checkTable(const ThresholdTable& table, const char* suffix)
{
    for (const auto& item : table) {
        require(!item.first.empty());
        const std::string& alarmId = std::get<kAlarmId>(item.second);
        // A non-empty id prefix followed by the level's suffix.
        require(alarmId.size() > 3 && endsWith(alarmId, suffix));
        require(!std::get<kActive>(item.second));
    }
}

void load(const Json::Value& config)
{
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> ids;
    std::map<std::string, int> levels;
    std::map<std::string, float> values;
    loadMobileAlarmIds(config, 42, names, ids, levels, values);
    for (const auto& item : ids) {
        // Three fields, each closed by ';' (a field's text may hold more).
        require(endsWith(item.second, ";") &&
                std::count(item.second.begin(), item.second.end(), ';') >= 3);
        require(levels.count(item.first) == 1 && values.count(item.first) == 1);
    }
    for (const auto& item : names) {
        require(ids.count(item.first) == 1);
    }
    require(levels.size() == ids.size() && values.size() == ids.size());

    const ThresholdTables tables = loadThresholdTables(config);
    checkTable(tables.up, "001");
    checkTable(tables.up2, "002");
    checkTable(tables.low, "003");
    checkTable(tables.low2, "004");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* text = reinterpret_cast<const char*>(data);
    Json::Value parsed;
    std::string errors;
    if (!reader->parse(text, text + size, &parsed, &errors)) {
        return 0;
    }
    NullOutput quiet;
    Json::Value config(Json::objectValue);
    config["thresholdSetting"] = parsed;
    load(config);
    load(parsed);
    return 0;
}

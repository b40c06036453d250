// libFuzzer target: any bytes as INI profile text. The reader may refuse the
// text with its own exceptions; whatever it does, the maps must keep what the
// loader promises.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ini_parser.hpp>

#include "profile/ini_profile.h"

namespace {

// Swallows the loader's log lines.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The reader strips keys, so no key read from text starts with a blank: an
// entry under this key can only be one left from before the load.
const std::string kEarlier = " earlier";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static NullBuffer sink;
    std::cout.rdbuf(&sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    AiSignalMap ai{{kEarlier, {"id", "name"}}};
    AlarmSignalIdMap alarms{{kEarlier, "alarm"}};
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    bool aiRead = true;
    bool alarmsRead = true;
    try {
        loadIniProfile(text, ai, alarms);
    } catch (const boost::property_tree::ptree_bad_path& e) {
        // "AI" is read first: without it nothing is stored.
        const std::string path = e.path<boost::property_tree::ptree::path_type>().dump();
        require(path == "AI" || path == "ALARM");
        aiRead = path == "ALARM";
        alarmsRead = false;
    } catch (const boost::property_tree::ini_parser_error&) {
        aiRead = false;
        alarmsRead = false;
    }
    require(ai.at(kEarlier) == std::make_pair(std::string("id"), std::string("name")));
    require(alarms.at(kEarlier) == "alarm");
    require(aiRead || ai.size() == 1);
    require(alarmsRead || alarms.size() == 1);
    // Ids end before the first comma of their values.
    for (const auto& entry : ai) {
        require(entry.second.first.find(',') == std::string::npos);
    }
    for (const auto& entry : alarms) {
        require(entry.second.find(',') == std::string::npos);
    }
    return 0;
}

/*
 * Turns INI text into the two signal maps. Both loaders parse into a local property tree first and
 * then share one step that copies its sections, so a parse error leaves the maps as they were.
 */
#include "ini_profile.h"

#include <locale>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "core/log_line.h"

namespace {

void applyProfile(const boost::property_tree::ptree& tree, AiSignalMap& ai,
                  AlarmSignalIdMap& alarms)
{
    // get_child throws when the section is absent. Since "AI" is copied before "ALARM" is looked
    // up, the order decides what stays stored after a failure.
    for (const auto& entry : tree.get_child("AI")) {
        ai[entry.first] = splitAiValue(entry.second.data());
    }
    for (const auto& entry : tree.get_child("ALARM")) {
        const std::string id = alarmSignalId(entry.second.data());
        alarms[entry.first] = id;
        log_line("alarmSignalIdMap_ ", entry.first, " : ", id);
    }
}

}  // namespace

std::pair<std::string, std::string> splitAiValue(const std::string& value)
{
    const std::size_t comma = value.find(',');
    if (comma == std::string::npos) {
        return {value, value};
    }
    // Later commas stay in the name: "12,a,b" gives "12" and "a,b".
    return {value.substr(0, comma), value.substr(comma + 1)};
}

std::string alarmSignalId(const std::string& value)
{
    // Without a comma, find returns npos and substr then takes the whole text.
    return value.substr(0, value.find(','));
}

void loadIniProfile(const std::string& fileName, AiSignalMap& ai, AlarmSignalIdMap& alarms)
{
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(fileName, tree, std::locale());
    applyProfile(tree, ai, alarms);
}

void loadIniProfile(std::istream& text, AiSignalMap& ai, AlarmSignalIdMap& alarms)
{
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(text, tree);
    applyProfile(tree, ai, alarms);
}

void dumpAiSignalMap(unsigned int dataId, const AiSignalMap& ai)
{
    log_line("AI ", dataId);
    for (const auto& entry : ai) {
        log_line("first:", entry.first, " second:", entry.second.first,
                 " name:", entry.second.second);
    }
}

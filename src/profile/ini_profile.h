#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <utility>

#include <boost/property_tree/ptree_fwd.hpp>

// INI "AI" key to (signal id, signal name).
using AiSignalMap = std::map<std::string, std::pair<std::string, std::string>>;
// INI "ALARM" key to alarm signal id.
using AlarmSignalIdMap = std::map<std::string, std::string>;

// An "AI" value split at its first comma; (value, value) without one.
std::pair<std::string, std::string> splitAiValue(const std::string& value);

// An "ALARM" value up to its first comma, or the whole value.
std::string alarmSignalId(const std::string& value);

// Reads the INI profile in `fileName` into the maps, extending and
// overwriting them. Throws the property tree's exceptions: a file that
// cannot be read or parsed stores nothing; a missing "AI" section stores
// nothing; a missing "ALARM" section leaves the "AI" entries stored.
void loadIniProfile(const std::string& fileName, AiSignalMap& ai, AlarmSignalIdMap& alarms);

// The same for INI text from a stream.
void loadIniProfile(std::istream& text, AiSignalMap& ai, AlarmSignalIdMap& alarms);

// Logs the "AI " header line and one line per entry in key order.
void dumpAiSignalMap(unsigned int dataId, const AiSignalMap& ai);

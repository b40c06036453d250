/*
 * Parses site text as JSON and turns each item of its devices array into a SiteEntry. loadSiteFile
 * reads the bytes and passes them to parseSite, which calls readDevice per item; that checks the
 * id and config and leaves the other members to one reader each. Every reader extends the path in
 * `where`, so a message names the exact member. The first fault throws, so a caller gets the whole
 * list or none of it. An optional member that is missing or null keeps the entry's default.
 */
#include "site_file.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <json/reader.h>

#include "zozhost/ao_setting.h"
#include "zozhost/bacnet/peer.h"
#include "zozhost/hex.h"

namespace {

// Joins place and reason into one line, such as "site.json: devices[2].dataId: must be an unsigned
// 32-bit number".
class SiteError : public std::runtime_error {
public:
    SiteError(const std::string& where, const std::string& what)
        : std::runtime_error(where + ": " + what)
    {
    }
};

// The fallback is returned without a check against the minimum. isInt is asked before asInt, which
// throws on values it cannot convert; 5 and 5.0 pass as 5, while 2.5 and "5" are refused.
int readInt(const Json::Value& json, const char* name, int minimum, int fallback,
            const std::string& where)
{
    const Json::Value& member = json[name];
    if (member.isNull()) {
        return fallback;
    }
    if (!member.isInt() || member.asInt() < minimum) {
        throw SiteError(where + "." + name,
                        "must be a whole number of at least " + std::to_string(minimum));
    }
    return member.asInt();
}

void readPeer(const Json::Value& json, SiteEntry& device, const std::string& where)
{
    const Json::Value& peer = json["peer"];
    if (peer.isNull()) {
        return;
    }
    if (!peer.isString()) {
        throw SiteError(where + ".peer", "must be a text \"ADDRESS:PORT\"");
    }
    device.peer = peer.asString();
    // An empty text is accepted as no peer: it is not parsed, and hostSettings gets no "peer"
    // member.
    if (device.peer.empty()) {
        return;
    }
    std::string host;
    std::uint16_t port = 0;
    std::string error;
    // The parsed host and port serve only as a check; the entry keeps the text as written.
    if (!bacnet::parsePeer(device.peer, host, port, error)) {
        throw SiteError(where + ".peer", error);
    }
    device.hostSettings["peer"] = device.peer;
}

void readBacnet(const Json::Value& json, SiteEntry& device, const std::string& where)
{
    const Json::Value& bacnet = json["bacnet"];
    if (bacnet.isNull()) {
        return;
    }
    if (!bacnet.isObject()) {
        throw SiteError(where + ".bacnet", "must be an object");
    }
    // The entry's current values are the fallbacks, so {"retries": 0} turns resends off and leaves
    // the timeout at 3000 ms.
    device.timeoutMs = readInt(bacnet, "timeoutMs", 1, device.timeoutMs, where + ".bacnet");
    device.retries = readInt(bacnet, "retries", 0, device.retries, where + ".bacnet");
}

void readAoSettings(const Json::Value& json, SiteEntry& device, const std::string& where)
{
    const Json::Value& templates = json["aoSettings"];
    if (templates.isNull()) {
        return;
    }
    if (!templates.isObject()) {
        throw SiteError(where + ".aoSettings", "must be an object of templates by id");
    }
    // Each template is converted only to find errors early, and the result is discarded; the JSON
    // itself is handed on once all of them pass.
    for (const std::string& id : templates.getMemberNames()) {
        ZELVDevice::BAOSetting setting;
        std::string error;
        if (!host::readBaoSetting(templates[id], setting, error)) {
            throw SiteError(where + ".aoSettings." + id, error);
        }
    }
    device.hostSettings["aoSettings"] = templates;
}

void readCache(const Json::Value& json, SiteEntry& device, const std::string& where)
{
    const Json::Value& cache = json["cache"];
    if (cache.isNull()) {
        return;
    }
    // The type is tested first because asString throws on an array or object. fromHex puts the
    // decoded bytes straight into the entry.
    if (!cache.isString() || !host::fromHex(cache.asString(), device.cache)) {
        throw SiteError(where + ".cache", "must be the record's bytes as hex digits");
    }
    // Set only after decoding succeeded, so that a reader can tell a given record from an absent
    // one without looking at its length.
    device.hasCache = true;
}

SiteEntry readDevice(const Json::Value& json, const std::string& where)
{
    if (!json.isObject()) {
        throw SiteError(where, "must be an object");
    }
    SiteEntry device;
    const Json::Value& dataId = json["dataId"];
    // The one required member: a missing id reads as null and fails here, as do -1 and 4294967296,
    // one past the largest id.
    if (!dataId.isUInt()) {
        throw SiteError(where + ".dataId", "must be an unsigned 32-bit number");
    }
    device.dataId = dataId.asUInt();
    readPeer(json, device, where);
    readBacnet(json, device, where);
    readAoSettings(json, device, where);
    readCache(json, device, where);
    const Json::Value& config = json["config"];
    if (!config.isNull()) {
        if (!config.isObject()) {
            throw SiteError(where + ".config", "must be an object");
        }
        device.config = config;
    }
    return device;
}

}  // namespace

std::vector<SiteEntry> parseSite(const std::string& text, const std::string& origin)
{
    Json::CharReaderBuilder builder;
    // Without this jsoncpp would keep the last of two equal keys and silently lose the other.
    builder["rejectDupKeys"] = true;
    Json::Value root;
    std::string errors;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, &root, &errors)) {
        // jsoncpp spreads its report over several lines; the first is kept to hold the message to
        // one line. Without a newline, substr takes the whole text.
        std::string first = errors.substr(0, errors.find('\n'));
        throw SiteError(origin, "not valid JSON: " + first);
    }
    // The object test guards the lookup after it, which would throw jsoncpp's own error on an
    // array or number.
    if (!root.isObject() || !root["devices"].isArray()) {
        throw SiteError(origin + ": devices", "must be an array of devices");
    }
    std::vector<SiteEntry> devices;
    std::set<unsigned int> ids;
    const Json::Value& list = root["devices"];
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const std::string where = origin + ": devices[" + std::to_string(i) + "]";
        devices.push_back(readDevice(list[i], where));
        // insert reports false for an id already seen: if devices[0] and devices[3] both have 7,
        // the message names devices[3].
        if (!ids.insert(devices.back().dataId).second) {
            throw SiteError(where + ".dataId", "the data id " +
                                                   std::to_string(devices.back().dataId) +
                                                   " is used by an earlier device");
        }
    }
    return devices;
}

std::vector<SiteEntry> loadSiteFile(const std::string& path)
{
    // An empty file opens normally and is refused later by the parser as invalid JSON.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(path + ": cannot be read");
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        throw std::runtime_error(path + ": cannot be read");
    }
    return parseSite(text.str(), path);
}

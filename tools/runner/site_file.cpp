/*
 * Reads a site file whole, parses it as strict JSON and turns each entry of "devices" into a
 * SiteEntry. loadSiteFile bounds the size and hands the text to parseSite, which checks the root
 * and calls readDevice per entry; that passes the entry through one reader after another. The
 * first mistake throws, so a caller gets either the full list or one message. A Where goes down
 * with the calls and grows by a step at each level, so that a message names the exact place, such
 * as devices[2].bacnet.retries.
 */
#include "site_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <set>
#include <stdexcept>

#include <json/reader.h>
#include <json/writer.h>

#include "bacnet/file_descriptor.h"
#include "bacnet/peer.h"
#include "bacnet/route.h"
#include "closest_name.h"
#include "zozhost/ao_setting.h"
#include "zozhost/hex.h"
#include "zozhost/system_error.h"

namespace {

// Being a std::runtime_error, it reaches a caller through the same catch as a failed open or read.
class SiteError : public std::runtime_error {
public:
    SiteError(const std::string& where, const std::string& what)
        : std::runtime_error(where + ": " + what)
    {
    }
};

// `where.name`; a name that is not a plain word is quoted as JSON.
std::string memberPath(const std::string& where, const std::string& name)
{
    // The cast matters: isalnum is undefined for negative values, which bytes of UTF-8 text can
    // be. An empty name is not plain either, so it shows as "" instead of nothing after the dot.
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
    const std::string shown = plain ? name : Json::valueToQuotedString(name.c_str());
    return where.empty() ? shown : where + "." + shown;
}

// A place in the site file: the file's name for messages and the member path.
struct Where {
    // A reference, so the string must outlive each Where derived from it; parseSite's parameter
    // does.
    const std::string& origin;
    std::string path;

    // Gives a new place and leaves this one unchanged, so one Where serves for several members in
    // turn.
    Where operator/(const std::string& member) const { return {origin, memberPath(path, member)}; }
    Where operator[](Json::ArrayIndex index) const
    {
        return {origin, path + "[" + std::to_string(index) + "]"};
    }
    SiteError error(const std::string& what) const
    {
        // An empty path stands for the whole file: the message then begins with the file's name
        // alone.
        return SiteError(path.empty() ? origin : origin + ": " + path, what);
    }
};

// Every member of `json` must be one of `known`. An unknown one is named with
// the closest known name when one is near, with all of them otherwise.
void rejectUnknown(const Json::Value& json, std::initializer_list<const char*> known,
                   const Where& where)
{
    // getMemberNames needs an object or null, so callers check isObject first. The first unknown
    // name throws; later ones are not reported.
    for (const std::string& name : json.getMemberNames()) {
        if (std::find(known.begin(), known.end(), name) != known.end()) {
            continue;
        }
        const std::string closest = closestName(name, {known.begin(), known.end()});
        std::string hint;
        if (!closest.empty()) {
            hint = "did you mean \"" + closest + "\"?";
        } else {
            for (const char* candidate : known) {
                hint += (hint.empty() ? "known: " : ", ") + std::string(candidate);
            }
        }
        throw(where / name).error("unknown member (" + hint + ")");
    }
}

int readInt(const Json::Value& json, const char* name, int minimum, int maximum, int fallback,
            const Where& where)
{
    const Json::Value& member = json[name];
    // An absent member and an explicit null look the same here, and both give the fallback, which
    // is not held against the range.
    if (member.isNull()) {
        return fallback;
    }
    // isInt comes first because asInt throws jsoncpp's own exception for a text or a number beyond
    // int. Both bounds are themselves accepted.
    if (!member.isInt() || member.asInt() < minimum || member.asInt() > maximum) {
        throw(where / name)
            .error("must be a whole number from " + std::to_string(minimum) + " to " +
                   std::to_string(maximum));
    }
    return member.asInt();
}

// Must run before readRoute, which tests device.peer.
void readPeer(const Json::Value& json, SiteEntry& device, const Where& where)
{
    const Json::Value& peer = json["peer"];
    if (peer.isNull()) {
        return;
    }
    if (!peer.isString()) {
        throw(where / "peer").error("must be a text \"ADDRESS:PORT\"");
    }
    device.peer = peer.asString();
    // An empty text counts as no peer: the host settings get no "peer" member, and a route beside
    // it is refused.
    if (device.peer.empty()) {
        return;
    }
    // The parsed host and port are dropped: parsing only checks the text, which is then stored as
    // written.
    std::string host;
    std::uint16_t port = 0;
    std::string error;
    if (!bacnet::parseControllerPeer(device.peer, host, port, error)) {
        throw(where / "peer").error(error);
    }
    device.hostSettings["peer"] = device.peer;
}

// "dnet" and "dadr" of a device behind the peer, a BACnet router: both or
// neither, and only with a peer.
void readRoute(const Json::Value& json, SiteEntry& device, const Where& where)
{
    const Json::Value& network = json["dnet"];
    const Json::Value& address = json["dadr"];
    if (network.isNull() && address.isNull()) {
        return;
    }
    if (network.isNull()) {
        throw(where / "dnet").error("is missing: a \"dadr\" needs the network number beside it");
    }
    if (address.isNull()) {
        throw(where / "dadr").error("is missing: a \"dnet\" needs the device's address beside it");
    }
    bacnet::Route route;
    std::string error;
    // isUInt guards asUInt, which throws for a text or a negative number. The parser takes text,
    // so the number 12 is passed as "12"; its own error text gives way to the fixed message.
    if (!network.isUInt() ||
        !bacnet::parseRouteNetwork(std::to_string(network.asUInt()), route.network, error)) {
        throw(where / "dnet").error("must be a network number from 1 to 65534");
    }
    if (!address.isString() || !bacnet::parseRouteAddress(address.asString(), route, error)) {
        throw(where / "dadr")
            .error(
                "must be the device's address on its network: 1 to 6 octets as hex digits, as in "
                "\"0c\"");
    }
    // Comes after the format checks, so a malformed number or address is reported before the
    // absent router.
    if (device.peer.empty()) {
        throw(where / "dnet").error("needs a \"peer\": the address of the router");
    }
    device.transport.route = route;
}

void readBacnet(const Json::Value& json, SiteEntry& device, const Where& where)
{
    const Json::Value& bacnet = json["bacnet"];
    if (bacnet.isNull()) {
        return;
    }
    if (!bacnet.isObject()) {
        throw(where / "bacnet").error("must be an object");
    }
    rejectUnknown(bacnet, {"timeoutMs", "retries", "localPort"}, where / "bacnet");
    // The entry's current values are the fallbacks, so an absent member leaves the defaults of
    // SiteEntry standing.
    device.timeoutMs = readInt(bacnet, "timeoutMs", 1, SiteEntry::kMostTimeoutMs, device.timeoutMs,
                               where / "bacnet");
    device.retries =
        readInt(bacnet, "retries", 0, SiteEntry::kMostRetries, device.retries, where / "bacnet");
    // 0 results only from an absent localPort; written in the file it is refused, since the range
    // starts at 1. The upper bound keeps the cast to 16 bits lossless.
    device.transport.localPort =
        static_cast<std::uint16_t>(readInt(bacnet, "localPort", 1, 65535, 0, where / "bacnet"));
}

void readAoSettings(const Json::Value& json, SiteEntry& device, const Where& where)
{
    const Json::Value& templates = json["aoSettings"];
    if (templates.isNull()) {
        return;
    }
    if (!templates.isObject()) {
        throw(where / "aoSettings").error("must be an object of templates by id");
    }
    for (const std::string& id : templates.getMemberNames()) {
        // The parsed setting is discarded: reading it here only finds a bad template while its
        // path is known. The host settings receive the original JSON.
        ZELVDevice::BAOSetting setting;
        std::string error;
        if (!host::readBaoSetting(templates[id], setting, error)) {
            throw(where / "aoSettings" / id).error(error);
        }
    }
    device.hostSettings["aoSettings"] = templates;
}

void readCache(const Json::Value& json, SiteEntry& device, const Where& where)
{
    const Json::Value& cache = json["cache"];
    if (cache.isNull()) {
        return;
    }
    // fromHex fills device.cache directly. The number of bytes is not checked here, only that they
    // can be read as hex.
    if (!cache.isString() || !host::fromHex(cache.asString(), device.cache)) {
        throw(where / "cache").error("must be the record's bytes as hex digits");
    }
    device.hasCache = true;
}

SiteEntry readDevice(const Json::Value& json, const Where& where)
{
    if (!json.isObject()) {
        throw where.error("must be an object");
    }
    // Done before the members are read, so a misspelt "dataId" is reported as an unknown member
    // and not as a bad id.
    rejectUnknown(
        json, {"dataId", "peer", "dnet", "dadr", "bacnet", "config", "aoSettings", "cache"}, where);
    SiteEntry device;
    const Json::Value& dataId = json["dataId"];
    // An absent id is null and fails here too, so even device 0 must state its id.
    if (!dataId.isUInt()) {
        throw(where / "dataId").error("must be a whole number from 0 to 4294967295");
    }
    device.dataId = dataId.asUInt();
    readPeer(json, device, where);
    readRoute(json, device, where);
    readBacnet(json, device, where);
    readAoSettings(json, device, where);
    readCache(json, device, where);
    const Json::Value& config = json["config"];
    if (!config.isNull()) {
        if (!config.isObject()) {
            throw(where / "config").error("must be an object");
        }
        device.config = config;
    }
    return device;
}

// The byte offset of jsoncpp's 1-based line and column in `text`.
std::size_t offsetOf(const std::string& text, int line, int column)
{
    std::size_t at = 0;
    for (int i = 1; i < line && at < text.size(); ++i) {
        at = std::min(text.find('\n', at), text.size() - 1) + 1;
    }
    return std::min(at + static_cast<std::size_t>(std::max(column - 1, 0)), text.size());
}

// jsoncpp's errors ("* Line 1, Column 8\n  Missing '}' or object member
// name\n") as one line: "line 1, column 8: Missing '}' or object member name".
std::string parserReason(const std::string& errors, const std::string& text)
{
    std::string reason;
    std::string note;  // closes the entry
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        end = end == std::string::npos ? errors.size() : end;
        const std::string line = errors.substr(start, end - start);
        start = end + 1;
        int row = 0;
        int column = 0;
        if (std::sscanf(line.c_str(), "* Line %d, Column %d", &row, &column) == 2) {
            reason += note + (reason.empty() ? "" : "; ") + "line " + std::to_string(row) +
                      ", column " + std::to_string(column) + ":";
            const std::size_t at = offsetOf(text, row, column);
            // Looks back over white space for a comma before a closing bracket. In {"a": 1,} an
            // error at column 9 is offset 8, the brace, and offset 7 holds the comma. Offset 0 is
            // set apart because at - 1 would wrap around.
            const std::size_t before =
                at == 0 ? std::string::npos : text.find_last_not_of(" \t\r\n", at - 1);
            const bool closes = at < text.size() && (text[at] == '}' || text[at] == ']');
            // Held back until the next entry or the end, because the detail lines of this error
            // follow its position line.
            note = closes && before != std::string::npos && text[before] == ','
                       ? " (a trailing comma is not allowed)"
                       : "";
        } else if (std::sscanf(line.c_str(), "See Line %d, Column %d", &row, &column) == 2) {
            reason +=
                " (see line " + std::to_string(row) + ", column " + std::to_string(column) + ")";
        } else if (line.find_first_not_of(' ') != std::string::npos) {
            reason += " " + line.substr(line.find_first_not_of(' '));
        }
    }
    return reason + note;
}

}  // namespace

std::vector<SiteEntry> parseSite(const std::string& text, const std::string& origin)
{
    Json::CharReaderBuilder builder;
    // Otherwise the later of two equal keys would silently replace the earlier one.
    builder["rejectDupKeys"] = true;
    builder["allowTrailingCommas"] = false;
    // Makes text after the root value an error instead of leaving it unread.
    builder["failIfExtra"] = true;
    builder["allowSingleQuotes"] = false;
    builder["allowSpecialFloats"] = false;
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    builder["stackLimit"] = kSiteNestingLimit;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const Json::Exception&) {
        // jsoncpp throws only when the stack limit is exceeded.
        throw SiteError(origin, "arrays and objects nested more than " +
                                    std::to_string(kSiteNestingLimit) + " deep");
    }
    if (!parsed) {
        throw SiteError(origin, "not valid JSON: " + parserReason(errors, text));
    }
    const Where top{origin, ""};
    if (!root.isObject()) {
        throw top.error("must be an object {\"devices\": [...]}");
    }
    rejectUnknown(root, {"devices"}, top);
    // A missing "devices" reads as null, so it fails the array check below with the same message
    // as a wrong type.
    const Json::Value& list = root["devices"];
    if (!list.isArray()) {
        throw(top / "devices").error("must be an array of devices");
    }
    if (list.empty()) {
        throw(top / "devices").error("is empty; list at least one device");
    }
    std::vector<SiteEntry> devices;
    std::set<unsigned int> ids;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Where where = (top / "devices")[i];
        devices.push_back(readDevice(list[i], where));
        // insert gives false for an id already in the set; the message points to the later of the
        // two devices.
        if (!ids.insert(devices.back().dataId).second) {
            throw(where / "dataId")
                .error("the data id " + std::to_string(devices.back().dataId) +
                       " is used by an earlier device");
        }
    }
    return devices;
}

std::vector<SiteEntry> loadSiteFile(const std::string& path)
{
    const bacnet::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        throw std::runtime_error(host::systemError("cannot read " + path, errno));
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        // Reads to the end of the file without asking for its size first, which a FIFO could not
        // tell.
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw std::runtime_error(host::systemError("cannot read " + path, errno));
        }
        if (got == 0) {
            break;
        }
        // Checked before the append, so text never grows beyond kSiteFileLimit; a file of exactly
        // that size passes. The shift by 20 turns bytes into MiB.
        if (text.size() + static_cast<std::size_t>(got) > kSiteFileLimit) {
            throw SiteError(path, "larger than " + std::to_string(kSiteFileLimit >> 20) +
                                      " MiB, more than a site file may be");
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return parseSite(text, path);
}

/*
 * Reads a site file into checked device entries, or throws an error that lists the mistakes found.
 * loadSiteFile collects the bytes up to a limit, parseSite parses them strictly, and readDevice
 * passes each device object to one reader per group of members. These readers note a bad member
 * through a Where and go on, so one pass can report mistakes of several devices. Entries are
 * returned only when the shared list of problems stayed empty; a syntax error, too deep nesting or
 * a root that is no object ends the work at once.
 */
#include "site_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>

#include <json/reader.h>

#include "bacnet/file_descriptor.h"
#include "bacnet/peer.h"
#include "bacnet/route.h"
#include "member_check.h"
#include "zozhost/ao_setting.h"
#include "zozhost/hex.h"
#include "zozhost/system_error.h"

namespace {

std::string joined(const std::vector<std::string>& lines)
{
    // One problem per line with no newline at the end; SiteFileError uses this as its what().
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

// A place in the site file: the member path, and where its mistakes go.
struct Where {
    // Both references belong to the caller, so a Where must not outlive them. The places derived
    // by / and [] add to the same list.
    const std::string& origin;
    std::vector<std::string>& problems;
    std::string path;

    // Together with [] this builds paths: (top / "devices")[0] / "peer" is devices[0].peer.
    Where operator/(const std::string& member) const
    {
        return {origin, problems, memberPath(path, member)};
    }
    Where operator[](Json::ArrayIndex index) const
    {
        return {origin, problems, path + "[" + std::to_string(index) + "]"};
    }
    void problem(const std::string& what) const
    {
        // For the origin site.json this gives "site.json: devices[0].peer: WHAT", and "site.json:
        // WHAT" at the top, where the path is empty.
        problems.push_back((path.empty() ? origin : origin + ": " + path) + ": " + what);
    }
};

// Every member of `json` must be one of `known`.
void rejectUnknown(const Json::Value& json, const std::vector<std::string>& known,
                   const Where& where)
{
    // unknownMembers puts the path into its lines but not the origin, so they are gathered apart
    // and get it here.
    std::vector<std::string> found;
    unknownMembers(json, known, where.path, found);
    for (const std::string& line : found) {
        where.problems.push_back(where.origin + ": " + line);
    }
}

int readInt(const Json::Value& json, const char* name, int minimum, int maximum, int fallback,
            const Where& where)
{
    // On a const value, operator[] gives null for a missing member, so an absent member and a
    // written null both take the fallback.
    const Json::Value& member = json[name];
    if (member.isNull()) {
        return fallback;
    }
    // isInt comes first because asInt throws on a text or a number out of range. A real number
    // without a fraction, such as 5.0, passes as well.
    if (!member.isInt() || member.asInt() < minimum || member.asInt() > maximum) {
        (where / name)
            .problem("must be a whole number from " + std::to_string(minimum) + " to " +
                     std::to_string(maximum));
        return fallback;
    }
    return member.asInt();
}

void readPeer(const Json::Value& json, SiteEntry& device, const Where& where)
{
    const Json::Value& peer = json["peer"];
    if (peer.isNull()) {
        return;
    }
    if (!peer.isString()) {
        (where / "peer").problem("must be a text \"ADDRESS:PORT\"");
        return;
    }
    std::string host;
    std::uint16_t port = 0;
    std::string error;
    // An empty text skips the parser and is accepted as no peer. The parsed host and port are
    // dropped: parsing only checks the text, which is kept as written.
    if (!peer.asString().empty() &&
        !bacnet::parseControllerPeer(peer.asString(), host, port, error)) {
        (where / "peer").problem(error);
        return;
    }
    device.peer = peer.asString();
    if (!device.peer.empty()) {
        device.hostSettings["peer"] = device.peer;
    }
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
        (where / "dnet").problem("is missing: a \"dadr\" needs the network number beside it");
        return;
    }
    if (address.isNull()) {
        (where / "dadr").problem("is missing: a \"dnet\" needs the device's address beside it");
        return;
    }
    bacnet::Route route;
    std::string error;
    // From here a mistake does not end the function, so a bad network, a bad address and a missing
    // peer are reported together; the route is stored only when all three checks passed.
    bool good = true;
    // isUInt keeps asUInt from throwing, for instance on -1 or a text; the number then goes
    // through text because the parser takes text.
    if (!network.isUInt() ||
        !bacnet::parseRouteNetwork(std::to_string(network.asUInt()), route.network, error)) {
        (where / "dnet").problem("must be a network number from 1 to 65534");
        good = false;
    }
    if (!address.isString() || !bacnet::parseRouteAddress(address.asString(), route, error)) {
        (where / "dadr")
            .problem("must be the device's address on its network: 1 to 6 octets as hex "
                     "digits, as in \"0c\"");
        good = false;
    }
    // Looks at the JSON and not at device.peer, which is also empty when a peer was given but
    // refused; that mistake has been noted already.
    if (json["peer"].isNull() || (json["peer"].isString() && json["peer"].asString().empty())) {
        (where / "dnet").problem("needs a \"peer\": the address of the router");
        good = false;
    }
    if (good) {
        device.transport.route = route;
    }
}

void readBacnet(const Json::Value& json, SiteEntry& device, const Where& where)
{
    const Json::Value& bacnet = json["bacnet"];
    if (bacnet.isNull()) {
        return;
    }
    if (!bacnet.isObject()) {
        (where / "bacnet").problem("must be an object");
        return;
    }
    rejectUnknown(bacnet, {"timeoutMs", "retries", "localPort"}, where / "bacnet");
    // The entry's own value is the fallback here and for the retries, so an absent member changes
    // nothing.
    device.timeoutMs = readInt(bacnet, "timeoutMs", 1, SiteEntry::kMostTimeoutMs, device.timeoutMs,
                               where / "bacnet");
    device.retries =
        readInt(bacnet, "retries", 0, SiteEntry::kMostRetries, device.retries, where / "bacnet");
    // The fallback 0 lies outside the accepted range, so a stored 0 means that no port was
    // accepted. The range also makes the cast to 16 bits lossless.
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
        (where / "aoSettings").problem("must be an object of templates by id");
        return;
    }
    for (const std::string& id : templates.getMemberNames()) {
        // Read only to find mistakes and then dropped: the host settings receive the JSON itself.
        ZELVDevice::BAOSetting setting;
        std::string error;
        if (!zozhost::readBaoSetting(templates[id], setting, error)) {
            (where / "aoSettings" / id).problem(error);
        }
    }
    // Stored even after a mistake, which does no harm because parseSite then throws instead of
    // returning the entry.
    device.hostSettings["aoSettings"] = templates;
}

void readCache(const Json::Value& json, SiteEntry& device, const Where& where)
{
    const Json::Value& cache = json["cache"];
    if (cache.isNull()) {
        return;
    }
    if (!cache.isString() || !zozhost::fromHex(cache.asString(), device.cache)) {
        (where / "cache").problem("must be the record's bytes as hex digits");
        return;
    }
    // Set only after the hex was read whole; checkSite's devices restore a cache by this flag, not
    // by its size.
    device.hasCache = true;
}

void readConfig(const Json::Value& json, SiteEntry& device, const Where& where)
{
    const Json::Value& config = json["config"];
    if (config.isNull()) {
        return;
    }
    if (!config.isObject()) {
        (where / "config").problem("must be an object");
        return;
    }
    device.config = config;
}

SiteEntry readDevice(const Json::Value& json, const Where& where)
{
    SiteEntry device;
    // jsoncpp throws when a member is looked up in a text, number or array, so the readers below
    // need an object.
    if (!json.isObject()) {
        where.problem("must be an object");
        return device;
    }
    rejectUnknown(
        json, {"dataId", "peer", "dnet", "dadr", "bacnet", "config", "aoSettings", "cache"}, where);
    const Json::Value& dataId = json["dataId"];
    // The one member that is required: when it is missing, the lookup gives null, which is no
    // unsigned number.
    if (dataId.isUInt()) {
        device.dataId = dataId.asUInt();
    } else {
        (where / "dataId").problem("must be a whole number from 0 to 4294967295");
    }
    readPeer(json, device, where);
    readRoute(json, device, where);
    readBacnet(json, device, where);
    readAoSettings(json, device, where);
    readCache(json, device, where);
    readConfig(json, device, where);
    return device;
}

// The byte offset of jsoncpp's 1-based line and column in `text`.
std::size_t offsetOf(const std::string& text, int line, int column)
{
    std::size_t at = 0;
    for (int i = 1; i < line && at < text.size(); ++i) {
        at = std::min(text.find('\n', at), text.size() - 1) + 1;
    }
    // The result may equal text.size(), so a caller must compare it with the size before using it
    // as an index.
    return std::min(at + static_cast<std::size_t>(std::max(column - 1, 0)), text.size());
}

// A message of jsoncpp with the text it quotes ('TOKEN' is not a number,
// Duplicate key: 'NAME') cut as every shown token is.
std::string shortened(const std::string& message)
{
    // From the first quote to the last, so a token that contains quotes is taken as one. In
    // "Missing '}' or object member name" the token has one byte, and the message stays as it is.
    const std::size_t first = message.find('\'');
    const std::size_t last = message.rfind('\'');
    if (first == std::string::npos || last - first - 1 <= kShownBytes) {
        return message;
    }
    const std::string token = message.substr(first + 1, last - first - 1);
    // A cut token ends with this same size text, so its length tells how much to take off. It is
    // put back behind the closing quote: a token of 100 bytes becomes 'HEAD...' (100 bytes).
    const std::string size = " (" + std::to_string(token.size()) + " bytes)";
    const std::string cut = shown(token);  // "HEAD... (N bytes)"
    return message.substr(0, first + 1) + cut.substr(0, cut.size() - size.size()) + "'" + size +
           message.substr(last + 1);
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
        // The last line may lack a newline; start then passes the end and the loop stops.
        end = end == std::string::npos ? errors.size() : end;
        const std::string line = errors.substr(start, end - start);
        start = end + 1;
        int row = 0;
        int column = 0;
        if (std::sscanf(line.c_str(), "* Line %d, Column %d", &row, &column) == 2) {
            // The previous entry's note is added only now, as it has to follow that entry's
            // message lines; the last entry's note is added on return.
            reason += note + (reason.empty() ? "" : "; ") + "line " + std::to_string(row) +
                      ", column " + std::to_string(column) + ":";
            const std::size_t at = offsetOf(text, row, column);
            // Finds the last character before the error that is not blank. For an error at column
            // 5 of "[1, ]", `at` is 4, the bracket, and `before` is 2, the comma. At offset 0
            // there is nothing before, and at - 1 would wrap and search the whole text.
            const std::size_t before =
                at == 0 ? std::string::npos : text.find_last_not_of(" \t\r\n", at - 1);
            const bool closes = at < text.size() && (text[at] == '}' || text[at] == ']');
            note = closes && before != std::string::npos && text[before] == ','
                       ? " (a trailing comma is not allowed)"
                       : "";
        } else if (std::sscanf(line.c_str(), "See Line %d, Column %d", &row, &column) == 2) {
            reason +=
                " (see line " + std::to_string(row) + ", column " + std::to_string(column) + ")";
        } else if (line.find_first_not_of(' ') != std::string::npos) {
            // Drops the indent of the message line; lines of spaces alone add nothing.
            reason += " " + shortened(line.substr(line.find_first_not_of(' ')));
        }
    }
    return reason + note;
}

}  // namespace

// The base class is built before problems_, so joined reads the list before it is moved away.
SiteFileError::SiteFileError(std::vector<std::string> problems)
    : std::runtime_error(joined(problems)), problems_(std::move(problems))
{
}

std::vector<SiteEntry> parseSite(const std::string& text, const std::string& origin)
{
    // By default jsoncpp lets a later duplicate key win and ignores text after the root; both are
    // errors here. Its setting for comments is left alone, so comments are accepted.
    Json::CharReaderBuilder builder;
    builder["rejectDupKeys"] = true;
    builder["allowTrailingCommas"] = false;
    builder["failIfExtra"] = true;
    builder["allowSingleQuotes"] = false;
    builder["allowSpecialFloats"] = false;
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    // jsoncpp parses nested values by recursion, so this also bounds the stack that a deeply
    // nested file can use.
    builder["stackLimit"] = kSiteNestingLimit;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const Json::Exception&) {
        // jsoncpp throws only when the stack limit is exceeded.
        throw SiteFileError({origin + ": arrays and objects nested more than " +
                             std::to_string(kSiteNestingLimit) + " deep"});
    }
    if (!parsed) {
        throw SiteFileError({origin + ": not valid JSON: " + parserReason(errors, text)});
    }
    std::vector<std::string> problems;
    const Where top{origin, problems, ""};
    // Tested before the first member lookup, which would throw a jsoncpp exception on an array or
    // a text.
    if (!root.isObject()) {
        throw SiteFileError({origin + ": must be an object {\"devices\": [...]}"});
    }
    rejectUnknown(root, {"devices"}, top);
    // root is not const, so a missing "devices" is added here as null and then reported as not
    // being an array.
    const Json::Value& list = root["devices"];
    std::vector<SiteEntry> devices;
    if (!list.isArray()) {
        (top / "devices").problem("must be an array of devices");
    } else if (list.empty()) {
        (top / "devices").problem("is empty; list at least one device");
    }
    std::set<unsigned int> ids;
    // The isArray test keeps size and indexing away from a value of another type, for which the
    // problem is already noted.
    for (Json::ArrayIndex i = 0; list.isArray() && i < list.size(); ++i) {
        const Where where = (top / "devices")[i];
        devices.push_back(readDevice(list[i], where));
        // An entry whose id was refused still holds the default id; comparing that would report
        // duplicates nobody wrote.
        const bool idRead = list[i].isObject() && list[i]["dataId"].isUInt();
        if (idRead && !ids.insert(devices.back().dataId).second) {
            (where / "dataId")
                .problem("the data id " + std::to_string(devices.back().dataId) +
                         " is used by an earlier device");
        }
    }
    if (!problems.empty()) {
        throw SiteFileError(std::move(problems));
    }
    return devices;
}

std::vector<SiteEntry> loadSiteFile(const std::string& path)
{
    // A blocking open: for a FIFO it waits until a writer comes.
    const bacnet::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        throw std::runtime_error(zozhost::systemError("cannot read " + path, errno));
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        // A signal interrupted the read before a byte came; nothing is lost by reading again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw std::runtime_error(zozhost::systemError("cannot read " + path, errno));
        }
        if (got == 0) {
            break;
        }
        // Tested before the append, so the text stays within the limit even for a source that
        // never ends; a file of exactly the limit passes. The shift by 20 turns bytes into MiB, as
        // 1048576 into 1.
        if (text.size() + static_cast<std::size_t>(got) > kSiteFileLimit) {
            throw SiteFileError({path + ": larger than " + std::to_string(kSiteFileLimit >> 20) +
                                 " MiB, more than a site file may be"});
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return parseSite(text, path);
}

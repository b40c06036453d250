/*
 * Checks the text of a peer address, a host or bracketed IPv6 address with an optional port, and
 * splits it into host and port without looking a name up. parsePeer chooses the bracketed or the
 * plain form by the first character; parseControllerPeer runs it and then applies the narrower
 * rules for a controller. Host and port are written only after the checks have passed, so on
 * failure they keep their old values and `error` gives the reason. controllerAddressRefusal judges
 * an address already in binary form.
 */
#include "bacnet/peer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <string>
#include <string_view>

namespace bacnet {
namespace {

// The longest name DNS allows in its text form, without a final dot.
constexpr std::size_t kMaxHostNameLength = 253;

bool isDigits(std::string_view text)
{
    // The characters are taken as unsigned because std::isdigit is undefined for negative values.
    for (unsigned char c : text) {
        if (!std::isdigit(c)) {
            return false;
        }
    }
    return !text.empty();
}

bool parsePort(std::string_view text, std::uint16_t& port, std::string& error)
{
    if (text.empty()) {
        error = "missing port after ':'";
        return false;
    }
    // With five digits at most, std::stoul cannot overflow or throw. Other text becomes 0 and
    // fails the range test: 99999 is converted and refused as too large, 000080 is refused for its
    // six digits.
    const unsigned long value =
        isDigits(text) && text.size() <= 5 ? std::stoul(std::string(text)) : 0;
    if (value < 1 || value > 65535) {
        error = "port must be a number from 1 to 65535";
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool isHostNameCharacter(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '_';
}

// Dot-separated non-empty labels of letters, digits, '-' and '_'; a name made
// of digits and dots only must be a valid dotted IPv4 address.
bool checkHostName(std::string_view host, std::string& error)
{
    if (host.empty()) {
        error = "missing host";
        return false;
    }
    if (host.size() > kMaxHostNameLength) {
        error = "host name longer than 253 characters";
        return false;
    }
    // Starting as true refuses a leading dot. After each dot it is true again, so "a..b" fails at
    // the second one, and a trailing dot leaves it true after the loop.
    bool labelEmpty = true;
    bool digitsAndDots = true;
    for (unsigned char c : host) {
        if (c == '.' ? labelEmpty : !isHostNameCharacter(c)) {
            error = "host must be a dotted IPv4 address or a host name";
            return false;
        }
        labelEmpty = c == '.';
        digitsAndDots = digitsAndDots && (c == '.' || std::isdigit(c));
    }
    if (labelEmpty) {
        error = "host must not end with '.'";
        return false;
    }
    in_addr address{};
    if (digitsAndDots && inet_pton(AF_INET, std::string(host).c_str(), &address) != 1) {
        error = "invalid IPv4 address";
        return false;
    }
    return true;
}

// Numeric IPv6 address, optionally with a zone ("fe80::1%eth0").
bool checkIpv6Address(std::string_view host, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    // Makes getaddrinfo convert the text without a name lookup. It is used here because inet_pton
    // does not accept a zone.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    if (host.empty() || getaddrinfo(std::string(host).c_str(), nullptr, &hints, &result) != 0) {
        error = "invalid IPv6 address between '[' and ']'";
        return false;
    }
    freeaddrinfo(result);
    return true;
}

bool parseBracketed(std::string_view text, std::string& host, std::uint16_t& port,
                    std::string& error)
{
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
        error = "missing ']' after IPv6 address";
        return false;
    }
    // parsePeer has seen the '[' at index 0. In "[::1]:47808" the ']' is at 4, so the address is
    // the 3 characters from index 1.
    const std::string_view address = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') {
        error = "expected ':PORT' after ']'";
        return false;
    }
    std::uint16_t number = kDefaultPort;
    // Nothing after the bracket means the default port, but a bare ':' is an error from parsePort.
    if (!checkIpv6Address(address, error) ||
        (!rest.empty() && !parsePort(rest.substr(1), number, error))) {
        return false;
    }
    host = std::string(address);
    port = number;
    return true;
}

// "HOST:PORT" and more after the port's digits: network information the
// BACnet tools write beside the address, which goes apart from it.
bool carriesRoute(std::string_view text, std::size_t colon)
{
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view rest = text.substr(colon + 1);
    const std::size_t digits = rest.find_first_not_of("0123456789");
    return digits != 0 && digits != std::string_view::npos &&
           std::string_view(":@/,").find(rest[digits]) != std::string_view::npos;
}

bool parsePlain(std::string_view text, std::string& host, std::uint16_t& port, std::string& error)
{
    const std::size_t colon = text.find(':');
    // The host check keeps unbracketed IPv6 out: "2001:0:1::1" looks like a route after its first
    // colon, but "2001" is no IPv4 address. The error it leaves behind is then replaced by the one
    // about brackets.
    if (carriesRoute(text, colon) && checkHostName(text.substr(0, colon), error)) {
        error = "the peer is the router's ADDRESS:PORT only; give the network and address of a "
                "device behind it apart (dnet, dadr)";
        return false;
    }
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
        error = "IPv6 address needs brackets, as in [::1]:47808";
        return false;
    }
    // Without a colon the position is npos, and substr takes the whole text.
    const std::string_view name = text.substr(0, colon);
    std::uint16_t number = kDefaultPort;
    if (!checkHostName(name, error) ||
        (colon != std::string_view::npos && !parsePort(text.substr(colon + 1), number, error))) {
        return false;
    }
    host = std::string(name);
    port = number;
    return true;
}

}  // namespace

bool parsePeer(std::string_view text, std::string& host, std::uint16_t& port, std::string& error)
{
    if (text.empty()) {
        error = "peer address is empty";
        return false;
    }
    if (text[0] == '[') {
        return parseBracketed(text, host, port, error);
    }
    return parsePlain(text, host, port, error);
}

bool parseControllerPeer(std::string_view text, std::string& host, std::uint16_t& port,
                         std::string& error)
{
    std::string name;
    std::uint16_t number = 0;
    if (!parsePeer(text, name, number, error)) {
        return false;
    }
    // parsePeer has refused empty text, so there is a first character. Coming after the parse,
    // this leaves a malformed bracketed address its more exact error.
    if (text[0] == '[') {
        error = "BACnet/IPv6 peers are not supported; give the controller's IPv4 address";
        return false;
    }
    in_addr literal{};
    // Only literals are judged here; a host name fails inet_pton and passes. s_addr is in network
    // byte order, hence htonl on the constants.
    if (inet_pton(AF_INET, name.c_str(), &literal) == 1 &&
        (literal.s_addr == htonl(INADDR_ANY) || literal.s_addr == htonl(INADDR_BROADCAST))) {
        error = controllerAddressRefusal(literal.s_addr, false);
        return false;
    }
    host = name;
    port = number;
    return true;
}

// Takes the address in network byte order, as sin_addr holds it, and returns an empty string if
// there is no objection. The caller must find out `localBroadcast`, since that depends on the
// interfaces of the machine.
std::string controllerAddressRefusal(std::uint32_t address, bool localBroadcast)
{
    const std::uint32_t host = ntohl(address);
    if (host == INADDR_ANY) {
        return "0.0.0.0 is no controller's address (it stands for every local address); give "
               "the controller's IPv4 address";
    }
    if (host == INADDR_BROADCAST) {
        return "255.255.255.255 is the broadcast address; give the controller's own address";
    }
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{};
    value.s_addr = address;
    inet_ntop(AF_INET, &value, text, sizeof text);
    // IN_MULTICAST wants host byte order, whereas inet_ntop above wants network order, so both
    // forms are kept.
    if (IN_MULTICAST(host)) {
        return std::string(text) + " is a multicast address; give the controller's own address";
    }
    if (localBroadcast) {
        return std::string(text) +
               " is a local network's broadcast address; give the controller's own address";
    }
    return "";
}

}  // namespace bacnet

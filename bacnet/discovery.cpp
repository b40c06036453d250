#include "bacnet/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "bacnet/constants.h"
#include "bacnet/exchange.h"
#include "bacnet/npdu.h"
#include "bacnet/peer.h"
#include "bacnet/peer_socket.h"
#include "bacnet/system_error.h"

namespace bacnet {
namespace {

// 255.255.255.255:47808, for a Who-Is to the local network.
const std::string kLocalBroadcast = "255.255.255.255:" + std::to_string(kDefaultPort);

// Address and routing count as well as the instance, so two devices that share an instance number
// are both listed, while one device that repeats its I-Am is listed once.
bool sameAnswer(const Discovered& a, const Discovered& b)
{
    return a.iAm.deviceInstance == b.iAm.deviceInstance && a.from == b.from &&
           a.iAm.sourceNetwork == b.iAm.sourceNetwork && a.iAm.sourceAddress == b.iAm.sourceAddress;
}

// Where the I-Am came from: for a Forwarded-NPDU the originating B/IP
// address it carries (the sender is the BBMD that forwarded it), else the
// sender.
std::string originOf(const Frame& frame, const sockaddr_storage& from)
{
    if (frame.origin == nullptr) {
        return addressText(from);
    }
    sockaddr_storage origin{};
    auto& in4 = reinterpret_cast<sockaddr_in&>(origin);
    in4.sin_family = AF_INET;
    std::memcpy(&in4.sin_addr, frame.origin, 4);
    std::memcpy(&in4.sin_port, frame.origin + 4, 2);
    return addressText(origin);
}

// The UDP port of a peer text; 0 when it does not parse (the exchange then
// says why).
std::uint16_t bacnetPortOf(const std::string& peer)
{
    std::string host;
    std::string error;
    std::uint16_t port = 0;
    return parsePeer(peer, host, port, error) ? port : 0;
}

}  // namespace

// The brackets keep an IPv6 address apart from the port. Families other than AF_INET6 are read as
// IPv4. sameAnswer compares these texts, so one address must give the same text each time.
std::string addressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        return std::string("[") + text + "]:" + std::to_string(ntohs(in6.sin6_port));
    }
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in4.sin_port));
}

std::vector<Discovered> discoverDevices(const std::string& target,
                                        std::optional<std::uint32_t> device, int timeoutMs,
                                        std::uint16_t network, std::uint16_t localPort,
                                        Listening* listening)
{
    if (timeoutMs < 1) {
        throw std::invalid_argument("discovery time-out must be at least 1 ms");
    }
    const bool broadcast = target.empty();
    const std::string peer = broadcast ? kLocalBroadcast : target;
    Listening listened;
    listened.port = localPort != 0 ? localPort : bacnetPortOf(peer);
    TransportOptions options;
    options.anySource = true;
    options.localPort = listened.port;
    // One Who-Is, and every I-Am within the time-out: no datagram ends the
    // wait, so the exchange times out with what it gathered.
    std::optional<Exchange> opened;
    try {
        opened.emplace(peer, timeoutMs, 0, options);
        listened.bound = listened.port != 0;
    } catch (const UnresolvedPeer&) {
        throw;
    } catch (const std::runtime_error& error) {
        // The BACnet port is another program's: from an ephemeral one, then.
        if (localPort != 0) {
            throw;
        }
        listened.whyNot = error.what();
        options.localPort = 0;
        opened.emplace(peer, timeoutMs, 0, options);
    }
    if (listening != nullptr) {
        *listening = listened;
    }
    Exchange& exchange = *opened;
    const std::vector<std::uint8_t> whoIs = encodeDiscoveryWhoIs(device, broadcast, network);
    std::vector<Discovered> found;
    const ReadOutcome outcome =
        exchange.request(whoIs.data(), whoIs.size(), [&](const std::uint8_t* data, std::size_t n) {
            Frame frame;
            Discovered answer;
            if (!unwrapApdu(data, n, frame) || !decodeIAm(frame, answer.iAm) ||
                (device && answer.iAm.deviceInstance != *device)) {
                return false;
            }
            answer.from = originOf(frame, exchange.transport().lastSource());
            if (std::none_of(found.begin(), found.end(),
                             [&](const Discovered& seen) { return sameAnswer(seen, answer); })) {
                found.push_back(std::move(answer));
            }
            return false;
        });
    if (outcome.kind == ReadOutcome::Kind::Send || outcome.kind == ReadOutcome::Kind::Receive) {
        throw std::runtime_error(
            systemError("cannot send the Who-Is to " + addressText(exchange.transport().peer()),
                        outcome.systemError));
    }
    return found;
}

}  // namespace bacnet

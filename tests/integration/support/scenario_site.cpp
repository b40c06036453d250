/*
 * Builds a loopback site with one device per scenario and writes it as a site file for the probe.
 * SetUp walks kScenarios in order, starting a simulator for each entry but the dead one, which
 * gets the address of a bound socket that is never read. The fixture owns the simulators and the
 * socket, so the addresses in the file stay in use for the whole test.
 */
#include "support/scenario_site.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include <json/value.h>
#include <json/writer.h>

#include "support/description.h"

namespace it {

SilentPeer::SilentPeer()
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0, so bind lets the kernel pick a free one, and getsockname reads it back
    // into `address`.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind a loopback UDP socket");
    }
    peer_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

SilentPeer::~SilentPeer()
{
    ::close(fd_);
}

const Scenario kScenarios[5] = {
    {1, "", "serves"},           {2, "overridden.json", "servesWithWarnings"},
    {3, "fault.json", "cannot"}, {4, "frozen.json", "servesWithWarnings"},
    {5, "dead", "unreachable"},
};

std::string probeSiteText(const std::vector<std::pair<unsigned, std::string>>& devices)
{
    Json::Value site(Json::objectValue);
    for (const auto& [dataId, peer] : devices) {
        Json::Value device(Json::objectValue);
        device["dataId"] = dataId;
        device["peer"] = peer;
        device["bacnet"]["timeoutMs"] = 500;
        device["bacnet"]["retries"] = 1;
        site["devices"].append(device);
    }
    return Json::writeString(Json::StreamWriterBuilder(), site);
}

void ScenarioSite::SetUp()
{
    std::vector<std::pair<unsigned, std::string>> devices;
    const std::filesystem::path examples = defaultDescriptionFile().parent_path() / "examples";
    for (const Scenario& scenario : kScenarios) {
        // Made a std::string so that the comparison below looks at the text and not at pointers.
        const std::string description = scenario.description;
        if (description == "dead") {
            devices.push_back({scenario.dataId, silent_.peer()});
            continue;
        }
        std::vector<std::string> args;
        if (!description.empty()) {
            args = {"--description", (examples / description).string()};
        }
        // The constructor returns once the simulator listens, so address() can be used straight
        // away.
        simulators_.push_back(std::make_unique<Simulator>(args));
        devices.push_back({scenario.dataId, simulators_.back()->address()});
    }
    // Written last, since the ports are known only after all simulators have started.
    dir_.write("site.json", probeSiteText(devices));
}

}  // namespace it

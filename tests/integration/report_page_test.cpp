// The --report page of the simulator's fault scenarios, opened from its file
// in headless Chromium 360 px wide: what the rendered page shows is what the
// probe's JSON says, the page asks for nothing but itself, and nothing is
// wider than the phone, nor than an A4 page when printed. The page's screenshot is kept in the
// build tree.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include "support/child_process.h"
#include "support/probe_run.h"
#include "support/scenario_site.h"

namespace it {
namespace {

using namespace std::chrono_literals;

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> strings(const Json::Value& array)
{
    std::vector<std::string> out;
    for (const Json::Value& item : array) {
        out.push_back(item.asString());
    }
    return out;
}

// The verdict line the probe prints for a device of the JSON.
std::string verdictOf(const Json::Value& device)
{
    const Json::ArrayIndex warnings = device["warnings"].size();
    if (device["verdict"]["exitCode"].asInt() != 0) {
        return "the controller cannot serve the driver (exit 1)";
    }
    return warnings == 0 ? "the controller can serve the driver (exit 0)"
                         : "the controller can serve the driver, with " + std::to_string(warnings) +
                               (warnings == 1 ? " warning" : " warnings") + " (exit 0)";
}

using ReportPage = ScenarioSite;

TEST_F(ReportPage, ShowsTheSurveyInABrowserOnAPhone)
{
    const std::filesystem::path page = dir().path() / "report.html";
    const ProbeRun probe =
        runProbe({"--site", site(), "--watch", "2", "--json", "--report", page.string()}, 40s);
    ASSERT_TRUE(probe.exitedWith(1)) << probe.text();
    const Json::Value survey = parseJson(probe.out);
    ASSERT_EQ(survey["devices"].size(), 5u) << probe.text();

    // Self-contained: nothing that names another resource.
    const std::string html = fileText(page);
    for (const char* outside : {"<script", "<link", "src=", "url(", "http:", "https:", "@import"}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }

    std::filesystem::create_directories(DUZORIZ_ARTIFACT_DIR);
    const std::filesystem::path shot =
        std::filesystem::path(DUZORIZ_ARTIFACT_DIR) / "fault-scenarios-report.png";
    std::filesystem::remove(shot);
    ChildProcess::Options options;
    options.argv = {"node", DUZORIZ_REPORT_PAGE_SCRIPT, page.string(), shot.string()};
    ChildProcess browser(options);
    const std::optional<ExitStatus> status = browser.wait(60s);
    ASSERT_TRUE(status && status->exited && status->code == 0)
        << browser.text(ChildProcess::Stream::Err);
    const Json::Value facts = parseJson(browser.lines(ChildProcess::Stream::Out));
    const Json::Value& shown = facts["page"];

    // The page itself, and no other request.
    EXPECT_EQ(strings(facts["requests"]), std::vector<std::string>{facts["url"].asString()});
    EXPECT_EQ(shown["viewportWidth"].asInt(), 360);
    EXPECT_LE(shown["scrollWidth"].asInt(), 360);
    EXPECT_EQ(shown["overflowing"].size(), 0u) << shown["overflowing"];
    // Printed on A4 (687 px between the margins), nothing is cut either.
    const Json::Value& printed = facts["printed"];
    EXPECT_GT(printed["viewportWidth"].asInt(), 600) << printed;
    EXPECT_LE(printed["scrollWidth"].asInt(), printed["viewportWidth"].asInt()) << printed;
    EXPECT_EQ(printed["overflowing"].size(), 0u) << printed;

    EXPECT_EQ(shown["summary"]["verdict"].asString(),
              "3 of 5 devices can serve the driver (2 with warnings), 1 cannot, 1 unreachable "
              "(exit 1)");
    const std::map<std::string, std::string> standings = {
        {"serves", "can serve the driver"},
        {"servesWithWarnings", "can serve the driver, with warnings"},
        {"cannot", "cannot serve the driver"},
        {"unreachable", "unreachable"}};
    ASSERT_EQ(shown["summary"]["rows"].size(), 5u) << shown["summary"];
    ASSERT_EQ(shown["controllers"].size(), 5u);
    for (Json::ArrayIndex i = 0; i < 5; ++i) {
        const Json::Value& device = survey["devices"][i];
        const Json::Value& row = shown["summary"]["rows"][i];
        EXPECT_EQ(row[0].asString(), std::to_string(kScenarios[i].dataId));
        EXPECT_EQ(row[2].asString(), standings.at(kScenarios[i].standing)) << row;

        const Json::Value& controller = shown["controllers"][i];
        EXPECT_EQ(controller["verdict"].asString(), verdictOf(device)) << controller;
        EXPECT_EQ(strings(controller["problems"]), strings(device["problems"])) << controller;
        EXPECT_EQ(strings(controller["warnings"]), strings(device["warnings"])) << controller;
        EXPECT_EQ(strings(controller["notes"]), strings(device["notes"])) << controller;
        const Json::Value& inputs = device["inputs"];
        ASSERT_EQ(controller["inputs"].size(), inputs.size()) << controller;
        if (inputs.empty()) {
            EXPECT_EQ(controller["plots"].size(), 0u) << controller;
            continue;
        }
        // A plot per input with a point per sample, and the response times
        // of them all.
        ASSERT_EQ(controller["plots"].size(), inputs.size() + 1) << controller;
        Json::ArrayIndex samples = 0;
        for (Json::ArrayIndex k = 0; k < inputs.size(); ++k) {
            const Json::Value& plot = controller["plots"][k];
            EXPECT_EQ(plot["points"].asUInt(), inputs[k]["samples"].size()) << plot;
            EXPECT_EQ(plot["label"].asString(),
                      "analog-input " + inputs[k]["instance"].asString() + ": present-value");
            EXPECT_TRUE(plot["shown"].asBool());
            samples += inputs[k]["samples"].size();
        }
        EXPECT_EQ(controller["plots"][inputs.size()]["points"].asUInt(), samples);
        EXPECT_EQ(controller["inputs"][0][0].asString(), inputs[0]["instance"].asString());
    }

    const std::string png = fileText(shot);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
}  // namespace it

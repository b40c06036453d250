// The HTML page's text, escaped, and what it carries of its making; the
// page as a browser renders it is tested in tests/integration.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "probe_html.h"
#include "probe_verdict.h"

namespace probe::test {
namespace {

const PageOrigin kOrigin{"2027-01-04 09:30:12 +0100", "duzoriz-probe --site 'my site.json'",
                         "1.0.0"};

std::size_t countOf(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

TEST(EscapeHtml, LeavesNoMarkupOfTheDevice)
{
    EXPECT_EQ(escapeHtml("<b>\"A&B\"</b> 'x'"),
              "&lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt; &#39;x&#39;");
    EXPECT_EQ(escapeHtml("Raumtemperatur \xC2\xB0"
                         "C"),
              "Raumtemperatur \xC2\xB0"
              "C");
}

TEST(SurveyHtml, SaysWhenHowAndByWhatItWasMade)
{
    Survey survey;
    survey.site = "my site.json";
    SurveyedDevice device;
    device.dataId = 42;
    device.report.peer = "192.0.2.10:47808";
    device.report.stopped = "no answer from 192.0.2.10:47808: <time-out>";
    device.verdict.problems = {device.report.stopped};
    survey.devices = {device};
    const std::string page = renderSurveyHtml(survey, kOrigin);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<title>Site survey: my site.json</title>"), std::string::npos);
    EXPECT_NE(page.find("Made 2027-01-04 09:30:12 +0100 by duzoriz-probe 1.0.0: "
                        "<code>duzoriz-probe --site &#39;my site.json&#39;</code>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<li>no answer from 192.0.2.10:47808: &lt;time-out&gt;</li>"),
              std::string::npos);
    EXPECT_EQ(page.find("<time-out>"), std::string::npos);
    // No watch: no plot; no inputs: no table of them.
    EXPECT_EQ(countOf(page, "<svg"), 0u);
    EXPECT_EQ(countOf(page, "table class=\"inputs\""), 0u);
    EXPECT_EQ(countOf(page, "<section class=\"controller\""), 1u);
}

TEST(DiscoveryHtml, ListsTheDevicesThatAnswered)
{
    Discovery discovery;
    discovery.target = "192.0.2.255:47808";
    discovery.timeoutMs = 3000;
    discovery.devices.push_back({bacnet::IAm{1001, 1476, 3, 999, 5, {0x0c}}, "192.0.2.7:47808"});
    const std::string page = renderDiscoveryHtml(discovery, kOrigin);
    EXPECT_NE(page.find("<title>Discovery: Who-Is to 192.0.2.255:47808</title>"),
              std::string::npos);
    EXPECT_NE(page.find("1 device answered within 3000 ms (exit 0)"), std::string::npos) << page;
    EXPECT_NE(page.find("<td>1001</td><td>192.0.2.7:47808</td><td>5</td><td>0c</td>"),
              std::string::npos)
        << page;
}

Reading realReading(float value, double ms)
{
    Reading reading;
    reading.status = Reading::Status::Values;
    bacnet::AppValue real;
    real.tag = bacnet::AppTag::Real;
    real.real = value;
    reading.values = {real};
    reading.responseMs = ms;
    return reading;
}

// A plot per input with a mark per sample, and one of the response times;
// a NaN, a failed read and a read without reply are marks without a value,
// never a coordinate that is no number.
TEST(SurveyHtml, PlotsEverySampleOfTheWatch)
{
    SurveyedDevice device;
    device.report.peer = "192.0.2.10:47808";
    device.report.watchSeconds = 2;
    device.report.everySeconds = 1;
    InputReport input;
    input.instance = 22220;
    input.presentValue = realReading(21.5f, 0.4);
    input.watched = {{1.0, realReading(std::nanf(""), 0.5)}, {2.0, Reading{}}};
    device.report.inputs = {input};
    device.verdict = judge(device.report);
    Survey survey;
    survey.devices = {device};
    const std::string page = renderSurveyHtml(survey, kOrigin);
    EXPECT_EQ(countOf(page, "<svg class=\"plot\""), 2u);
    // Three samples in the value plot and three in the response times.
    EXPECT_EQ(countOf(page, "<circle class=\"sample"), 6u);
    EXPECT_EQ(countOf(page, "<circle class=\"sample missing\""), 3u);
    const std::string plots =
        page.substr(page.find("<svg"), page.rfind("</svg>") - page.find("<svg"));
    EXPECT_EQ(plots.find("nan"), std::string::npos) << plots;
    EXPECT_EQ(plots.find("inf"), std::string::npos) << plots;
    EXPECT_NE(page.find("<title>Controller survey: 192.0.2.10:47808</title>"), std::string::npos);
}

}  // namespace
}  // namespace probe::test

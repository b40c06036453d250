/*
 * Builds complete HTML pages as strings, for a survey or a discovery, with the style and the SVG
 * plots inside the page. The writers append to one stream in page order: writeHead opens the body,
 * the summary and the sections follow, and the render functions close it. Wording and table cells
 * come from the helpers the other outputs use, and text from controllers or the command line goes
 * through escapeHtml as it is written. The standing of a controller picks the style class that
 * colours its verdict and its summary row.
 */
#include "probe_html.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "probe_table.h"
#include "probe_verdict.h"

namespace probe {
namespace {

// Phone first: one column, the input tables as cards below 40em; A4 when
// printed, a controller per page where it fits.
constexpr const char* kStyle = R"(
*{box-sizing:border-box}
body{font:15px/1.4 system-ui,sans-serif;color:#1b1b1b;margin:0 auto;padding:12px;max-width:70em}
h1{font-size:1.4em;margin:.2em 0}h2{font-size:1.2em;margin:1.4em 0 .3em}h3{font-size:1em;margin:1em 0 .3em}
p,li,td,th,dd{overflow-wrap:anywhere}
.origin{color:#555;font-size:.85em}
.verdict{font-weight:600;padding:.4em .6em;border-left:6px solid}
.serves{border-color:#2e7d32;background:#edf7ee}.servesWithWarnings{border-color:#b26a00;background:#fff5e0}
.cannot{border-color:#c62828;background:#fdecea}.unreachable{border-color:#616161;background:#eeeeee}
table{border-collapse:collapse;width:100%;font-size:.9em}
th,td{text-align:left;padding:.25em .5em;border-bottom:1px solid #ddd;vertical-align:top}
th{overflow-wrap:normal}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.1em 1em;margin:.5em 0}dt{color:#555}dd{margin:0}
ul{padding-left:1.2em;margin:.2em 0}
.plots{display:grid;grid-template-columns:repeat(auto-fill,minmax(15em,1fr));gap:.6em}
figure{margin:0}figcaption{font-size:.85em;color:#333}
svg.plot{width:100%;height:auto;display:block;border:1px solid #ddd}
svg .line{fill:none;stroke:#1565c0;stroke-width:1.5}svg .sample{fill:#1565c0}
svg .sample.missing{fill:#fff;stroke:#c62828;stroke-width:1.5}
svg text{font-size:10px;fill:#555}
.response-times .line{stroke-width:1;stroke-opacity:.45}
@media (max-width:40em){
table.inputs thead{display:none}
table.inputs,table.inputs tbody,table.inputs tr,table.inputs td{display:block;width:100%}
table.inputs tr{border:1px solid #ccc;margin:0 0 .5em;padding:.2em;display:grid;grid-template-columns:1fr 1fr}
table.inputs td{border:0;padding:.15em .4em}
table.inputs td::before{content:attr(data-label);display:block;color:#555;font-size:.8em}
}
@page{size:A4;margin:14mm}
@media print{body{font-size:10pt;max-width:none;padding:0}section.controller{break-before:page}
.plots{grid-template-columns:repeat(3,1fr)}figure{break-inside:avoid}}
)";

// Plot area of each SVG, in its own units.
constexpr double kWidth = 320;
constexpr double kHeight = 120;
// The margins hold the labels, the range on the left and the time below. They leave 320 - 46 - 8 =
// 266 units across and 120 - 10 - 22 = 88 down for the samples.
constexpr double kLeft = 46;
constexpr double kRight = 8;
constexpr double kTop = 10;
constexpr double kBottom = 22;

std::string number(double value, int decimals)
{
    // The largest REAL, about 3.4e38, takes 39 digits, and with sign, point and two decimals 43
    // characters, so it fits. to_chars ignores the locale, so the decimal mark is the point that
    // SVG coordinates need.
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so its end pointer gives the length.
    return std::string(buffer, result.ptr);
}

// One sample of a plot: `y` empty when the read gave no value.
struct Point {
    // Seconds since the watch began, not yet plot units.
    double x;
    std::optional<double> y;
};

using Series = std::vector<Point>;

// The lowest and highest value of the series, apart by 1 at least when
// they are one value; 0 to 1 without any.
std::pair<double, double> rangeOf(const std::vector<Series>& series)
{
    std::optional<double> low;
    std::optional<double> high;
    for (const Series& points : series) {
        for (const Point& point : points) {
            // Reads without a value do not widen the range. Both ends are set by the same point,
            // so they are present or absent together.
            if (point.y) {
                low = std::min(low.value_or(*point.y), *point.y);
                high = std::max(high.value_or(*point.y), *point.y);
            }
        }
    }
    double bottom = low.value_or(0);
    double top = high.value_or(1);
    // With 21.5 in every sample the range becomes 21.0 to 22.0, which gives py a span to divide by
    // and puts the line at half height.
    if (top - bottom < 1e-9) {
        bottom -= 0.5;
        top += 0.5;
    }
    return {bottom, top};
}

// A plot of each series over 0..xMax seconds: a line through its values, a
// mark per sample (a hollow one at the bottom for a read without value),
// the range of the values on the left and of the time below.
std::string plotSvg(const std::vector<Series>& series, double xMax, const std::string& label)
{
    const auto [bottom, top] = rangeOf(series);
    // Keeps the division in px defined when the time axis has no length.
    const double spanX = std::max(xMax, 1e-9);
    // At 30 s of a 60 s axis this gives 46 + 0.5 * 266 = 179. Times outside the axis are drawn at
    // its edge.
    const auto px = [&](double x) {
        return kLeft + std::clamp(x / spanX, 0.0, 1.0) * (kWidth - kLeft - kRight);
    };
    // SVG counts y downwards, so higher values are subtracted from the base line: the lowest value
    // lands at 98, the highest at 10.
    const auto py = [&](double y) {
        return kHeight - kBottom - (y - bottom) / (top - bottom) * (kHeight - kTop - kBottom);
    };
    std::ostringstream svg;
    svg << "<svg class=\"plot\" viewBox=\"0 0 " << kWidth << " " << kHeight
        << "\" role=\"img\" aria-label=\"" << escapeHtml(label) << "\">";
    svg << "<text x=\"2\" y=\"" << number(kTop + 4, 1) << "\">" << number(top, 2) << "</text>"
        << "<text x=\"2\" y=\"" << number(kHeight - kBottom, 1) << "\">" << number(bottom, 2)
        << "</text>"
        << "<text x=\"" << kLeft << "\" y=\"" << kHeight - 6 << "\">0 s</text>"
        << "<text x=\"" << kWidth - kRight << "\" y=\"" << kHeight - 6 << "\" text-anchor=\"end\">"
        << number(xMax, 0) << " s</text>";
    for (const Series& points : series) {
        svg << "<polyline class=\"line\" points=\"";
        for (const Point& point : points) {
            // A read without a value is left out, so the line runs straight from the sample before
            // it to the one after. Only the hollow mark shows the gap.
            if (point.y) {
                svg << number(px(point.x), 1) << "," << number(py(*point.y), 1) << " ";
            }
        }
        svg << "\"/>";
    }
    // A pass of its own after all the lines, because SVG paints in document order and the marks of
    // one series would otherwise lie under the lines of the next.
    for (const Series& points : series) {
        for (const Point& point : points) {
            svg << "<circle class=\"sample" << (point.y ? "" : " missing") << "\" cx=\""
                << number(px(point.x), 1) << "\" cy=\""
                << number(point.y ? py(*point.y) : kHeight - kBottom, 1) << "\" r=\"2.5\"/>";
        }
    }
    svg << "</svg>";
    return svg.str();
}

// The first read at 0 s, then the watch's; with `value`, a sample's point.
Series pointsOf(const InputReport& input, std::optional<double> (*value)(const Reading&))
{
    Series points = {{0, value(input.presentValue)}};
    for (const Sample& sample : input.watched) {
        points.push_back({sample.seconds, value(sample.presentValue)});
    }
    return points;
}

// A REAL that can be drawn: a NaN or an infinity is drawn as no value.
std::optional<double> realValue(const Reading& reading)
{
    const std::optional<float> real = realOf(reading);
    // A NaN or an infinity would spoil the range for every other sample and end up as a word among
    // the coordinates.
    return real && std::isfinite(*real) ? std::optional<double>(*real) : std::nullopt;
}

// Present for any answer, an error included, so a sample can be hollow in the plot of values and
// filled in this one.
std::optional<double> responseTime(const Reading& reading)
{
    return reading.responseMs;
}

// The plots' time axis: the watch, or longer when its reads took longer.
double watchSpan(const Report& report)
{
    // The times of the last round are taken after the sleep and lie slightly past the end, or
    // further when a controller had to wait its turn. With a last sample at 63.5 s in a watch of
    // 60 s the axis runs to 63.5, and px does not push late samples onto the edge.
    double span = report.watchSeconds;
    for (const InputReport& input : report.inputs) {
        for (const Sample& sample : input.watched) {
            span = std::max(span, sample.seconds);
        }
    }
    return span;
}

// Each input has a plot with a range of its own, while the response times share one plot and one
// scale, so a slow input stands out. Needs at least one input to have something to draw.
void writePlots(std::ostream& out, const Report& report)
{
    const double span = watchSpan(report);
    out << "<h3>Watch: " << report.watchSeconds << " s, a read every " << report.everySeconds
        << " s</h3><div class=\"plots\">";
    std::vector<Series> times;
    for (const InputReport& input : report.inputs) {
        const std::string label =
            "analog-input " + std::to_string(input.instance) + ": present-value";
        out << "<figure><figcaption>" << escapeHtml(label) << "</figcaption>"
            << plotSvg({pointsOf(input, realValue)}, span, label) << "</figure>";
        times.push_back(pointsOf(input, responseTime));
    }
    const std::string label = "response time of every present-value read, ms (a line per input)";
    out << "<figure class=\"response-times\"><figcaption>" << label << "</figcaption>"
        << plotSvg(times, span, label) << "</figure></div>";
}

void writeLists(std::ostream& out, const Verdict& verdict)
{
    // The name of a list serves as heading and as class and is written unescaped, so it has to be
    // a plain word.
    for (const VerdictList& list : listsOf(verdict)) {
        if (list.lines->empty()) {
            continue;
        }
        out << "<h3>" << list.name << "</h3><ul class=\"" << list.name << "\">";
        for (const std::string& line : *list.lines) {
            // printable gets the raw line and escapeHtml its result, so whatever printable puts in
            // is escaped too.
            out << "<li>" << escapeHtml(printable(line)) << "</li>";
        }
        out << "</ul>";
    }
}

void writeInputs(std::ostream& out, const Report& report, const Verdict& verdict)
{
    const std::vector<std::string> headings = inputHeadings();
    out << "<h3>Analog inputs</h3><table class=\"inputs\"><thead><tr>";
    for (const std::string& heading : headings) {
        out << "<th>" << escapeHtml(heading) << "</th>";
    }
    out << "</tr></thead><tbody>";
    for (std::size_t i = 0; i < report.inputs.size(); ++i) {
        // The verdicts are matched to the inputs by position. With fewer verdicts than inputs,
        // at() throws instead of reading past the end.
        const InputVerdict& input = verdict.inputs.at(i);
        const std::vector<std::string> cells = inputCells(report.inputs[i], input);
        // A row that fails or warns has the colour of a device that does.
        out << (!input.marks.empty()      ? "<tr class=\"cannot\">"
                : !input.warnings.empty() ? "<tr class=\"servesWithWarnings\">"
                                          : "<tr>");
        // A row may not have more cells than there are headings. Each cell repeats its heading in
        // data-label because narrow screens hide the table head, and the style shows that
        // attribute above the cell.
        for (std::size_t k = 0; k < cells.size(); ++k) {
            out << "<td data-label=\"" << escapeHtml(headings[k]) << "\">" << escapeHtml(cells[k])
                << "</td>";
        }
        out << "</tr>";
    }
    out << "</tbody></table><p class=\"origin\">flags: A in-alarm, F fault, O overridden, S "
           "out-of-service; ? unreadable, - missing object or property; ms: the "
           "present-value's reply</p>";
}

// Used for the id of a section and for the link to it in the summary, so both must pass the same
// index. Index 0 gives "controller-1".
std::string controllerId(std::size_t index)
{
    return "controller-" + std::to_string(index + 1);
}

std::string controllerTitle(const SurveyedDevice& device)
{
    // With data id 3 the title starts with "Data id 3: "; without one it is the heading of the
    // device alone.
    return (device.dataId ? "Data id " + std::to_string(*device.dataId) + ": " : std::string()) +
           deviceHeading(device.report);
}

void writeController(std::ostream& out, const SurveyedDevice& device, std::size_t index)
{
    // Only picks the colour here; the words come from the verdict line. The key has to be one of
    // the class names in kStyle, or the verdict gets no colour.
    const Standing standing = standingOf(device);
    out << "<section class=\"controller\" id=\"" << controllerId(index) << "\"><h2>"
        << escapeHtml(controllerTitle(device)) << "</h2><p class=\"verdict "
        << standingKey(standing) << "\">" << escapeHtml(verdictLine(device.verdict)) << "</p><dl>";
    for (const auto& [label, text] : identityOf(device.report)) {
        out << "<dt>" << escapeHtml(label) << "</dt><dd>" << escapeHtml(text) << "</dd>";
    }
    out << "</dl>";
    writeLists(out, device.verdict);
    // A controller that stopped the probe before its first input has no rows, so both the table
    // and the plots are left out.
    if (!device.report.inputs.empty()) {
        writeInputs(out, device.report, device.verdict);
    }
    if (device.report.watchSeconds > 0 && !device.report.inputs.empty()) {
        writePlots(out, device.report);
    }
    out << "</section>";
}

// The box at the top has two colours, by the exit code of the whole survey, while each row below
// is coloured by the standing of its own controller.
void writeSummary(std::ostream& out, const Survey& survey)
{
    out << "<section id=\"summary\"><h2>Summary</h2><p class=\"verdict "
        << (surveyExitCode(survey) == 0 ? "serves" : "cannot") << "\">"
        << escapeHtml(summaryText(survey)) << " (exit " << surveyExitCode(survey) << ")</p>"
        << "<table class=\"controllers\"><thead><tr><th>data id</th><th>controller</th>"
           "<th>standing</th></tr></thead><tbody>";
    for (std::size_t i = 0; i < survey.devices.size(); ++i) {
        const SurveyedDevice& device = survey.devices[i];
        const Standing standing = standingOf(device);
        out << "<tr class=\"" << standingKey(standing) << "\"><td>"
            << (device.dataId ? std::to_string(*device.dataId) : "-") << "</td><td><a href=\"#"
            << controllerId(i) << "\">" << escapeHtml(deviceHeading(device.report))
            << "</a></td><td>" << escapeHtml(standingText(standing)) << "</td></tr>";
    }
    out << "</tbody></table></section>";
}

// Leaves the body open for the caller to fill and close. The style goes in as it is, because
// browsers do not decode entities inside a style element.
void writeHead(std::ostream& out, const std::string& title, const PageOrigin& origin)
{
    out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        << "<title>" << escapeHtml(title) << "</title><style>" << kStyle
        << "</style></head><body><header><h1>" << escapeHtml(title)
        << "</h1><p class=\"origin\">Made " << escapeHtml(origin.made) << " by duzoriz-probe "
        << escapeHtml(origin.version) << ": <code>" << escapeHtml(origin.command)
        << "</code></p></header>";
}

}  // namespace

std::string renderSurveyHtml(const Survey& survey, const PageOrigin& origin)
{
    std::ostringstream out;
    // Without a site name the page is titled by the peer of the first device, or by nothing after
    // the colon when the survey is empty.
    const std::string title =
        survey.site.empty()
            ? "Controller survey: " +
                  (survey.devices.empty() ? std::string() : survey.devices[0].report.peer)
            : "Site survey: " + survey.site;
    writeHead(out, title, origin);
    writeSummary(out, survey);
    // Same order and index as in the summary, so that its links lead to the right sections.
    for (std::size_t i = 0; i < survey.devices.size(); ++i) {
        writeController(out, survey.devices[i], i);
    }
    out << "</body></html>\n";
    return out.str();
}

std::string renderDiscoveryHtml(const Discovery& discovery, const PageOrigin& origin)
{
    std::ostringstream out;
    writeHead(out, "Discovery: Who-Is to " + targetText(discovery), origin);
    const std::size_t count = discovery.devices.size();
    // Borrows the survey's classes: grey when no device answered, green otherwise.
    out << "<section id=\"summary\"><h2>Summary</h2><p class=\"verdict "
        << (count == 0 ? "unreachable" : "serves") << "\">"
        << escapeHtml(discoverySummary(discovery)) << "</p>";
    // No empty table is written; the summary sentence already says that no device answered.
    if (count != 0) {
        out << "<table class=\"discovered\"><thead><tr>";
        for (const std::string& heading : discoveryHeadings()) {
            out << "<th>" << escapeHtml(heading) << "</th>";
        }
        out << "</tr></thead><tbody>";
        for (const bacnet::Discovered& device : discovery.devices) {
            out << "<tr>";
            for (const std::string& cell : discoveredCells(device)) {
                out << "<td>" << escapeHtml(cell) << "</td>";
            }
            out << "</tr>";
        }
        out << "</tbody></table>";
    }
    out << "</section></body></html>\n";
    return out.str();
}

// Covers both kinds of quotes, so the result fits in attribute values as well as in text. Apply it
// once, when writing: a second pass would escape the ampersands added by the first.
std::string escapeHtml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Going byte by byte is enough for UTF-8, since the bytes of longer characters lie outside
    // ASCII and match none of the cases.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}  // namespace probe

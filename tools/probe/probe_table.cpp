/*
 * Renders one probed controller, or a whole survey, as plain text. An input goes through rowOf,
 * which fills a Row of named cells from the report and its verdict, then through cellsOf, which
 * puts them in the order of the headings; writeRows measures all rows before it pads any.
 * renderTable sets these rows between the device's identity and the verdict's lists, and
 * renderSurveyTable strings such tables together and closes with one row per device.
 */
#include "probe_table.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "bacnet/names.h"

namespace probe {
namespace {

using bacnet::AppTag;

// Column contents of one input's row.
struct Row {
    std::string instance, name, units, flags, outOfService, eventState, reliability, value, ms,
        check;
};

// "0.4": tenths of a millisecond.
std::string millisText(double ms)
{
    char buffer[32];
    // Fixed notation with one decimal, rounded and independent of the locale: 12.36 gives "12.4".
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, ms, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

std::string enumeratedCell(const Reading& reading, std::string (*name)(std::uint32_t))
{
    const std::optional<std::uint32_t> value = enumeratedOf(reading);
    if (value) {
        return name(*value);
    }
    // "-" is kept for a property the device says it does not have; any other failure, a wrong type
    // included, is "?".
    return isUnknownProperty(reading) ? "-" : "?";
}

std::string flagsCell(const Reading& reading)
{
    const std::optional<StatusFlags> flags = flagsOf(reading);
    if (!flags) {
        return "?";
    }
    // Each flag has a fixed place, so columns can be compared down the table: the bits 0100 give
    // "-F--". A device without the property gets "?" here, unlike in enumeratedCell.
    std::string cell = "----";
    cell[0] = flags->inAlarm ? 'A' : '-';
    cell[1] = flags->fault ? 'F' : '-';
    cell[2] = flags->overridden ? 'O' : '-';
    cell[3] = flags->outOfService ? 'S' : '-';
    return cell;
}

std::string presentValueCell(const Reading& reading)
{
    // REAL is the expected type and stands alone, as in "21.5". A single value of another type has
    // its type added, as in "21 (Unsigned)", so that a number of the wrong type does not pass for
    // a good one.
    if (realOf(reading)) {
        return readableValue(reading.values[0]);
    }
    if (reading.status != Reading::Status::Values) {
        return "?";
    }
    // Must come before values[0] is read below, since a successful read may hold an empty list.
    if (reading.values.size() != 1) {
        return reading.values.empty() ? "(empty list)"
                                      : std::to_string(reading.values.size()) + " values";
    }
    return readableValue(reading.values[0]) + " (" + bacnet::appTagName(reading.values[0].tag) +
           ")";
}

// Builds the row from two sources: the cells from the readings, the check column from the verdict.
// `verdict` must be the one for this same input, as nothing here compares them.
Row rowOf(const InputReport& input, const InputVerdict& verdict)
{
    Row row;
    row.instance = std::to_string(input.instance);
    const bool missing =
        std::find(verdict.marks.begin(), verdict.marks.end(), Mark::Missing) != verdict.marks.end();
    if (missing) {
        row.name = row.units = row.flags = row.outOfService = row.value = "-";
        row.eventState = row.reliability = "-";
        // The time stays even for a missing input, because an error reply is a reply too and has
        // its response time.
        row.ms = input.presentValue.responseMs ? millisText(*input.presentValue.responseMs) : "-";
    } else {
        row.name = printable(textOf(input.objectName).value_or("?"));
        const std::optional<std::uint32_t> units = enumeratedOf(input.units);
        row.units = units ? unitsText(*units) : "?";
        row.flags = flagsCell(input.statusFlags);
        const std::optional<bool> outOfService = booleanOf(input.outOfService);
        row.outOfService = outOfService ? (*outOfService ? "yes" : "no") : "?";
        row.eventState = enumeratedCell(input.eventState, bacnet::eventStateName);
        row.reliability = enumeratedCell(input.reliability, bacnet::reliabilityName);
        row.value = presentValueCell(input.presentValue);
        row.ms = input.presentValue.responseMs ? millisText(*input.presentValue.responseMs) : "-";
    }
    for (Mark mark : verdict.marks) {
        std::string text = markText(mark);
        const std::optional<std::string> reliability = faultReliability(input);
        // Only the Fault mark carries the reliability in brackets, and only when faultReliability
        // gives one.
        if (mark == Mark::Fault && reliability) {
            text += " (" + *reliability + ")";
        }
        row.check += (row.check.empty() ? "" : ", ") + text;
    }
    // Warnings follow the marks in the same comma-separated cell, so "ok" below means that there
    // is neither.
    for (Mark mark : verdict.warnings) {
        row.check += (row.check.empty() ? "" : ", ") + markText(mark);
    }
    if (row.check.empty()) {
        row.check = "ok";
    }
    return row;
}

// Columns of a terminal: code points of UTF-8 text.
std::size_t displayWidth(const std::string& text)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "°C" is three bytes but
    // counts as 2, so padding by size() would shift the columns after it. A wide or combining
    // character still counts as one.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

using Cells = std::vector<std::string>;

Cells cellsOf(const Row& row)
{
    // The order must match inputHeadings, since only the position ties a cell to its heading.
    return {row.instance,   row.name,        row.units, row.flags, row.outOfService,
            row.eventState, row.reliability, row.value, row.ms,    row.check};
}

// Rows of cells in columns two spaces apart, each line indented by two.
void writeRows(std::ostream& out, const std::vector<Cells>& rows)
{
    // Needs at least one row, and no later row may have more cells than the first, which sizes
    // `widths`. Both callers put their headings first, which meets the first need.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const Cells& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(row[i]));
        }
    }
    for (const Cells& row : rows) {
        std::string line = "  ";
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                // The width is the column's maximum, so the subtraction cannot go below zero.
                // Under "instance", 8 wide, the cell "0" gets 8 - 1 + 2 = 9 spaces. The last
                // column gets none, so lines do not end in padding.
                line += std::string(widths[i] - displayWidth(row[i]) + 2, ' ');
            }
        }
        out << line << "\n";
    }
}

std::string readingText(const Reading& reading)
{
    if (const std::optional<std::string> text = textOf(reading)) {
        return printable(*text);
    }
    // Keeps the reason beside the mark, as in "? (unreadable: Error property/unknown-property)".
    return "? (" + problemOf(reading, AppTag::CharacterString) + ")";
}

}  // namespace

std::string printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        // Where char is signed, the bytes of UTF-8 text are negative and would pass for control
        // characters; as unsigned they are 0x80 or more and stay. A line break or an escape
        // becomes one "?", so the text keeps its length and its single line.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            c = '?';
        }
    }
    return out;
}

std::vector<std::string> inputHeadings()
{
    return {"instance",    "object-name", "units",         "flags", "out-of-service",
            "event-state", "reliability", "present-value", "ms",    "check"};
}

std::vector<std::string> inputCells(const InputReport& input, const InputVerdict& verdict)
{
    return cellsOf(rowOf(input, verdict));
}

std::string deviceHeading(const Report& report)
{
    // The wildcard is no real instance number, so it is shown as "?".
    return (report.deviceInstance == bacnet::kWildcardDevice
                ? std::string("device ?")
                : "device " + std::to_string(report.deviceInstance)) +
           (report.peer.empty() ? std::string(", no peer") : " at " + report.peer);
}

std::vector<std::pair<std::string, std::string>> identityOf(const Report& report)
{
    std::vector<std::pair<std::string, std::string>> lines;
    if (report.iAm) {
        const bacnet::IAm& iAm = *report.iAm;
        lines.push_back({"I-Am", "device " + std::to_string(iAm.deviceInstance) + ", vendor id " +
                                     std::to_string(iAm.vendorId) + ", max APDU " +
                                     std::to_string(iAm.maxApduLength) + ", " +
                                     bacnet::segmentationName(iAm.segmentation)});
    } else {
        lines.push_back({"I-Am", "none (" + report.iAmMissing + ")"});
    }
    const std::pair<const char*, const Reading*> names[] = {
        {"object-name", &report.deviceName},
        {"vendor-name", &report.vendorName},
        {"model-name", &report.modelName},
    };
    for (const auto& [label, reading] : names) {
        if (reading->status != Reading::Status::NotRead) {
            lines.push_back({label, readingText(*reading)});
        }
    }
    for (const DeviceProperty& property : standInsForIAm(report)) {
        if (property.reading->status != Reading::Status::NotRead) {
            const std::optional<std::string> text = propertyText(property);
            lines.push_back(
                {property.label,
                 text ? *text : "? (" + problemOf(*property.reading, property.tag) + ")"});
        }
    }
    return lines;
}

std::string renderTable(const Report& report, const Verdict& verdict)
{
    std::ostringstream out;
    out << deviceHeading(report) << "\n";
    for (const auto& [label, text] : identityOf(report)) {
        // Pads labels to 13 columns: "I-Am" gets 9 spaces, and "segmentation", the longest with 12
        // characters, gets 1. A label must not be longer than 13, because the count is unsigned.
        out << "  " << label << std::string(13 - label.size(), ' ') << text << "\n";
    }
    if (!report.inputs.empty()) {
        out << "\nanalog inputs\n";
        std::vector<Cells> rows = {inputHeadings()};
        for (std::size_t i = 0; i < report.inputs.size(); ++i) {
            // The verdict's inputs run parallel to the report's, by index; at() throws if the
            // verdict has fewer.
            rows.push_back(inputCells(report.inputs[i], verdict.inputs.at(i)));
        }
        writeRows(out, rows);
        out << "  flags: A in-alarm, F fault, O overridden, S out-of-service;"
               " ? unreadable, - missing object or property; ms: the present-value's reply\n";
    }
    for (const VerdictList& list : listsOf(verdict)) {
        // An empty list is left out together with its title.
        if (!list.lines->empty()) {
            out << "\n" << list.name << "\n";
            for (const std::string& line : *list.lines) {
                out << "  " << printable(line) << "\n";
            }
        }
    }
    out << "\nverdict: " << verdictLine(verdict) << "\n";
    return out.str();
}

std::string renderSurveyTable(const Survey& survey)
{
    std::ostringstream out;
    std::vector<Cells> rows = {{"data id", "peer", "standing"}};
    for (std::size_t i = 0; i < survey.devices.size(); ++i) {
        const SurveyedDevice& device = survey.devices[i];
        // A device without a data id is shown as 0.
        const std::string id = std::to_string(device.dataId.value_or(0));
        out << "== data id " << id << " (" << i + 1 << " of " << survey.devices.size() << ") ==\n"
            << renderTable(device.report, device.verdict) << "\n";
        // The summary rows are gathered while the full tables are written, and are printed after
        // the last of them, so a long survey ends with its overall result.
        rows.push_back({id, printable(device.report.peer.empty() ? "-" : device.report.peer),
                        standingText(standingOf(device))});
    }
    out << "site " << printable(survey.site) << "\n";
    writeRows(out, rows);
    out << "\nverdict: " << summaryText(survey) << " (exit " << surveyExitCode(survey) << ")\n";
    return out.str();
}

}  // namespace probe

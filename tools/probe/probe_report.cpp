#include "probe_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include <json/writer.h>

#include "bacnet/hex.h"
#include "bacnet/names.h"
#include "bacnet/read_property_reply.h"

namespace probe {
namespace {

using bacnet::AppTag;
using bacnet::AppValue;

const AppValue* singleValue(const Reading& reading, AppTag tag)
{
    if (reading.status != Reading::Status::Values || reading.values.size() != 1 ||
        reading.values[0].tag != tag) {
        return nullptr;
    }
    return &reading.values[0];
}

template <typename Number>
std::string shortest(Number value)
{
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

using bacnet::kErrorClassProperty;
using bacnet::kErrorCodeUnknownProperty;
using bacnet::kEventStateFault;
using bacnet::kEventStateNormal;
using bacnet::kReliabilityNoFaultDetected;

// The same REAL, bit for bit: a NaN that stays is unchanged too.
bool sameReal(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One problem of one input, as a sentence's end after its subject.
struct Finding {
    std::uint32_t instance;
    std::string text;
};

// "analog-input 22220, 22226: TEXT", or "all nine analog inputs: TEXT", in
// the order the texts first appear.
std::vector<std::string> groupByText(const std::vector<Finding>& findings)
{
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> groups;
    for (const Finding& finding : findings) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& entry) { return entry.first == finding.text; });
        if (group == groups.end()) {
            groups.push_back({finding.text, {}});
            group = groups.end() - 1;
        }
        group->second.push_back(finding.instance);
    }
    std::vector<std::string> lines;
    for (const auto& [text, instances] : groups) {
        std::string subject;
        if (instances.size() == kInputInstances.size()) {
            subject = "all nine analog inputs";
        } else {
            subject = "analog-input ";
            for (std::size_t i = 0; i < instances.size(); ++i) {
                subject += (i == 0 ? "" : ", ") + std::to_string(instances[i]);
            }
        }
        lines.push_back(subject + ": " + text);
    }
    return lines;
}

// Problems of the Device object's names: "object-name, vendor-name and
// model-name unreadable: REASON" when they share one.
std::vector<std::string> deviceNotes(const Report& report)
{
    const std::pair<const char*, const Reading*> names[] = {
        {"object-name", &report.deviceName},
        {"vendor-name", &report.vendorName},
        {"model-name", &report.modelName},
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& [name, reading] : names) {
        const std::string problem = reading->status == Reading::Status::NotRead
                                        ? std::string()
                                        : problemOf(*reading, AppTag::CharacterString);
        if (problem.empty()) {
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& entry) { return entry.first == problem; });
        if (group == groups.end()) {
            groups.push_back({problem, {}});
            group = groups.end() - 1;
        }
        group->second.push_back(name);
    }
    const std::string subject = report.deviceInstance == bacnet::kWildcardDevice
                                    ? "Device object"
                                    : "Device " + std::to_string(report.deviceInstance);
    std::vector<std::string> lines;
    for (const auto& [problem, properties] : groups) {
        std::string list;
        for (std::size_t i = 0; i < properties.size(); ++i) {
            list += (i == 0 ? "" : i + 1 == properties.size() ? " and " : ", ") + properties[i];
        }
        lines.push_back(subject + " " + list + " " + problem);
    }
    return lines;
}

// A status-flags reading that is one BitString of fewer than four bits.
std::string flagsProblem(const Reading& reading)
{
    const std::string problem = problemOf(reading, AppTag::BitString);
    if (!problem.empty()) {
        return problem;
    }
    const std::size_t bits = reading.values[0].bits.size();
    return bits < 4 ? "is a BitString of " + std::to_string(bits) + " bits, expected 4" : "";
}

// Findings of one input, in three lists.
struct Findings {
    std::vector<Finding> problems;
    std::vector<Finding> warnings;
    std::vector<Finding> notes;
};

// The reliability's name, when it is one Enumerated.
std::optional<std::string> reliabilityText(const InputReport& input)
{
    const std::optional<std::uint32_t> reliability = enumeratedOf(input.reliability);
    return reliability ? std::optional<std::string>(bacnet::reliabilityName(*reliability))
                       : std::nullopt;
}

bool isUnknownProperty(const Reading& reading)
{
    return reading.status == Reading::Status::Error && reading.errorClass == kErrorClassProperty &&
           reading.errorCode == kErrorCodeUnknownProperty;
}

// The fault flag, or a reliability other than no-fault-detected.
void judgeFault(const InputReport& input, const std::function<void(Mark, std::string)>& mark)
{
    const std::optional<StatusFlags> status = flagsOf(input.statusFlags);
    const std::optional<std::uint32_t> reliability = enumeratedOf(input.reliability);
    const bool flagged = status && status->fault;
    const bool unreliable = reliability && *reliability != kReliabilityNoFaultDetected;
    if (!flagged && !unreliable) {
        return;
    }
    std::string why = flagged ? "status-flags" : "";
    if (unreliable) {
        why += (why.empty() ? "" : "; ") + std::string("reliability ") +
               bacnet::reliabilityName(*reliability);
    }
    mark(Mark::Fault, "in fault (" + why + ")");
}

// Overridden and a non-normal event-state: the value serves the driver but
// may not be the sensor's or may be in alarm.
void judgeWarnings(const InputReport& input, int watchSeconds, const InputVerdict& verdict,
                   const std::function<void(Mark, std::string)>& warn)
{
    const std::optional<StatusFlags> status = flagsOf(input.statusFlags);
    if (status && status->overridden) {
        warn(Mark::Overridden, "overridden (status-flags): the present-value is not the sensor's");
    }
    const std::optional<std::uint32_t> eventState = enumeratedOf(input.eventState);
    const bool faultShown =
        std::find(verdict.marks.begin(), verdict.marks.end(), Mark::Fault) != verdict.marks.end();
    if (eventState && *eventState != kEventStateNormal &&
        !(*eventState == kEventStateFault && faultShown)) {
        warn(Mark::EventState, "event-state " + bacnet::eventStateName(*eventState));
    }
    if (watchSeconds <= 0 || input.presentValueAgain.status == Reading::Status::NotRead) {
        return;
    }
    const std::string after = " after " + std::to_string(watchSeconds) + " s";
    const std::optional<float> first = realOf(input.presentValue);
    const std::optional<float> again = realOf(input.presentValueAgain);
    if (!again) {
        warn(Mark::Unchanged, "present-value read again" + after + " " +
                                  problemOf(input.presentValueAgain, AppTag::Real));
    } else if (first && sameReal(*first, *again)) {
        warn(Mark::Unchanged, "present-value unchanged" + after);
    }
}

InputVerdict judgeInput(const InputReport& input, int watchSeconds, Findings& findings)
{
    InputVerdict verdict;
    std::vector<Finding>& notes = findings.notes;
    const auto mark = [&](Mark m, std::string text) {
        if (std::find(verdict.marks.begin(), verdict.marks.end(), m) == verdict.marks.end()) {
            verdict.marks.push_back(m);
        }
        findings.problems.push_back({input.instance, std::move(text)});
    };
    const auto warn = [&](Mark m, std::string text) {
        verdict.warnings.push_back(m);
        findings.warnings.push_back({input.instance, std::move(text)});
    };
    const Reading& value = input.presentValue;
    if (value.status == Reading::Status::Error && value.errorClass == bacnet::kErrorClassObject) {
        mark(Mark::Missing, "missing (" + value.reason + ")");
        return verdict;
    }
    if (value.status != Reading::Status::Values) {
        mark(Mark::Unreadable, "present-value " + problemOf(value, AppTag::Real));
    } else if (!realOf(value)) {
        mark(Mark::NotReal, "present-value " + problemOf(value, AppTag::Real));
    }
    // Properties skipped after a failed present-value add nothing to it.
    const auto attempted = [](const Reading& r) { return r.status != Reading::Status::NotRead; };
    const std::string flags = flagsProblem(input.statusFlags);
    if (!flags.empty() && attempted(input.statusFlags)) {
        mark(Mark::Unchecked, "status-flags " + flags);
    }
    const std::string outOfService = problemOf(input.outOfService, AppTag::Boolean);
    if (!outOfService.empty() && attempted(input.outOfService)) {
        mark(Mark::Unchecked, "out-of-service " + outOfService);
    }
    const std::optional<StatusFlags> status = flagsOf(input.statusFlags);
    if (booleanOf(input.outOfService).value_or(false) || (status && status->outOfService)) {
        mark(Mark::OutOfService, "out of service");
    }
    judgeFault(input, mark);
    judgeWarnings(input, watchSeconds, verdict, warn);
    const std::string eventState = problemOf(input.eventState, AppTag::Enumerated);
    if (!eventState.empty() && attempted(input.eventState)) {
        notes.push_back({input.instance, "event-state " + eventState});
    }
    const std::string reliability = problemOf(input.reliability, AppTag::Enumerated);
    if (!reliability.empty() && attempted(input.reliability) &&
        !isUnknownProperty(input.reliability)) {
        notes.push_back({input.instance, "reliability " + reliability});
    }
    const std::string name = problemOf(input.objectName, AppTag::CharacterString);
    if (!name.empty() && attempted(input.objectName)) {
        notes.push_back({input.instance, "object-name " + name});
    }
    const std::string units = problemOf(input.units, AppTag::Enumerated);
    if (!units.empty() && attempted(input.units)) {
        notes.push_back({input.instance, "units " + units});
    }
    return verdict;
}

// Column contents of one input's row.
struct Row {
    std::string instance, name, units, flags, outOfService, eventState, reliability, value, ms,
        check;
};

// "0.4": tenths of a millisecond.
std::string millisText(double ms)
{
    char buffer[32];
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
    return isUnknownProperty(reading) ? "-" : "?";
}

std::string flagsCell(const Reading& reading)
{
    const std::optional<StatusFlags> flags = flagsOf(reading);
    if (!flags) {
        return "?";
    }
    std::string cell = "----";
    cell[0] = flags->inAlarm ? 'A' : '-';
    cell[1] = flags->fault ? 'F' : '-';
    cell[2] = flags->overridden ? 'O' : '-';
    cell[3] = flags->outOfService ? 'S' : '-';
    return cell;
}

std::string presentValueCell(const Reading& reading)
{
    if (const std::optional<float> real = realOf(reading)) {
        return shortest(*real);
    }
    if (reading.status != Reading::Status::Values) {
        return "?";
    }
    if (reading.values.size() != 1) {
        return reading.values.empty() ? "(empty list)"
                                      : std::to_string(reading.values.size()) + " values";
    }
    return readableValue(reading.values[0]) + " (" + bacnet::appTagName(reading.values[0].tag) +
           ")";
}

// A device's text as one terminal-safe line: control characters become '?'.
std::string printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            c = '?';
        }
    }
    return out;
}

Row rowOf(const InputReport& input, const InputVerdict& verdict)
{
    Row row;
    row.instance = std::to_string(input.instance);
    const bool missing =
        std::find(verdict.marks.begin(), verdict.marks.end(), Mark::Missing) != verdict.marks.end();
    if (missing) {
        row.name = row.units = row.flags = row.outOfService = row.value = "-";
        row.eventState = row.reliability = "-";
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
        const std::optional<std::uint32_t> reliability = enumeratedOf(input.reliability);
        if (mark == Mark::Fault && reliability && *reliability != kReliabilityNoFaultDetected) {
            text += " (" + bacnet::reliabilityName(*reliability) + ")";
        }
        row.check += (row.check.empty() ? "" : ", ") + text;
    }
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
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void writeRows(std::ostream& out, const std::vector<Row>& rows)
{
    const std::size_t columns = 10;
    std::vector<std::size_t> widths(columns, 0);
    const auto cells = [](const Row& row) {
        return std::vector<const std::string*>{
            &row.instance,   &row.name,        &row.units, &row.flags, &row.outOfService,
            &row.eventState, &row.reliability, &row.value, &row.ms,    &row.check};
    };
    for (const Row& row : rows) {
        const auto texts = cells(row);
        for (std::size_t i = 0; i < columns; ++i) {
            widths[i] = std::max(widths[i], displayWidth(*texts[i]));
        }
    }
    for (const Row& row : rows) {
        const auto texts = cells(row);
        std::string line = "  ";
        for (std::size_t i = 0; i < columns; ++i) {
            line += *texts[i];
            if (i + 1 < columns) {
                line += std::string(widths[i] - displayWidth(*texts[i]) + 2, ' ');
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
    return "? (" + problemOf(reading, AppTag::CharacterString) + ")";
}

// What the Device object says in place of an I-Am, one line each, as
// "1476", "no-segmentation", "999" or "? (WHY)".
struct DeviceProperty {
    const char* label;
    const char* key;
    const Reading* reading;
    AppTag tag;
};

std::vector<DeviceProperty> standInsForIAm(const Report& report)
{
    return {{"max APDU     ", "maxApduLength", &report.maxApdu, AppTag::Unsigned},
            {"segmentation ", "segmentation", &report.segmentation, AppTag::Enumerated},
            {"vendor id    ", "vendorId", &report.vendorId, AppTag::Unsigned}};
}

std::optional<std::string> propertyText(const DeviceProperty& property)
{
    if (property.tag == AppTag::Enumerated) {
        const std::optional<std::uint32_t> value = enumeratedOf(*property.reading);
        return value ? std::optional<std::string>(bacnet::segmentationName(*value)) : std::nullopt;
    }
    const std::optional<std::uint32_t> value = unsignedOf(*property.reading);
    return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
}

Json::Value textJson(const Reading& reading)
{
    const std::optional<std::string> text = textOf(reading);
    return text ? Json::Value(*text) : Json::Value(Json::nullValue);
}

Json::Value valueJson(const AppValue& value)
{
    switch (value.tag) {
    case AppTag::Null:
        return Json::Value(Json::nullValue);
    case AppTag::Boolean:
        return value.boolean;
    case AppTag::Unsigned:
    case AppTag::Enumerated:
        return value.unsignedValue;
    case AppTag::Signed:
        return value.signedValue;
    case AppTag::Real:
        return static_cast<double>(value.real);
    case AppTag::Double:
        return value.doubleValue;
    default:
        return readableValue(value);
    }
}

void addError(Json::Value& errors, const char* key, const std::string& problem)
{
    if (!problem.empty()) {
        errors[key] = problem;
    }
}

Json::Value inputJson(const InputReport& input, const InputVerdict& verdict, int watchSeconds)
{
    Json::Value json(Json::objectValue);
    json["instance"] = input.instance;
    json["objectName"] = textJson(input.objectName);
    const std::optional<std::uint32_t> units = enumeratedOf(input.units);
    json["units"] = Json::Value(Json::nullValue);
    if (units) {
        json["units"]["number"] = *units;
        json["units"]["name"] = unitsText(*units);
    }
    const std::optional<StatusFlags> flags = flagsOf(input.statusFlags);
    json["statusFlags"] = Json::Value(Json::nullValue);
    if (flags) {
        json["statusFlags"]["inAlarm"] = flags->inAlarm;
        json["statusFlags"]["fault"] = flags->fault;
        json["statusFlags"]["overridden"] = flags->overridden;
        json["statusFlags"]["outOfService"] = flags->outOfService;
    }
    const std::optional<bool> outOfService = booleanOf(input.outOfService);
    json["outOfService"] = outOfService ? Json::Value(*outOfService) : Json::Value();
    json["presentValue"] = Json::Value(Json::nullValue);
    const Reading& value = input.presentValue;
    if (value.status == Reading::Status::Values && value.values.size() == 1) {
        json["presentValue"]["type"] = bacnet::appTagName(value.values[0].tag);
        json["presentValue"]["value"] = valueJson(value.values[0]);
    }
    const std::optional<std::uint32_t> eventState = enumeratedOf(input.eventState);
    json["eventState"] = eventState ? Json::Value(bacnet::eventStateName(*eventState))
                                    : Json::Value(Json::nullValue);
    const std::optional<std::string> reliability = reliabilityText(input);
    json["reliability"] = reliability ? Json::Value(*reliability) : Json::Value(Json::nullValue);
    json["responseMs"] = value.responseMs ? Json::Value(std::round(*value.responseMs * 10) / 10)
                                          : Json::Value(Json::nullValue);
    if (watchSeconds > 0) {
        const std::optional<float> first = realOf(value);
        const std::optional<float> again = realOf(input.presentValueAgain);
        json["changed"] =
            first && again ? Json::Value(!sameReal(*first, *again)) : Json::Value(Json::nullValue);
    }
    json["marks"] = Json::Value(Json::arrayValue);
    for (Mark mark : verdict.marks) {
        json["marks"].append(markKey(mark));
    }
    json["warnings"] = Json::Value(Json::arrayValue);
    for (Mark mark : verdict.warnings) {
        json["warnings"].append(markKey(mark));
    }
    if (!verdict.nearest.empty()) {
        json["nearestInstances"] = Json::Value(Json::arrayValue);
        for (std::uint32_t instance : verdict.nearest) {
            json["nearestInstances"].append(instance);
        }
    }
    Json::Value errors(Json::objectValue);
    addError(errors, "presentValue", problemOf(value, AppTag::Real));
    addError(errors, "objectName", problemOf(input.objectName, AppTag::CharacterString));
    addError(errors, "units", problemOf(input.units, AppTag::Enumerated));
    addError(errors, "statusFlags", flagsProblem(input.statusFlags));
    addError(errors, "outOfService", problemOf(input.outOfService, AppTag::Boolean));
    addError(errors, "eventState", problemOf(input.eventState, AppTag::Enumerated));
    addError(errors, "reliability", problemOf(input.reliability, AppTag::Enumerated));
    json["errors"] = errors;
    return json;
}

}  // namespace

std::optional<std::string> textOf(const Reading& reading)
{
    const AppValue* value = singleValue(reading, AppTag::CharacterString);
    return value ? std::optional<std::string>(value->text) : std::nullopt;
}

std::optional<std::uint32_t> unsignedOf(const Reading& reading)
{
    const AppValue* value = singleValue(reading, AppTag::Unsigned);
    return value ? std::optional<std::uint32_t>(value->unsignedValue) : std::nullopt;
}

std::optional<std::uint32_t> enumeratedOf(const Reading& reading)
{
    const AppValue* value = singleValue(reading, AppTag::Enumerated);
    return value ? std::optional<std::uint32_t>(value->unsignedValue) : std::nullopt;
}

std::optional<StatusFlags> flagsOf(const Reading& reading)
{
    const AppValue* value = singleValue(reading, AppTag::BitString);
    if (value == nullptr || value->bits.size() < 4) {
        return std::nullopt;
    }
    return StatusFlags{value->bits[0], value->bits[1], value->bits[2], value->bits[3]};
}

std::optional<bool> booleanOf(const Reading& reading)
{
    const AppValue* value = singleValue(reading, AppTag::Boolean);
    return value ? std::optional<bool>(value->boolean) : std::nullopt;
}

std::optional<float> realOf(const Reading& reading)
{
    const AppValue* value = singleValue(reading, AppTag::Real);
    return value ? std::optional<float>(value->real) : std::nullopt;
}

std::string problemOf(const Reading& reading, AppTag expected)
{
    if (reading.status != Reading::Status::Values) {
        return "unreadable: " + (reading.reason.empty() ? std::string("not read") : reading.reason);
    }
    const std::string type = bacnet::appTagName(expected);
    if (reading.values.empty()) {
        return "is an empty list, expected " + type;
    }
    if (reading.values.size() > 1) {
        return "is " + std::to_string(reading.values.size()) + " values, expected one " + type;
    }
    if (reading.values[0].tag != expected) {
        return "is " + bacnet::appTagName(reading.values[0].tag) + ", expected " + type;
    }
    return "";
}

std::string markText(Mark mark)
{
    switch (mark) {
    case Mark::Missing:
        return "MISSING";
    case Mark::Unreadable:
        return "UNREADABLE";
    case Mark::NotReal:
        return "NOT REAL";
    case Mark::OutOfService:
        return "OUT OF SERVICE";
    case Mark::Fault:
        return "FAULT";
    case Mark::Unchecked:
        return "UNCHECKED";
    case Mark::Overridden:
        return "OVERRIDDEN";
    case Mark::EventState:
        return "EVENT-STATE";
    case Mark::Unchanged:
        return "UNCHANGED";
    }
    return "?";
}

bool isWarning(Mark mark)
{
    return mark == Mark::Overridden || mark == Mark::EventState || mark == Mark::Unchanged;
}

std::vector<std::uint32_t> analogInputsOf(const Reading& objectList)
{
    std::vector<std::uint32_t> instances;
    if (objectList.status != Reading::Status::Values) {
        return instances;
    }
    for (const AppValue& value : objectList.values) {
        if (value.tag == AppTag::ObjectIdentifier &&
            value.object.type == bacnet::kAnalogInputType) {
            instances.push_back(value.object.instance);
        }
    }
    std::sort(instances.begin(), instances.end());
    instances.erase(std::unique(instances.begin(), instances.end()), instances.end());
    return instances;
}

std::vector<std::uint32_t> nearestTo(const std::vector<std::uint32_t>& instances,
                                     std::uint32_t instance)
{
    std::vector<std::uint32_t> nearest;
    const auto above = std::upper_bound(instances.begin(), instances.end(), instance);
    if (above != instances.begin() && *(above - 1) < instance) {
        nearest.push_back(*(above - 1));
    }
    if (above != instances.end()) {
        nearest.push_back(*above);
    }
    return nearest;
}

std::string markKey(Mark mark)
{
    switch (mark) {
    case Mark::Missing:
        return "missing";
    case Mark::Unreadable:
        return "unreadable";
    case Mark::NotReal:
        return "not-real";
    case Mark::OutOfService:
        return "out-of-service";
    case Mark::Fault:
        return "fault";
    case Mark::Unchecked:
        return "unchecked";
    case Mark::Overridden:
        return "overridden";
    case Mark::EventState:
        return "event-state";
    case Mark::Unchanged:
        return "unchanged";
    }
    return "?";
}

// An offset d such that every missing input's instance + d is an analog
// input of the object-list: the mapping off by d.
std::optional<long long> commonOffset(const Report& report, const Verdict& verdict,
                                      const std::vector<std::uint32_t>& instances)
{
    std::vector<std::uint32_t> missing;
    for (std::size_t i = 0; i < report.inputs.size(); ++i) {
        if (!verdict.inputs[i].nearest.empty()) {
            missing.push_back(report.inputs[i].instance);
        } else if (std::find(verdict.inputs[i].marks.begin(), verdict.inputs[i].marks.end(),
                             Mark::Missing) != verdict.inputs[i].marks.end()) {
            return std::nullopt;
        }
    }
    if (missing.size() < 2) {
        return std::nullopt;
    }
    const auto has = [&](long long instance) {
        return instance >= 0 && std::binary_search(instances.begin(), instances.end(),
                                                   static_cast<std::uint32_t>(instance));
    };
    for (std::uint32_t candidate : nearestTo(instances, missing.front())) {
        const long long offset =
            static_cast<long long>(candidate) - static_cast<long long>(missing.front());
        if (std::all_of(missing.begin(), missing.end(), [&](std::uint32_t instance) {
                return has(static_cast<long long>(instance) + offset);
            })) {
            return offset;
        }
    }
    return std::nullopt;
}

// Where the missing inputs' neighbours are, from the object-list.
void judgeMissing(const Report& report, Verdict& verdict)
{
    const std::vector<std::uint32_t> instances = analogInputsOf(report.objectList);
    bool anyMissing = false;
    for (std::size_t i = 0; i < report.inputs.size(); ++i) {
        InputVerdict& input = verdict.inputs[i];
        if (std::find(input.marks.begin(), input.marks.end(), Mark::Missing) == input.marks.end()) {
            continue;
        }
        anyMissing = true;
        input.nearest = nearestTo(instances, report.inputs[i].instance);
        std::string list;
        for (std::uint32_t instance : input.nearest) {
            list += (list.empty() ? "" : " and ") + std::to_string(instance);
        }
        if (!list.empty()) {
            verdict.notes.push_back(
                "analog-input " + std::to_string(report.inputs[i].instance) +
                " is missing; the object-list's nearest analog inputs: " + list);
        }
    }
    if (!anyMissing || report.objectList.status == Reading::Status::NotRead) {
        return;
    }
    if (const std::optional<long long> offset = commonOffset(report, verdict, instances)) {
        verdict.notes.push_back("each missing input has an analog input at its instance " +
                                std::string(*offset > 0 ? "+" : "") + std::to_string(*offset) +
                                ": the controller's points may be mapped off by " +
                                std::to_string(*offset > 0 ? *offset : -*offset));
    }
    const std::string problem = report.objectList.status == Reading::Status::Values
                                    ? std::string()
                                    : problemOf(report.objectList, AppTag::ObjectIdentifier);
    if (!problem.empty()) {
        verdict.notes.push_back("object-list " + problem +
                                ": the analog inputs the controller has are not known");
    } else if (instances.empty()) {
        verdict.notes.push_back("the object-list holds no analog input");
    }
}

Verdict judge(const Report& report)
{
    Verdict verdict;
    Findings findings;
    std::vector<Finding>& problems = findings.problems;
    std::vector<Finding>& notes = findings.notes;
    for (const InputReport& input : report.inputs) {
        verdict.inputs.push_back(judgeInput(input, report.watchSeconds, findings));
    }
    for (const std::string& line : groupByText(findings.warnings)) {
        verdict.warnings.push_back(line);
    }
    if (!report.stopped.empty()) {
        verdict.problems.push_back(report.stopped);
    } else if (report.inputs.size() != kInputInstances.size()) {
        verdict.problems.push_back("only " + std::to_string(report.inputs.size()) +
                                   " of the nine analog inputs were read");
    }
    for (const std::string& line : groupByText(problems)) {
        verdict.problems.push_back(line);
    }
    if (!report.iAm && report.stopped.empty()) {
        verdict.notes.push_back("no I-Am in answer to the Who-Is (" + report.iAmMissing +
                                "); a device that broadcasts its I-Am is not seen here");
    }
    if (report.stopped.empty()) {
        for (const std::string& line : deviceNotes(report)) {
            verdict.notes.push_back(line);
        }
    }
    for (const std::string& line : groupByText(notes)) {
        verdict.notes.push_back(line);
    }
    judgeMissing(report, verdict);
    verdict.exitCode = verdict.problems.empty() ? 0 : 1;
    return verdict;
}

std::string readableValue(const AppValue& value)
{
    switch (value.tag) {
    case AppTag::Null:
        return "NULL";
    case AppTag::Boolean:
        return value.boolean ? "TRUE" : "FALSE";
    case AppTag::Unsigned:
    case AppTag::Enumerated:
        return std::to_string(value.unsignedValue);
    case AppTag::Signed:
        return std::to_string(value.signedValue);
    case AppTag::Real:
        return shortest(value.real);
    case AppTag::Double:
        return shortest(value.doubleValue);
    case AppTag::CharacterString:
        return value.text;
    case AppTag::BitString: {
        std::string bits;
        for (bool bit : value.bits) {
            bits += bit ? '1' : '0';
        }
        return bits;
    }
    case AppTag::ObjectIdentifier:
        return bacnet::objectTypeName(value.object.type) + " " +
               std::to_string(value.object.instance);
    case AppTag::OctetString:
    case AppTag::Date:
    case AppTag::Time:
        return bacnet::toHex(value.octets.data(), value.octets.size());
    }
    return "?";
}

std::string unitsText(std::uint32_t units)
{
    const std::string name = bacnet::unitsName(units);
    return name.empty() ? std::to_string(units) : name;
}

std::string renderTable(const Report& report, const Verdict& verdict)
{
    std::ostringstream out;
    const std::string device = report.deviceInstance == bacnet::kWildcardDevice
                                   ? "device ?"
                                   : "device " + std::to_string(report.deviceInstance);
    out << device << " at " << report.peer << "\n";
    if (report.iAm) {
        const bacnet::IAm& iAm = *report.iAm;
        out << "  I-Am         device " << iAm.deviceInstance << ", vendor id " << iAm.vendorId
            << ", max APDU " << iAm.maxApduLength << ", "
            << bacnet::segmentationName(iAm.segmentation) << "\n";
    } else {
        out << "  I-Am         none (" << report.iAmMissing << ")\n";
    }
    const std::pair<const char*, const Reading*> names[] = {
        {"object-name  ", &report.deviceName},
        {"vendor-name  ", &report.vendorName},
        {"model-name   ", &report.modelName},
    };
    for (const auto& [label, reading] : names) {
        if (reading->status != Reading::Status::NotRead) {
            out << "  " << label << readingText(*reading) << "\n";
        }
    }
    for (const DeviceProperty& property : standInsForIAm(report)) {
        if (property.reading->status != Reading::Status::NotRead) {
            const std::optional<std::string> text = propertyText(property);
            out << "  " << property.label
                << (text ? *text : "? (" + problemOf(*property.reading, property.tag) + ")")
                << "\n";
        }
    }
    if (!report.inputs.empty()) {
        out << "\nanalog inputs\n";
        std::vector<Row> rows = {{"instance", "object-name", "units", "flags", "out-of-service",
                                  "event-state", "reliability", "present-value", "ms", "check"}};
        for (std::size_t i = 0; i < report.inputs.size(); ++i) {
            rows.push_back(rowOf(report.inputs[i], verdict.inputs.at(i)));
        }
        writeRows(out, rows);
        out << "  flags: A in-alarm, F fault, O overridden, S out-of-service;"
               " ? unreadable, - missing object or property; ms: the present-value's reply\n";
    }
    if (!verdict.problems.empty()) {
        out << "\nproblems\n";
        for (const std::string& line : verdict.problems) {
            out << "  " << printable(line) << "\n";
        }
    }
    if (!verdict.warnings.empty()) {
        out << "\nwarnings\n";
        for (const std::string& line : verdict.warnings) {
            out << "  " << printable(line) << "\n";
        }
    }
    if (!verdict.notes.empty()) {
        out << "\nnotes\n";
        for (const std::string& line : verdict.notes) {
            out << "  " << printable(line) << "\n";
        }
    }
    const std::size_t warnings = verdict.warnings.size();
    out << "\nverdict: "
        << (verdict.exitCode != 0 ? "the controller cannot serve the driver"
            : warnings == 0
                ? "the controller can serve the driver"
                : "the controller can serve the driver, with " + std::to_string(warnings) +
                      (warnings == 1 ? " warning" : " warnings"))
        << " (exit " << verdict.exitCode << ")\n";
    return out.str();
}

Json::Value renderJson(const Report& report, const Verdict& verdict)
{
    Json::Value json(Json::objectValue);
    json["peer"] = report.peer;
    json["iAm"] = Json::Value(Json::nullValue);
    if (report.iAm) {
        json["iAm"]["deviceInstance"] = report.iAm->deviceInstance;
        json["iAm"]["vendorId"] = report.iAm->vendorId;
        json["iAm"]["maxApduLength"] = report.iAm->maxApduLength;
        json["iAm"]["segmentation"] = bacnet::segmentationName(report.iAm->segmentation);
    } else {
        json["iAmMissing"] = report.iAmMissing;
    }
    Json::Value device(Json::objectValue);
    device["instance"] = report.deviceInstance == bacnet::kWildcardDevice
                             ? Json::Value(Json::nullValue)
                             : Json::Value(report.deviceInstance);
    device["objectName"] = textJson(report.deviceName);
    device["vendorName"] = textJson(report.vendorName);
    device["modelName"] = textJson(report.modelName);
    for (const DeviceProperty& property : standInsForIAm(report)) {
        if (property.reading->status != Reading::Status::NotRead) {
            const std::optional<std::string> text = propertyText(property);
            const std::optional<std::uint32_t> number =
                property.tag == AppTag::Unsigned ? unsignedOf(*property.reading) : std::nullopt;
            device[property.key] = number ? Json::Value(*number)
                                   : text ? Json::Value(*text)
                                          : Json::Value(Json::nullValue);
        }
    }
    Json::Value errors(Json::objectValue);
    addError(errors, "objectName", problemOf(report.deviceName, AppTag::CharacterString));
    addError(errors, "vendorName", problemOf(report.vendorName, AppTag::CharacterString));
    addError(errors, "modelName", problemOf(report.modelName, AppTag::CharacterString));
    device["errors"] = errors;
    json["device"] = device;
    json["inputs"] = Json::Value(Json::arrayValue);
    for (std::size_t i = 0; i < report.inputs.size(); ++i) {
        json["inputs"].append(
            inputJson(report.inputs[i], verdict.inputs.at(i), report.watchSeconds));
    }
    json["problems"] = Json::Value(Json::arrayValue);
    for (const std::string& line : verdict.problems) {
        json["problems"].append(line);
    }
    json["warnings"] = Json::Value(Json::arrayValue);
    for (const std::string& line : verdict.warnings) {
        json["warnings"].append(line);
    }
    if (report.watchSeconds > 0) {
        json["watchSeconds"] = report.watchSeconds;
    }
    json["notes"] = Json::Value(Json::arrayValue);
    for (const std::string& line : verdict.notes) {
        json["notes"].append(line);
    }
    json["verdict"]["exitCode"] = verdict.exitCode;
    json["verdict"]["canServeDriver"] = verdict.exitCode == 0;
    if (!report.stopped.empty()) {
        json["stopped"] = report.stopped;
    }
    return json;
}

std::string jsonText(const Json::Value& document)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    // Nine significant digits give back the same REAL.
    builder["precision"] = 9;
    return Json::writeString(builder, document) + "\n";
}

}  // namespace probe

/*
 * Builds the JSON form of the probe's results as jsoncpp values and turns such a value into text.
 * A survey is rendered by rendering each device's report with its verdict, then adding the data
 * id, the standing and a count per standing. A report consists of its own fields plus one object
 * per input, each paired by index with that input's verdict. A reading without a usable value
 * mostly becomes null, with the reason in an "errors" object beside it, so a consumer should look
 * there before taking null as an answer. No state is kept between calls.
 */
#include "probe_json.h"

#include <cmath>

#include <json/writer.h>

#include "bacnet/names.h"

namespace probe {
namespace {

using bacnet::AppTag;
using bacnet::AppValue;

// A reading without text gives null, not an empty string, so the key is present either way.
Json::Value textJson(const Reading& reading)
{
    const std::optional<std::string> text = textOf(reading);
    return text ? Json::Value(*text) : Json::Value(Json::nullValue);
}

// The JSON type follows the value's tag, so numbers and booleans are not quoted; tags not listed
// here become the text of readableValue.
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
        // Widening to double is exact, and digits are cut only when jsonText writes them: a REAL
        // set to 21.3 is held as 21.29999923... and written as 21.2999992.
        return static_cast<double>(value.real);
    case AppTag::Double:
        return value.doubleValue;
    default:
        return readableValue(value);
    }
}

// An empty `problem` means there is nothing to report and adds no key, so `errors` stays {} when
// all goes well.
void addError(Json::Value& errors, const char* key, const std::string& problem)
{
    if (!problem.empty()) {
        errors[key] = problem;
    }
}

// The value and response time of one present-value read, `seconds` in.
Json::Value sampleJson(double seconds, const Reading& reading)
{
    Json::Value json(Json::objectValue);
    // Rounded to whole milliseconds, 12.34567 becoming 12.346; the response time below keeps a
    // tenth of a millisecond.
    json["seconds"] = std::round(seconds * 1000) / 1000;
    const std::optional<float> value = realOf(reading);
    json["value"] = value ? Json::Value(static_cast<double>(*value)) : Json::Value();
    json["responseMs"] =
        reading.responseMs ? Json::Value(std::round(*reading.responseMs * 10) / 10) : Json::Value();
    // A failed sample stays in the list with a null value and its own reason, so gaps in the watch
    // remain visible at their time.
    if (!value) {
        json["error"] = problemOf(reading, AppTag::Real);
    }
    return json;
}

// The first present-value at 0 s, then those of the watch.
Json::Value samplesJson(const InputReport& input)
{
    Json::Value samples(Json::arrayValue);
    samples.append(sampleJson(0, input.presentValue));
    for (const Sample& sample : input.watched) {
        samples.append(sampleJson(sample.seconds, sample.presentValue));
    }
    return samples;
}

Json::Value inputJson(const InputReport& input, const InputVerdict& verdict, int watchSeconds)
{
    Json::Value json(Json::objectValue);
    json["instance"] = input.instance;
    json["objectName"] = textJson(input.objectName);
    const std::optional<std::uint32_t> units = enumeratedOf(input.units);
    // Null is the answer when the units were not read. Subscripting a null Json::Value turns it
    // into an object, which is how the block below replaces it; the same pattern serves
    // statusFlags, presentValue and iAm.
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
    // Only a reading of exactly one value is shown, but with whatever type it has: one that is not
    // REAL appears here with its type, while the check against REAL further down fills "errors".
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
    // Without a watch both keys are left out; with one, a null "changed" means that
    // changedOverWatch gave no answer.
    if (watchSeconds > 0) {
        json["samples"] = samplesJson(input);
        const std::optional<bool> changed = changedOverWatch(input);
        json["changed"] = changed ? Json::Value(*changed) : Json::Value(Json::nullValue);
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
        // Present only without an I-Am, so "iAm" is null exactly when this key exists.
        json["iAmMissing"] = report.iAmMissing;
    }
    Json::Value device(Json::objectValue);
    // The wildcard stands for no particular device, so it is given as null rather than as an
    // instance number.
    device["instance"] = report.deviceInstance == bacnet::kWildcardDevice
                             ? Json::Value(Json::nullValue)
                             : Json::Value(report.deviceInstance);
    device["objectName"] = textJson(report.deviceName);
    device["vendorName"] = textJson(report.vendorName);
    device["modelName"] = textJson(report.modelName);
    for (const DeviceProperty& property : standInsForIAm(report)) {
        // A property that was not asked for is left out, while one that was asked for without a
        // usable result is null.
        if (property.reading->status != Reading::Status::NotRead) {
            const std::optional<std::string> text = propertyText(property);
            // Only properties tagged Unsigned are tried as numbers; the others, and an Unsigned
            // one without a number, fall back to text and then to null.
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
        // The verdict must hold an entry for each input in the same order; at() throws
        // std::out_of_range if it has fewer.
        json["inputs"].append(
            inputJson(report.inputs[i], verdict.inputs.at(i), report.watchSeconds));
    }
    for (const VerdictList& list : listsOf(verdict)) {
        // Each list's name becomes a top-level key, so it must not equal one set above, and an
        // empty list is written as [].
        json[list.name] = Json::Value(Json::arrayValue);
        for (const std::string& line : *list.lines) {
            json[list.name].append(line);
        }
    }
    if (report.watchSeconds > 0) {
        json["watchSeconds"] = report.watchSeconds;
        json["everySeconds"] = report.everySeconds;
    }
    json["verdict"]["exitCode"] = verdict.exitCode;
    json["verdict"]["canServeDriver"] = verdict.exitCode == 0;
    if (!report.stopped.empty()) {
        json["stopped"] = report.stopped;
    }
    return json;
}

Json::Value renderSurveyJson(const Survey& survey)
{
    Json::Value json(Json::objectValue);
    json["site"] = survey.site;
    json["devices"] = Json::Value(Json::arrayValue);
    Json::Value summary(Json::objectValue);
    // Set to 0 beforehand so that a standing no device has is still listed. The keys must match
    // what standingKey returns, or a count lands under a new key.
    for (const char* key : {"serves", "servesWithWarnings", "cannot", "unreachable"}) {
        summary[key] = 0;
    }
    for (const SurveyedDevice& device : survey.devices) {
        Json::Value entry = renderJson(device.report, device.verdict);
        entry["dataId"] = device.dataId ? Json::Value(*device.dataId) : Json::Value();
        const std::string standing = standingKey(standingOf(device));
        entry["standing"] = standing;
        summary[standing] = summary[standing].asInt() + 1;
        json["devices"].append(entry);
    }
    summary["devices"] = static_cast<Json::UInt>(survey.devices.size());
    json["summary"] = summary;
    json["verdict"]["exitCode"] = surveyExitCode(survey);
    // The site's verdict comes from surveyExitCode and is not worked out from the counts above.
    json["verdict"]["canServeDriver"] = surveyExitCode(survey) == 0;
    return json;
}

std::string jsonText(const Json::Value& document)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    // Nine significant digits give back the same REAL.
    builder["precision"] = 9;
    // writeString ends without a line break, so one is added to complete the last line.
    return Json::writeString(builder, document) + "\n";
}

}  // namespace probe

/*
 * Turns what was read of one device into a verdict: marks per input, three lists of sentences and
 * an exit code. judge() passes each input of the report through judgeInput(), which returns that
 * input's marks and appends its sentences to one Findings shared by all inputs. The sentences are
 * then grouped by their text, so that inputs with the same trouble share a line. judgeMissing()
 * comes last, since it looks for the marks set before and adds neighbours from the object-list.
 * The exit code depends on the problems alone; warnings and notes leave it at 0.
 */
#include "probe_verdict.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "bacnet/constants.h"
#include "bacnet/names.h"
#include "bacnet/read_property_reply.h"

namespace probe {
namespace {

using bacnet::AppTag;
using bacnet::AppValue;

using bacnet::kErrorClassProperty;
using bacnet::kErrorCodeUnknownProperty;
using bacnet::kEventStateFault;
using bacnet::kEventStateNormal;
using bacnet::kReliabilityNoFaultDetected;

// One problem of one input, as a sentence's end after its subject.
struct Finding {
    std::uint32_t instance;
    // Also the key the findings are grouped by: two inputs share a line only when their texts are
    // equal to the letter, numbers included.
    std::string text;
};

// "analog-input 22220, 22226", or "all nine analog inputs".
std::string subjectOf(const std::vector<std::uint32_t>& instances)
{
    // The count alone is compared, so the instances must be distinct ones of kInputInstances. The
    // word "nine" is fixed text and has to change together with that list.
    if (instances.size() == kInputInstances.size()) {
        return "all nine analog inputs";
    }
    std::string subject = "analog-input ";
    for (std::size_t i = 0; i < instances.size(); ++i) {
        subject += (i == 0 ? "" : ", ") + std::to_string(instances[i]);
    }
    return subject;
}

// Items grouped by a text, the groups in the order their texts first came.
template <typename Item>
using Groups = std::vector<std::pair<std::string, std::vector<Item>>>;

// A linear search over a vector rather than a map, because a map would sort the texts and lose the
// order in which they first came.
template <typename Item>
void addToGroup(Groups<Item>& groups, const std::string& text, Item item)
{
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& entry) { return entry.first == text; });
    if (group == groups.end()) {
        groups.push_back({text, {}});
        // push_back may have moved the vector's storage, so the iterator is taken anew before it
        // is used below.
        group = groups.end() - 1;
    }
    group->second.push_back(std::move(item));
}

// "analog-input 22220, 22226: TEXT", or "all nine analog inputs: TEXT", in
// the order the texts first appear.
std::vector<std::string> groupByText(const std::vector<Finding>& findings)
{
    // Findings (22220, "out of service"), (22221, "in fault (status-flags)") and (22226, "out of
    // service") become two lines: "analog-input 22220, 22226: out of service", then the one for
    // 22221.
    Groups<std::uint32_t> groups;
    for (const Finding& finding : findings) {
        addToGroup(groups, finding.text, finding.instance);
    }
    std::vector<std::string> lines;
    for (const auto& [text, instances] : groups) {
        lines.push_back(subjectOf(instances) + ": " + text);
    }
    return lines;
}

// Problems of the Device object's names: "object-name, vendor-name and
// model-name unreadable: REASON" when they share one.
std::vector<std::string> deviceNotes(const Report& report)
{
    // Pointers into the report, so no reading is copied; they serve only during this call.
    const std::pair<const char*, const Reading*> names[] = {
        {"object-name", &report.deviceName},
        {"vendor-name", &report.vendorName},
        {"model-name", &report.modelName},
    };
    Groups<std::string> groups;
    for (const auto& [name, reading] : names) {
        // A name that was not read counts as no problem here, so it gives no note; a failed or
        // ill-typed one does.
        const std::string problem = reading->status == Reading::Status::NotRead
                                        ? std::string()
                                        : problemOf(*reading, AppTag::CharacterString);
        if (problem.empty()) {
            continue;
        }
        addToGroup(groups, problem, std::string(name));
    }
    // While the instance is still the wildcard there is no number worth showing, so the line
    // speaks of the Device object instead.
    const std::string subject = report.deviceInstance == bacnet::kWildcardDevice
                                    ? "Device object"
                                    : "Device " + std::to_string(report.deviceInstance);
    std::vector<std::string> lines;
    for (const auto& [problem, properties] : groups) {
        std::string list;
        for (std::size_t i = 0; i < properties.size(); ++i) {
            // Three names join as "a, b and c", two as "a and b". The test for the first comes
            // before the test for the last, so a single name, which is both, gets no " and ".
            list += (i == 0 ? "" : i + 1 == properties.size() ? " and " : ", ") + properties[i];
        }
        lines.push_back(subject + " " + list + " " + problem);
    }
    return lines;
}

// Findings of one input, in three lists.
struct Findings {
    // The only list of the three that can raise the exit code.
    std::vector<Finding> problems;
    std::vector<Finding> warnings;
    std::vector<Finding> notes;
};

// The fault flag, or a reliability other than no-fault-detected.
void judgeFault(const InputReport& input, const std::function<void(Mark, std::string)>& mark)
{
    // Both values are empty when the reading does not give them, and an empty one is no fault:
    // judgeInput() marks unreadable flags as Unchecked itself.
    const std::optional<StatusFlags> status = flagsOf(input.statusFlags);
    const std::optional<std::uint32_t> reliability = enumeratedOf(input.reliability);
    const bool flagged = status && status->fault;
    const bool unreliable = reliability && *reliability != kReliabilityNoFaultDetected;
    if (!flagged && !unreliable) {
        return;
    }
    // Both causes may hold at once, and then read "in fault (status-flags; reliability NAME)" in a
    // single finding, so the input is not listed twice for one fault.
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
    // An event-state of fault would only repeat a Fault mark already set, so it is left out then.
    // This reads the marks as they stand now, which is why judgeFault() has to run before this
    // function.
    const bool faultShown =
        std::find(verdict.marks.begin(), verdict.marks.end(), Mark::Fault) != verdict.marks.end();
    if (eventState && *eventState != kEventStateNormal &&
        !(*eventState == kEventStateFault && faultShown)) {
        warn(Mark::EventState, "event-state " + bacnet::eventStateName(*eventState));
    }
    // Without a watch nothing can be said about change, neither for nor against.
    if (watchSeconds <= 0 || input.watched.empty()) {
        return;
    }
    // The first sample that is no REAL settles the matter: values are no longer compared, and at
    // most one Unchanged warning comes of the watch.
    const auto failed = std::find_if(input.watched.begin(), input.watched.end(),
                                     [](const Sample& s) { return !realOf(s.presentValue); });
    if (failed != input.watched.end()) {
        // A sample that was not read at all gives no warning, and the comparison is skipped for it
        // too.
        if (failed->presentValue.status != Reading::Status::NotRead) {
            // The time is that of the failed sample, rounded to whole seconds: 29.6 is shown as 30
            // s.
            warn(Mark::Unchanged, "present-value read again after " +
                                      std::to_string(std::lround(failed->seconds)) + " s " +
                                      problemOf(failed->presentValue, AppTag::Real));
        }
    } else if (changedOverWatch(input) == false) {
        // Reached only when changedOverWatch() returned false itself. Its empty result, as after a
        // first value that is no REAL, does not compare equal to false and so gives no warning.
        warn(Mark::Unchanged,
             "present-value unchanged after " + std::to_string(watchSeconds) + " s");
    }
}

// The slowest present-value reply, when it took more than half the read's
// time-out: the driver's reads of it may time out on a busier day.
void judgeResponseTime(const InputReport& input, int timeoutMs,
                       const std::function<void(Mark, std::string)>& warn)
{
    // Starts with the first read, which may carry no time; the watch's samples can then only raise
    // it.
    std::optional<double> slowest = input.presentValue.responseMs;
    for (const Sample& sample : input.watched) {
        if (sample.presentValue.responseMs) {
            slowest = std::max(slowest.value_or(0), *sample.presentValue.responseMs);
        }
    }
    // Doubling the reply time avoids the integer division that would round half of an odd time-out
    // down. With 3000 ms, a reply of 1500 ms passes and one of 1501 ms is warned of. A time-out of
    // 0 turns the check off.
    if (timeoutMs > 0 && slowest && *slowest * 2 > timeoutMs) {
        warn(Mark::Slow, "present-value took " + std::to_string(std::lround(*slowest)) +
                             " ms, more than half the " + std::to_string(timeoutMs) +
                             " ms time-out");
    }
}

// The marks go into the returned verdict and the sentences into `findings`, which gathers those of
// the inputs judged before as well.
InputVerdict judgeInput(const InputReport& input, int watchSeconds, int timeoutMs,
                        Findings& findings)
{
    InputVerdict verdict;
    std::vector<Finding>& notes = findings.notes;
    const auto mark = [&](Mark m, std::string text) {
        // One kind of mark can come twice: status-flags and out-of-service both unreadable give
        // one Unchecked mark but two sentences.
        if (std::find(verdict.marks.begin(), verdict.marks.end(), m) == verdict.marks.end()) {
            verdict.marks.push_back(m);
        }
        findings.problems.push_back({input.instance, std::move(text)});
    };
    const auto warn = [&](Mark m, std::string text) {
        // No test for duplicates is needed here, as each kind of warning is raised at most once
        // per input by the two functions that get this callback.
        verdict.warnings.push_back(m);
        findings.warnings.push_back({input.instance, std::move(text)});
    };
    const Reading& value = input.presentValue;
    // An Error of class object means that the object itself does not exist, so its other
    // properties are not judged. The neighbours are filled in later by judgeMissing().
    if (value.status == Reading::Status::Error && value.errorClass == bacnet::kErrorClassObject) {
        mark(Mark::Missing, "missing (" + value.reason + ")");
        return verdict;
    }
    // Unreadable and NotReal exclude each other: either no value came, or one came that is not a
    // single REAL. The checks below go on in both cases.
    if (value.status != Reading::Status::Values) {
        mark(Mark::Unreadable, "present-value " + problemOf(value, AppTag::Real));
    } else if (!realOf(value)) {
        mark(Mark::NotReal, "present-value " + problemOf(value, AppTag::Real));
    }
    // Properties skipped after a failed present-value add nothing to it.
    const auto attempted = [](const Reading& r) { return r.status != Reading::Status::NotRead; };
    // flagsProblem() instead of problemOf(), because a bit string that is too short has the right
    // type and still lacks flags.
    const std::string flags = flagsProblem(input.statusFlags);
    if (!flags.empty() && attempted(input.statusFlags)) {
        mark(Mark::Unchecked, "status-flags " + flags);
    }
    const std::string outOfService = problemOf(input.outOfService, AppTag::Boolean);
    if (!outOfService.empty() && attempted(input.outOfService)) {
        mark(Mark::Unchecked, "out-of-service " + outOfService);
    }
    const std::optional<StatusFlags> status = flagsOf(input.statusFlags);
    // Either source is enough. An out-of-service that could not be read counts as false here,
    // since the Unchecked mark above already tells of the failed attempt.
    if (booleanOf(input.outOfService).value_or(false) || (status && status->outOfService)) {
        mark(Mark::OutOfService, "out of service");
    }
    // Before judgeWarnings(), which looks for the Fault mark in the same verdict.
    judgeFault(input, mark);
    judgeWarnings(input, watchSeconds, verdict, warn);
    judgeResponseTime(input, timeoutMs, warn);
    // From here on the findings are notes: they leave the marks and the exit code as they are.
    const std::string eventState = problemOf(input.eventState, AppTag::Enumerated);
    if (!eventState.empty() && attempted(input.eventState)) {
        notes.push_back({input.instance, "event-state " + eventState});
    }
    const std::string reliability = problemOf(input.reliability, AppTag::Enumerated);
    // BACnet makes reliability an optional property of an analog input, so an object without it is
    // nothing to report; other errors still are.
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

}  // namespace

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
    case Mark::Slow:
        return "SLOW";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default label, so
    // a compiler that checks enum switches can point out a new Mark that has no text here.
    return "?";
}

bool isWarning(Mark mark)
{
    // A mark that is not named here counts as a problem, so a new kind of warning must be added to
    // this line too.
    return mark == Mark::Overridden || mark == Mark::EventState || mark == Mark::Unchanged ||
           mark == Mark::Slow;
}

std::vector<std::uint32_t> analogInputsOf(const Reading& objectList)
{
    std::vector<std::uint32_t> instances;
    // A failed read gives the same empty result as a list without analog inputs; a caller that
    // must tell them apart has to look at the status, as judgeMissing() does.
    if (objectList.status != Reading::Status::Values) {
        return instances;
    }
    for (const AppValue& value : objectList.values) {
        // The tag is tested before the object is looked at; items of another tag and objects of
        // another type are passed over.
        if (value.tag == AppTag::ObjectIdentifier &&
            value.object.type == bacnet::kAnalogInputType) {
            instances.push_back(value.object.instance);
        }
    }
    // Sorting comes first because unique() removes only neighbouring duplicates. The ascending
    // order is also what nearestTo() and the binary search in commonOffset() depend on.
    std::sort(instances.begin(), instances.end());
    instances.erase(std::unique(instances.begin(), instances.end()), instances.end());
    return instances;
}

std::vector<std::uint32_t> nearestTo(const std::vector<std::uint32_t>& instances,
                                     std::uint32_t instance)
{
    std::vector<std::uint32_t> nearest;
    // With 22210, 22221 and 22230 and the instance 22220, this points at 22221 and the element
    // before it is 22210, so both are returned. At either end of the list, only one neighbour
    // exists; an empty list gives none.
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
    case Mark::Slow:
        return "slow";
    }
    return "?";
}

std::string flagsProblem(const Reading& reading)
{
    // The type is checked first: only when problemOf() finds nothing wrong may values[0] be used
    // below.
    const std::string problem = problemOf(reading, AppTag::BitString);
    if (!problem.empty()) {
        return problem;
    }
    const std::size_t bits = reading.values[0].bits.size();
    // Three bits give "is a BitString of 3 bits, expected 4"; four or more pass.
    return bits < 4 ? "is a BitString of " + std::to_string(bits) + " bits, expected 4" : "";
}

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

std::optional<std::string> faultReliability(const InputReport& input)
{
    // The same test as in judgeFault(), so that a name is given just when the reliability is a
    // cause of the Fault mark.
    const std::optional<std::uint32_t> reliability = enumeratedOf(input.reliability);
    return reliability && *reliability != kReliabilityNoFaultDetected
               ? std::optional<std::string>(bacnet::reliabilityName(*reliability))
               : std::nullopt;
}

std::optional<bool> changedOverWatch(const InputReport& input)
{
    const std::optional<float> first = realOf(input.presentValue);
    if (!first || input.watched.empty()) {
        return std::nullopt;
    }
    bool changed = false;
    for (const Sample& sample : input.watched) {
        const std::optional<float> value = realOf(sample.presentValue);
        if (!value) {
            // One sample without a REAL makes the whole answer unknown, even if an earlier sample
            // had already differed.
            return std::nullopt;
        }
        // Each sample is compared with the first reading and a difference is kept, so 20.0, then
        // 20.5, then 20.0 again counts as changed.
        changed = changed || !sameReal(*first, *value);
    }
    return changed;
}

std::array<VerdictList, 3> listsOf(const Verdict& verdict)
{
    // The lists are pointed to, not copied, so the result may not be used after `verdict` is gone.
    return {{{"problems", &verdict.problems},
             {"warnings", &verdict.warnings},
             {"notes", &verdict.notes}}};
}

// An offset d such that every missing input's instance + d is an analog
// input of the object-list: the mapping off by d.
std::optional<long long> commonOffset(const Report& report, const Verdict& verdict,
                                      const std::vector<std::uint32_t>& instances)
{
    std::vector<std::uint32_t> missing;
    for (std::size_t i = 0; i < report.inputs.size(); ++i) {
        // Relies on judgeMissing() having filled `nearest`, which it does for missing inputs only,
        // and on verdict.inputs having the order of report.inputs.
        if (!verdict.inputs[i].nearest.empty()) {
            missing.push_back(report.inputs[i].instance);
        } else if (std::find(verdict.inputs[i].marks.begin(), verdict.inputs[i].marks.end(),
                             Mark::Missing) != verdict.inputs[i].marks.end()) {
            // A missing input without a neighbour rules out an offset that would hold for all of
            // them.
            return std::nullopt;
        }
    }
    // A single missing input would fit any neighbour it has, so an offset says something only from
    // two on.
    if (missing.size() < 2) {
        return std::nullopt;
    }
    const auto has = [&](long long instance) {
        // A negative offset can lead below zero, and the cast would turn that into a large
        // valid-looking number, so the sign is tested first.
        return instance >= 0 && std::binary_search(instances.begin(), instances.end(),
                                                   static_cast<std::uint32_t>(instance));
    };
    // Only the neighbours of the first missing input are tried, hence at most two offsets, the
    // lower one first. If 22220 and 22226 are missing and the list holds 22221 and 22227, the
    // candidate 22221 gives +1, and 22226 + 1 is there too, so 1 is returned.
    for (std::uint32_t candidate : nearestTo(instances, missing.front())) {
        // Both sides are widened before the subtraction, as unsigned values would wrap around when
        // the candidate is the lower one.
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
    // The missing inputs by the neighbours they share, in order.
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> byNeighbours;
    for (std::size_t i = 0; i < report.inputs.size(); ++i) {
        InputVerdict& input = verdict.inputs[i];
        if (std::find(input.marks.begin(), input.marks.end(), Mark::Missing) == input.marks.end()) {
            continue;
        }
        anyMissing = true;
        input.nearest = nearestTo(instances, report.inputs[i].instance);
        std::string list;
        for (std::uint32_t instance : input.nearest) {
            // The joined text serves as the group's key and as the end of its note: 22220 and
            // 22222, both missing between 22210 and 22230, share the key "22210 and 22230" and one
            // sentence.
            list += (list.empty() ? "" : " and ") + std::to_string(instance);
        }
        // Without neighbours there is nothing to list; the notes on the object-list at the end
        // tell why.
        if (list.empty()) {
            continue;
        }
        auto group = std::find_if(byNeighbours.begin(), byNeighbours.end(),
                                  [&](const auto& entry) { return entry.first == list; });
        if (group == byNeighbours.end()) {
            group = byNeighbours.insert(byNeighbours.end(), {list, {}});
        }
        group->second.push_back(report.inputs[i].instance);
    }
    for (const auto& [list, missing] : byNeighbours) {
        verdict.notes.push_back(subjectOf(missing) + (missing.size() == 1 ? " is" : " are") +
                                " missing; the object-list's nearest analog inputs: " + list);
    }
    // An object-list that was not read gives no ground for the notes below.
    if (!anyMissing || report.objectList.status == Reading::Status::NotRead) {
        return;
    }
    if (const std::optional<long long> offset = commonOffset(report, verdict, instances)) {
        // to_string() writes a minus but no plus, so the plus is added by hand. The closing number
        // is the bare distance: an offset of -1 reads "at its instance -1" and "off by 1".
        verdict.notes.push_back("each missing input has an analog input at its instance " +
                                std::string(*offset > 0 ? "+" : "") + std::to_string(*offset) +
                                ": the controller's points may be mapped off by " +
                                std::to_string(*offset > 0 ? *offset : -*offset));
    }
    const std::string problem = report.objectList.status == Reading::Status::Values
                                    ? std::string()
                                    : problemOf(report.objectList, AppTag::ObjectIdentifier);
    // A failed read also leaves `instances` empty, so it is tested first; otherwise the list would
    // be said to hold no analog input when its content is unknown.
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
        // One verdict per input in the report's order: judgeMissing() and commonOffset() pair the
        // two by index.
        verdict.inputs.push_back(
            judgeInput(input, report.watchSeconds, report.timeoutMs, findings));
    }
    for (const std::string& line : groupByText(findings.warnings)) {
        verdict.warnings.push_back(line);
    }
    // The reason for stopping goes first and replaces the line on the number of inputs, since an
    // early stop already explains why some are absent.
    if (!report.stopped.empty()) {
        verdict.problems.push_back(report.stopped);
    } else if (report.inputs.size() != kInputInstances.size()) {
        verdict.problems.push_back("only " + std::to_string(report.inputs.size()) +
                                   " of the nine analog inputs were read");
    }
    for (const std::string& line : groupByText(problems)) {
        verdict.problems.push_back(line);
    }
    // After an early stop neither the absent I-Am nor the Device object's names are noted; the
    // reason for stopping stands for them.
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
    // Needs the marks of all inputs, and its notes follow those of the single properties.
    judgeMissing(report, verdict);
    // Set once no more problems can come: judgeMissing() adds notes only. A missing input still
    // gives 1, through the problem that judgeInput() recorded for it.
    verdict.exitCode = verdict.problems.empty() ? 0 : 1;
    return verdict;
}

}  // namespace probe

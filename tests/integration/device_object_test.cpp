// The simulator's Device object and analog inputs, read over loopback with
// ReadPropertyMultiple and ReadProperty through the project's codec and
// request/reply exchange, against the description file the simulator was
// started with: sim/device.json, and one a test writes with another device
// instance, fewer inputs out of order, units by name, by number and left
// out, an input out of service, a name beyond ASCII and no description or
// location of the device.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include "bacnet/codec.h"
#include "bacnet/exchange.h"
#include "bacnet/names.h"
#include "bacnet/read_property_multiple.h"
#include "bacnet/read_property_reply.h"
#include "bacnet/who_is.h"
#include "support/description.h"
#include "support/host_run.h"
#include "support/simulator.h"

namespace it {
namespace {

using bacnet::AppTag;
using bacnet::AppValue;
using bacnet::ObjectId;
using bacnet::PropertyResult;
using bacnet::ReadAccess;
using bacnet::ReadAccessResult;
using bacnet::ReadPropertyMultipleReply;
using bacnet::ReplyKind;

// The type half of an ObjectId; the instance half comes from the description.
constexpr std::uint16_t kAnalogInput = 0;
// BACnet property identifiers as they travel in requests and replies. They are written out here as
// numbers, so the checks do not depend on the names the project gives them.
constexpr std::uint32_t kApplicationSoftwareVersion = 12;
constexpr std::uint32_t kDescription = 28;
constexpr std::uint32_t kFirmwareRevision = 44;
constexpr std::uint32_t kLocation = 58;
constexpr std::uint32_t kMaxApduLengthAccepted = 62;
constexpr std::uint32_t kModelName = 70;
constexpr std::uint32_t kObjectList = 76;
constexpr std::uint32_t kObjectName = 77;
constexpr std::uint32_t kOutOfService = 81;
constexpr std::uint32_t kPresentValue = 85;
constexpr std::uint32_t kReliability = 103;
constexpr std::uint32_t kStatusFlags = 111;
constexpr std::uint32_t kUnits = 117;
constexpr std::uint32_t kVendorIdentifier = 120;
constexpr std::uint32_t kVendorName = 121;

// Expected for an input whose description leaves the units out, and the fallback of unitsOf after
// a failed lookup.
constexpr std::uint32_t kNoUnits = 95;
// Expected when the description gives no device instance.
constexpr std::uint32_t kDefaultDeviceInstance = 1001;
constexpr std::uint32_t kNotAnInput = 22221;  // between two of the nine

// What the description says, with the simulator's defaults filled in.
struct ExpectedInput {
    std::uint32_t instance = 0;
    std::string name;
    std::string description;
    std::uint32_t units = kNoUnits;
    bool outOfService = false;
};

struct ExpectedDevice {
    std::uint32_t instance = kDefaultDeviceInstance;
    std::string name, vendorName, modelName, firmwareRevision, applicationSoftwareVersion;
    std::uint32_t vendorId = 0;
    // Kept optional because absence matters: a text the description gives must be served, and one
    // it leaves out must not appear in the results at all.
    std::optional<std::string> description, location;
    // In the description's order, which is also the order expected in the object-list.
    std::vector<ExpectedInput> inputs;
};

// Units by name (as the description may give them) through the project's
// names, or by number.
std::uint32_t unitsOf(const Json::Value& units)
{
    // A key missing from a const Json::Value reads as null, so left-out units arrive here.
    if (units.isNull()) {
        return kNoUnits;
    }
    // A number is taken as it stands and needs no name in the project's table: the 200 in the
    // varied description is expected back as 200.
    if (units.isUInt()) {
        return units.asUInt();
    }
    // Searches the number-to-name function backwards by trying each number below 1024 and
    // returning the first whose name matches exactly.
    for (std::uint32_t number = 0; number < 1024; ++number) {
        if (bacnet::unitsName(number) == units.asString()) {
            return number;
        }
    }
    // Marks the test as failed but lets it go on, so the remaining expectations still report; the
    // returned value only fills the gap.
    ADD_FAILURE() << "units not in the project's names: " << units.asString();
    return kNoUnits;
}

// Keeps a missing text apart from one that is present, which asString alone would not do, since it
// turns null into an empty string.
std::optional<std::string> optionalText(const Json::Value& value)
{
    return value.isNull() ? std::nullopt : std::optional<std::string>(value.asString());
}

// Turns a description into what the simulator should serve. The parameter is const, so looking up
// a missing key gives null instead of inserting a member. Instance, units, input description and
// out-of-service have defaults here; a missing name or vendor text becomes an empty string.
ExpectedDevice expectedFrom(const Json::Value& description)
{
    const Json::Value& device = description["device"];
    ExpectedDevice expected;
    expected.instance = device.get("instance", kDefaultDeviceInstance).asUInt();
    expected.name = device["name"].asString();
    expected.vendorName = device["vendorName"].asString();
    expected.vendorId = device["vendorId"].asUInt();
    expected.modelName = device["modelName"].asString();
    expected.firmwareRevision = device["firmwareRevision"].asString();
    expected.applicationSoftwareVersion = device["applicationSoftwareVersion"].asString();
    expected.description = optionalText(device["description"]);
    expected.location = optionalText(device["location"]);
    for (const Json::Value& input : description["analogInputs"]) {
        expected.inputs.push_back({input["instance"].asUInt(), input["name"].asString(),
                                   input.get("description", "").asString(), unitsOf(input["units"]),
                                   input.get("outOfService", false).asBool()});
    }
    return expected;
}

// Builds the description that differs from the default. Its inputs run 22241, 22220, 22232, 22244,
// so an object-list sorted by instance would not match. Each input leaves out or sets something
// different, which exercises the defaults filled in by expectedFrom.
Json::Value variedDescription()
{
    Json::Value description;
    Json::Value& device = description["device"];
    device["instance"] = 2002;
    device["name"] = "AHU-7 controller";
    device["vendorName"] = "Test vendor";
    device["vendorId"] = 123;
    device["modelName"] = "M-1";
    device["firmwareRevision"] = "2.1";
    device["applicationSoftwareVersion"] = "app 3";
    Json::Value& inputs = description["analogInputs"];
    inputs = Json::Value(Json::arrayValue);
    // Adds the two members that every input here has and returns a reference into the array, so
    // that optional members can be set on the stored input and not on a copy.
    const auto add = [&](unsigned instance, const char* name) -> Json::Value& {
        Json::Value& input = inputs.append(Json::Value(Json::objectValue));
        input["instance"] = instance;
        input["name"] = name;
        return input;
    };
    Json::Value& flow = add(22241, "Flow");
    flow["units"] = "hertz";
    flow["outOfService"] = true;
    // The name takes more bytes than characters in UTF-8, so a length counted in characters would
    // corrupt it. The units are given by number, next to the name used for the flow input.
    add(22220, "Température")["units"] = 200;
    add(22232, "Without units");
    Json::Value& pressure = add(22244, "Pressure");
    pressure["units"] = "pascals";
    pressure["description"] = "Duct static pressure";
    return description;
}

struct DescriptionCase {
    const char* name;
    // A function and not a finished value, so the description is built or read from its file when
    // a test's SetUp runs, not while the static parameter table is initialised.
    Json::Value (*make)();
    bool simulatorDefault;  // started without --description
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; otherwise
// it would dump the struct's raw bytes.
void PrintTo(const DescriptionCase& c, std::ostream* out)
{
    *out << c.name;
}

// ---- Reading the values out of results ----

const AppValue* singleValue(const ReadAccessResult& access, std::uint32_t property, AppTag tag,
                            std::uint32_t arrayIndex = bacnet::kArrayAll)
{
    const PropertyResult* result = bacnet::findResult(access, property, arrayIndex);
    // Missing, answered with an error, holding several values or carrying another tag all end as
    // nullptr. A whole object-list with inputs therefore never matches, but its index 0 does,
    // being one Unsigned. The returned pointer refers into the access result, which has to outlive
    // it.
    if (result == nullptr || result->kind != PropertyResult::Kind::Values ||
        result->values.size() != 1 || result->values[0].tag != tag) {
        return nullptr;
    }
    return &result->values[0];
}

std::string textOf(const ReadAccessResult& access, std::uint32_t property)
{
    const AppValue* value = singleValue(access, property, AppTag::CharacterString);
    // Returns a visible placeholder such as "<no CharacterString of property 77>" when there is no
    // text, so a comparison fails with the reason in its message and an absent property cannot
    // pass for an empty one.
    return value ? value->text
                 : "<no CharacterString of property " + std::to_string(property) + ">";
}

// Serves both Unsigned and Enumerated values, which share the unsignedValue field; the tag passed
// in decides which of the two is accepted.
std::optional<std::uint32_t> numberOf(const ReadAccessResult& access, std::uint32_t property,
                                      AppTag tag)
{
    const AppValue* value = singleValue(access, property, tag);
    return value ? std::optional<std::uint32_t>(value->unsignedValue) : std::nullopt;
}

// An empty result means that no single Boolean was served, which keeps a missing property apart
// from one that is false.
std::optional<bool> booleanOf(const ReadAccessResult& access, std::uint32_t property)
{
    const AppValue* value = singleValue(access, property, AppTag::Boolean);
    return value ? std::optional<bool>(value->boolean) : std::nullopt;
}

// Identifiers are compared as text throughout, so a mismatch prints as "0:22220" against "0:22241"
// instead of as an opaque struct.
std::string objectText(const ObjectId& id)
{
    return std::to_string(id.type) + ":" + std::to_string(id.instance);
}

// "8:1001 0:22220 ..."; a value that is no object identifier shows as "?".
std::string objectsText(const std::vector<AppValue>& values)
{
    std::string text;
    for (const AppValue& value : values) {
        text += (text.empty() ? "" : " ") +
                (value.tag == AppTag::ObjectIdentifier ? objectText(value.object) : "?");
    }
    return text;
}

// For failure messages: "77 Values(1) | 28 Error property/unknown-property".
std::string resultsText(const ReadAccessResult& access)
{
    std::string text = objectText(access.object) + ":";
    for (const PropertyResult& result : access.results) {
        text += " " + std::to_string(result.property);
        // The index is shown only when one was asked for, so several elements of one property stay
        // distinguishable: "76[6] Error property/invalid-array-index |".
        if (result.arrayIndex != bacnet::kArrayAll) {
            text += "[" + std::to_string(result.arrayIndex) + "]";
        }
        text += result.kind == PropertyResult::Kind::Values
                    ? " Values(" + std::to_string(result.values.size()) + ")"
                    : " " + describe(result);
        text += " |";
    }
    return text;
}

// Runs each test once per description. SetUp derives the expectations and starts a simulator on
// the same description; the tests then send requests through readMultiple and read, and compare
// the replies with expected_ by means of the expect methods.
class DeviceObjectTest : public SimulatorTest,
                         public ::testing::WithParamInterface<DescriptionCase> {
protected:
    void SetUp() override
    {
        const Json::Value description = GetParam().make();
        expected_ = expectedFrom(description);
        std::vector<std::string> args;
        // By default no argument is passed and the simulator picks its own description file, while
        // the expectations come from defaultDescription. The two agree only as long as both mean
        // the same file.
        if (!GetParam().simulatorDefault) {
            Json::StreamWriterBuilder writer;
            dir_.write("device.json", Json::writeString(writer, description));
            args = {"--description", (dir_.path() / "device.json").string()};
        }
        const std::string peer = startSimulator(args).address();
        // Comes after the start because the simulator's address is known only then.
        exchange_ = std::make_unique<bacnet::Exchange>(peer, 2000, 1);
    }

    // Sends one ReadPropertyMultiple and returns the decoded reply. An error or other refusal is
    // also returned, so callers check the kind before they use the objects.
    ReadPropertyMultipleReply readMultiple(std::vector<ReadAccess> accesses)
    {
        // The request is kept for the whole exchange because the decoder needs it to tell whether
        // a datagram answers this request. The accesses are moved into it, and each request takes
        // the next invoke ID.
        const bacnet::ReadPropertyMultipleRequest request{nextInvokeId_++, std::move(accesses)};
        ReadPropertyMultipleReply reply;
        const bacnet::Exchange::Outcome outcome =
            exchange_->run(bacnet::encodeReadPropertyMultiple(request),
                           [&](const std::uint8_t* data, std::size_t length) {
                               reply =
                                   bacnet::decodeReadPropertyMultipleReply(data, length, request);
                               // False turns the datagram down as the answer to this request. The
                               // reply is overwritten on each call, so it counts only once the
                               // outcome says that the exchange was answered.
                               return reply.kind != ReplyKind::NotForUs;
                           });
        if (!outcome.answered()) {
            // ASSERT macros return without a value and cannot be used in a method that returns
            // one. The failure is recorded here, and the caller gets an empty reply.
            ADD_FAILURE() << "no reply: " << outcome.reason;
            return {};
        }
        return reply;
    }

    // The ReadProperty counterpart of readMultiple, for one property of one object. It draws on
    // the same invoke ID counter, so requests of both kinds in one test do not share an ID until
    // the 8-bit counter wraps.
    bacnet::ReadPropertyReply read(ObjectId object, std::uint32_t property,
                                   std::uint32_t arrayIndex)
    {
        const bacnet::ReadPropertyRequest request{nextInvokeId_++, object.type, object.instance,
                                                  property, arrayIndex};
        bacnet::ReadPropertyReply reply;
        const bacnet::Exchange::Outcome outcome = exchange_->run(
            bacnet::encodeReadProperty(request), [&](const std::uint8_t* data, std::size_t length) {
                reply = bacnet::decodeReadPropertyReply(data, length, request);
                return reply.kind != ReplyKind::NotForUs;
            });
        if (!outcome.answered()) {
            ADD_FAILURE() << "no reply: " << outcome.reason;
            return {};
        }
        return reply;
    }

    // Uses the instance from the description, 2002 for the varied one and not the default 1001.
    ObjectId device() const { return {bacnet::kDeviceObjectType, expected_.instance}; }

    // The object-list the description makes: the device, then its inputs
    // in the description's order.
    std::string objectList() const
    {
        // For the varied description this gives "8:2002 0:22241 0:22220 0:22232 0:22244".
        std::string text = objectText(device());
        for (const ExpectedInput& input : expected_.inputs) {
            text += " " + objectText({kAnalogInput, input.instance});
        }
        return text;
    }

    // object-name, vendor-name, model-name, vendor-identifier and object-list.
    void expectIdentity(const ReadAccessResult& result) const
    {
        EXPECT_EQ(objectText(result.object), objectText(device()));
        EXPECT_EQ(textOf(result, kObjectName), expected_.name) << resultsText(result);
        EXPECT_EQ(textOf(result, kVendorName), expected_.vendorName) << resultsText(result);
        EXPECT_EQ(textOf(result, kModelName), expected_.modelName) << resultsText(result);
        const PropertyResult* list = bacnet::findResult(result, kObjectList);
        // A fatal failure leaves only this method; the calling test carries on with its own
        // checks.
        ASSERT_NE(list, nullptr) << resultsText(result);
        EXPECT_EQ(objectsText(list->values), objectList()) << resultsText(result);
    }

    void expectInput(const ReadAccessResult& result, const ExpectedInput& input) const
    {
        EXPECT_EQ(objectText(result.object), objectText({kAnalogInput, input.instance}));
        EXPECT_EQ(textOf(result, kObjectName), input.name) << resultsText(result);
        // The fallback is a number that no description here uses, so a missing or wrongly tagged
        // property fails instead of matching by chance.
        EXPECT_EQ(numberOf(result, kUnits, AppTag::Enumerated).value_or(0xFFFFFFFF), input.units)
            << resultsText(result);
        // Has to be fatal, since the next line dereferences the optional.
        ASSERT_TRUE(booleanOf(result, kOutOfService).has_value()) << resultsText(result);
        EXPECT_EQ(*booleanOf(result, kOutOfService), input.outOfService) << input.instance;
        const AppValue* flags = singleValue(result, kStatusFlags, AppTag::BitString);
        ASSERT_NE(flags, nullptr) << resultsText(result);
        // BACnet orders the flags in-alarm, fault, overridden, out-of-service. Only the last
        // follows the description, so the varied flow input expects false, false, false, true.
        // Comparing whole vectors also fixes the length at four bits.
        const std::vector<bool> expectedFlags = {false, false, false, input.outOfService};
        EXPECT_EQ(flags->bits, expectedFlags) << input.instance;
    }

    WorkDir dir_;
    ExpectedDevice expected_;
    std::unique_ptr<bacnet::Exchange> exchange_;
    std::uint8_t nextInvokeId_ = 1;
};

TEST_P(DeviceObjectTest, AllOfTheDeviceObjectIsTheDescription)
{
    const ReadPropertyMultipleReply reply = readMultiple({{device(), {{bacnet::kPropertyAll}}}});
    ASSERT_EQ(reply.kind, ReplyKind::Values) << describe(reply);
    ASSERT_EQ(reply.objects.size(), 1u);
    const ReadAccessResult& result = reply.objects[0];
    expectIdentity(result);
    for (const PropertyResult& property : result.results) {
        // Asking for all properties must not list one that can only be answered with an error, so
        // each entry has to carry values.
        EXPECT_EQ(property.kind, PropertyResult::Kind::Values) << resultsText(result);
    }
    EXPECT_EQ(numberOf(result, kVendorIdentifier, AppTag::Unsigned).value_or(0xFFFFFFFF),
              expected_.vendorId);
    EXPECT_EQ(textOf(result, kFirmwareRevision), expected_.firmwareRevision);
    EXPECT_EQ(textOf(result, kApplicationSoftwareVersion), expected_.applicationSoftwareVersion);
    EXPECT_EQ(numberOf(result, kMaxApduLengthAccepted, AppTag::Unsigned).value_or(0), 1476u);
    // Served only when the description gives them.
    const std::pair<std::uint32_t, const std::optional<std::string>*> optional[] = {
        {kDescription, &expected_.description}, {kLocation, &expected_.location}};
    for (const auto& [property, text] : optional) {
        if (*text) {
            EXPECT_EQ(textOf(result, property), **text) << resultsText(result);
        } else {
            // The property has to be missing from the results altogether; an entry with an error
            // in it would fail as well.
            EXPECT_EQ(bacnet::findResult(result, property), nullptr) << resultsText(result);
        }
    }
}

TEST_P(DeviceObjectTest, RequiredOfTheDeviceObjectLeavesTheOptionalOut)
{
    const ReadPropertyMultipleReply reply =
        readMultiple({{device(), {{bacnet::kPropertyRequired}}}});
    ASSERT_EQ(reply.kind, ReplyKind::Values) << describe(reply);
    ASSERT_EQ(reply.objects.size(), 1u);
    expectIdentity(reply.objects[0]);
    // Holds whether or not the description gives the text: what the device could serve on request
    // still does not belong to the required group.
    EXPECT_EQ(bacnet::findResult(reply.objects[0], kDescription), nullptr);
    EXPECT_EQ(bacnet::findResult(reply.objects[0], kLocation), nullptr);
}

// The wildcard instance is answered as the device's own.
TEST_P(DeviceObjectTest, TheWildcardInstanceIsTheDevice)
{
    const ReadPropertyMultipleReply reply =
        readMultiple({{{bacnet::kDeviceObjectType, bacnet::kWildcardDevice},
                       {{kObjectName}, {kVendorName}, {kModelName}, {kObjectList}}}});
    ASSERT_EQ(reply.kind, ReplyKind::Values) << describe(reply);
    ASSERT_EQ(reply.objects.size(), 1u);
    // Also compares the object identifier, so the reply must name the device's real instance and
    // not echo the wildcard from the request.
    expectIdentity(reply.objects[0]);
}

// One request for the Device object, every described input and an
// instance that is not one: each answered in order, the last with an
// error of its own.
TEST_P(DeviceObjectTest, ExplicitPropertiesOfTheDeviceAndEachInput)
{
    std::vector<ReadAccess> accesses = {
        {device(), {{kObjectName}, {kVendorName}, {kModelName}, {kObjectList}}}};
    for (const ExpectedInput& input : expected_.inputs) {
        accesses.push_back({{kAnalogInput, input.instance},
                            {{kObjectName}, {kUnits}, {kOutOfService}, {kStatusFlags}}});
    }
    // Placed last so that the inputs before it prove that one unknown object does not spoil the
    // rest of the reply.
    accesses.push_back({{kAnalogInput, kNotAnInput}, {{kObjectName}}});
    const ReadPropertyMultipleReply reply = readMultiple(accesses);
    ASSERT_EQ(reply.kind, ReplyKind::Values) << describe(reply);
    // The device and the unknown object add two to the inputs, which makes six results for the
    // varied description. The size must hold before the loop indexes by k + 1, where the device at
    // the front shifts each input by one.
    ASSERT_EQ(reply.objects.size(), expected_.inputs.size() + 2);
    expectIdentity(reply.objects[0]);
    for (std::size_t k = 0; k < expected_.inputs.size(); ++k) {
        expectInput(reply.objects[k + 1], expected_.inputs[k]);
    }
    const ReadAccessResult& missing = reply.objects.back();
    ASSERT_EQ(missing.results.size(), 1u);
    // The error belongs to this one property; the reply as a whole still has the kind Values.
    EXPECT_EQ(describe(missing.results[0]), "Error object/unknown-object");
}

TEST_P(DeviceObjectTest, AllAndRequiredOfEachInput)
{
    for (const ExpectedInput& input : expected_.inputs) {
        const ObjectId object{kAnalogInput, input.instance};
        const ReadPropertyMultipleReply all = readMultiple({{object, {{bacnet::kPropertyAll}}}});
        ASSERT_EQ(all.kind, ReplyKind::Values) << describe(all);
        ASSERT_EQ(all.objects.size(), 1u);
        expectInput(all.objects[0], input);
        // An input with no description must still serve the property as text, because the
        // placeholder textOf gives for an absent one equals no expected text.
        EXPECT_EQ(textOf(all.objects[0], kDescription), input.description);
        // Only the presence and type of the value and reliability are checked, as ExpectedInput
        // holds nothing to compare them with.
        EXPECT_NE(singleValue(all.objects[0], kPresentValue, AppTag::Real), nullptr)
            << resultsText(all.objects[0]);
        EXPECT_NE(singleValue(all.objects[0], kReliability, AppTag::Enumerated), nullptr)
            << resultsText(all.objects[0]);

        const ReadPropertyMultipleReply required =
            readMultiple({{object, {{bacnet::kPropertyRequired}}}});
        ASSERT_EQ(required.kind, ReplyKind::Values) << describe(required);
        ASSERT_EQ(required.objects.size(), 1u);
        expectInput(required.objects[0], input);
        // Both were served for all properties just above, so their absence here shows that the two
        // groups are told apart.
        EXPECT_EQ(bacnet::findResult(required.objects[0], kDescription), nullptr);
        EXPECT_EQ(bacnet::findResult(required.objects[0], kReliability), nullptr);
    }
}

// Index 0 is the length, 1 to N the elements, N + 1 an error; by
// ReadProperty and inside a ReadPropertyMultiple.
TEST_P(DeviceObjectTest, ObjectListByArrayIndex)
{
    // The device itself is an element too: the four inputs of the varied description make a length
    // of 5, valid indexes 1 to 5, and 6 as the first one beyond.
    const std::uint32_t length = static_cast<std::uint32_t>(expected_.inputs.size() + 1);
    const bacnet::ReadPropertyReply count = read(device(), kObjectList, 0);
    ASSERT_EQ(count.kind, ReplyKind::Values) << describe(count);
    ASSERT_EQ(count.values.size(), 1u);
    EXPECT_EQ(count.values[0].tag, AppTag::Unsigned);
    EXPECT_EQ(count.values[0].unsignedValue, length);

    std::string elements;
    for (std::uint32_t index = 1; index <= length; ++index) {
        const bacnet::ReadPropertyReply element = read(device(), kObjectList, index);
        ASSERT_EQ(element.kind, ReplyKind::Values) << index << ": " << describe(element);
        // Joined in the same form as objectList, so the single comparison after the loop covers
        // content, order and count together.
        elements += (elements.empty() ? "" : " ") + objectsText(element.values);
    }
    EXPECT_EQ(elements, objectList());
    EXPECT_EQ(describe(read(device(), kObjectList, length + 1)),
              "Error property/invalid-array-index");

    // Names one property three times in a single request, so the results can be told apart only by
    // their array index. The bad index must produce an error entry without affecting the two good
    // ones.
    const ReadPropertyMultipleReply reply = readMultiple(
        {{device(), {{kObjectList, 0}, {kObjectList, length}, {kObjectList, length + 1}}}});
    ASSERT_EQ(reply.kind, ReplyKind::Values) << describe(reply);
    ASSERT_EQ(reply.objects.size(), 1u);
    const ReadAccessResult& result = reply.objects[0];
    const AppValue* indexed = singleValue(result, kObjectList, AppTag::Unsigned, 0);
    ASSERT_NE(indexed, nullptr) << resultsText(result);
    EXPECT_EQ(indexed->unsignedValue, length);
    // The element at index length is the last input, 0:22244 in the varied description. This
    // relies on the description having at least one input.
    const AppValue* last = singleValue(result, kObjectList, AppTag::ObjectIdentifier, length);
    ASSERT_NE(last, nullptr) << resultsText(result);
    EXPECT_EQ(objectText(last->object),
              objectText({kAnalogInput, expected_.inputs.back().instance}));
    const PropertyResult* beyond = bacnet::findResult(result, kObjectList, length + 1);
    ASSERT_NE(beyond, nullptr) << resultsText(result);
    EXPECT_EQ(describe(*beyond), "Error property/invalid-array-index");
}

// Gives the file reading the parameterless signature that DescriptionCase::make needs.
Json::Value defaultDescription()
{
    return readJsonFile(defaultDescriptionFile());
}

// The flag has to match the maker: a true entry starts the simulator without a file from the test,
// so its maker must return what the simulator loads by itself.
const DescriptionCase kDescriptions[] = {
    {"default", &defaultDescription, true},
    {"varied", &variedDescription, false},
};
// The case name becomes the end of each test's name, as in "/varied", so it must be unique and
// made of letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Simulator, DeviceObjectTest, ::testing::ValuesIn(kDescriptions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace it

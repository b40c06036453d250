/*
 * Implements a device base whose services mostly report the calls made to them instead of acting
 * on them. Such a method packs its arguments into a JSON object and hands it to emit, which adds
 * the method's name and the device's data id before passing the event to the host. Init or InitV
 * has to run first, because they set the id that later events carry. The remaining services are
 * quiet: they return fixed values or stored fields and raise no event.
 */
#include "host/ZELVDevice.h"

#include <utility>

#include "host/ZOZController.h"
#include "zozhost/ao_setting.h"
#include "zozhost/events.h"
#include "zozhost/hex.h"

namespace {

// Reads the data id at the moment of the call, so an event raised before Init or InitV goes out
// under id 0. The arguments come by value so that callers can move their object in.
void emit(const ZELVDevice& device, const char* name, Json::Value args)
{
    host::Event event;
    event.name = name;
    event.dataId = device.DataId();
    event.args = std::move(args);
    host::emitEvent(std::move(event));
}

}  // namespace

VDeviceInterface::~VDeviceInterface() = default;

// Plain bool members would otherwise start indeterminate, and Init passes a fresh setting to the
// template reader.
ZELVDevice::BAOSetting::BAOSetting() : absEnable(false), percentEnable(false), periodEnable(false)
{
}

ZELVDevice::ZELVDevice()
    : dataId_(0), useControllerDb_(false), roundState_(0), hasData_(false), batchCheckFlag_(false)
{
}

ZELVDevice::~ZELVDevice() = default;

bool ZELVDevice::LoadFromCache(const unsigned char*, int)
{
    return false;
}

unsigned int ZELVDevice::DataId() const
{
    return dataId_;
}

const std::string& ZELVDevice::DeviceType() const
{
    return deviceType_;
}

// Clears the returned count and leaves the output buffer untouched, so a caller must not read
// results from it.
int ZELVDevice::DeviceIoControl(int, const void*, int, void*, int, int& returned)
{
    returned = 0;
    return 0;
}

void ZELVDevice::RoundDone()
{
}

bool ZELVDevice::UseControllerDb()
{
    return useControllerDb_;
}

void ZELVDevice::Reset()
{
    emit(*this, "Reset", Json::Value(Json::objectValue));
}

// Takes the id alone; unlike Init, it loads no analog-report templates.
bool ZELVDevice::InitV(ZELVDevice*, unsigned int dataId, const Json::Value&)
{
    dataId_ = dataId;
    return true;
}

// Takes the data id and the analog-report templates of "aoSettings"; a
// template of the wrong form is left out (the runner rejects such a site file).
bool ZELVDevice::Init(std::weak_ptr<ZOZController> controller, unsigned int dataId,
                      const Json::Value&)
{
    dataId_ = dataId;
    // Holding the shared pointer keeps the controller alive while its settings are read. An
    // expired controller is no failure: the id is already set and the template map stays as it
    // was.
    const std::shared_ptr<ZOZController> owner = controller.lock();
    if (!owner) {
        return true;
    }
    // A missing key yields a JSON null, which is not an object, so settings without templates
    // still initialise successfully.
    const Json::Value& templates = owner->hostSettings()["aoSettings"];
    if (!templates.isObject()) {
        return true;
    }
    for (const std::string& id : templates.getMemberNames()) {
        // Declared inside the loop so that nothing read from one template carries over to the
        // next.
        BAOSetting setting;
        std::string error;
        if (host::readBaoSetting(templates[id], setting, error)) {
            baoSettingMap_[id] = setting;
        }
    }
    return true;
}

bool ZELVDevice::InitSetting(const Json::Value&)
{
    // Read once, so that the event reports the same result the caller gets.
    const bool result = host::serviceResults().initSetting;
    Json::Value args(Json::objectValue);
    args["result"] = result;
    emit(*this, "InitSetting", std::move(args));
    return result;
}

bool ZELVDevice::IsSupportDevice(const std::string& deviceType) const
{
    return deviceType == deviceType_;
}

// True means only that the call was reported, not that a device received the data.
bool ZELVDevice::SendSP(int type, const unsigned char* data, unsigned int length, bool flag)
{
    Json::Value args(Json::objectValue);
    args["type"] = type;
    args["length"] = length;
    args["data"] = host::toHex(data, length);
    args["flag"] = flag;
    emit(*this, "SendSP", std::move(args));
    return true;
}

bool ZELVDevice::SendDelayData(int)
{
    return false;
}

bool ZELVDevice::SendDoData(int, char)
{
    return false;
}

int ZELVDevice::ReadDi(int)
{
    return 0;
}

float ZELVDevice::ReadAi(int)
{
    return 0;
}

float ZELVDevice::Get_SP_Value(unsigned int, const std::string&)
{
    return 0;
}

// Compares nothing here. The float is widened to double in the JSON, so 0.1f appears as about
// 0.100000001.
void ZELVDevice::CheckThreshold(const std::string& id, const std::string& name, const float& value,
                                int flag)
{
    Json::Value args(Json::objectValue);
    args["id"] = id;
    args["name"] = name;
    args["value"] = value;
    args["flag"] = flag;
    emit(*this, "CheckThreshold", std::move(args));
}

// Reports the value without consulting the templates that Init stored.
void ZELVDevice::CheckAOReport(const std::string& id, float value)
{
    Json::Value args(Json::objectValue);
    args["id"] = id;
    args["value"] = value;
    emit(*this, "CheckAOReport", std::move(args));
}

void ZELVDevice::CheckThresholdBool(int level, const std::string& name, const std::string& alarmId,
                                    const std::string& valueText, const std::string& description,
                                    bool active, unsigned short flag)
{
    Json::Value args(Json::objectValue);
    args["level"] = level;
    args["name"] = name;
    args["alarmId"] = alarmId;
    args["valueText"] = valueText;
    args["description"] = description;
    args["active"] = active;
    args["flag"] = flag;
    emit(*this, "CheckThresholdBool", std::move(args));
}

bool ZELVDevice::DoBatchCheckThreshold(const std::vector<rule_value>& rules)
{
    const bool result = host::serviceResults().batchCheck;
    Json::Value args(Json::objectValue);
    // Only the number of rules is reported, not their contents. The cast picks one JSON integer
    // type where size_t could match several equally well.
    args["size"] = static_cast<Json::UInt64>(rules.size());
    args["result"] = result;
    emit(*this, "DoBatchCheckThreshold", std::move(args));
    return result;
}

void ZELVDevice::SaveDeviceHistory(const unsigned char* data, unsigned int length)
{
    Json::Value args(Json::objectValue);
    args["length"] = length;
    args["data"] = host::toHex(data, length);
    emit(*this, "SaveDeviceHistory", std::move(args));
}

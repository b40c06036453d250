/*
 * Implements the host's side of a device: a service either answers with a fixed neutral value or
 * turns the call into an event. The reporting services share emit, which stamps each event with
 * the data id, so Init or InitV has to run before events carry the device's own id. InitSetting
 * and DoBatchCheckThreshold take their answers from zozhost::serviceResults(). Init also fills the
 * analog-report templates from the controller's host settings.
 */
#include "host/ZELVDevice.h"

#include <cstddef>
#include <utility>

#include "host/ZOZController.h"
#include "zozhost/ao_setting.h"
#include "zozhost/events.h"
#include "zozhost/hex.h"

namespace {

// The event of a host service, built only when the sink takes it, and its
// arguments only when the sink reads them.
template <class Arguments>
void emit(const ZELVDevice& device, const char* name, Arguments arguments,
          const unsigned char* record = nullptr, std::size_t recordLength = 0)
{
    // Tested first, so an unwanted event costs neither the hex text nor the JSON values.
    if (!zozhost::eventWanted(name)) {
        return;
    }
    zozhost::Event event;
    event.name = name;
    event.dataId = device.DataId();
    event.record = record;
    event.recordLength = recordLength;
    // The record is set regardless, so a sink can take the raw bytes without the arguments. The
    // callbacks capture the caller's locals by reference, which holds because they run before emit
    // returns.
    if (zozhost::argumentsWanted(name)) {
        arguments(event.args);
    }
    zozhost::emitEvent(std::move(event));
}

}  // namespace

VDeviceInterface::~VDeviceInterface() = default;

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

int ZELVDevice::DeviceIoControl(int, const void*, int, void*, int, int& returned)
{
    // Set to zero so that the caller finds no bytes in the output buffer, which is left untouched.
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
    emit(*this, "Reset", [](Json::Value&) {});
}

bool ZELVDevice::InitV(ZELVDevice*, unsigned int dataId, const Json::Value&)
{
    // Takes the id alone; unlike Init, it loads no analog-report templates.
    dataId_ = dataId;
    return true;
}

// Takes the data id and the analog-report templates of "aoSettings"; a
// template of the wrong form is left out (the runner rejects such a site file).
bool ZELVDevice::Init(std::weak_ptr<ZOZController> controller, unsigned int dataId,
                      const Json::Value&)
{
    // Stored before the controller is looked up, so the id is set even when the controller is
    // already gone.
    dataId_ = dataId;
    // The shared pointer keeps the controller alive until Init returns, while its settings are
    // being read.
    const std::shared_ptr<ZOZController> owner = controller.lock();
    if (!owner) {
        return true;
    }
    const Json::Value& templates = owner->hostSettings()["aoSettings"];
    if (!templates.isObject()) {
        return true;
    }
    for (const std::string& id : templates.getMemberNames()) {
        // A fresh setting for each template, so a half-read one leaves nothing in the next. On
        // failure an entry already in the map stays as it was.
        BAOSetting setting;
        std::string error;
        if (zozhost::readBaoSetting(templates[id], setting, error)) {
            baoSettingMap_[id] = setting;
        }
    }
    return true;
}

bool ZELVDevice::InitSetting(const Json::Value&)
{
    // Read once, so the event and the caller get the same result.
    const bool result = zozhost::serviceResults().initSetting;
    emit(*this, "InitSetting", [&](Json::Value& args) { args["result"] = result; });
    return result;
}

bool ZELVDevice::IsSupportDevice(const std::string& deviceType) const
{
    return deviceType == deviceType_;
}

bool ZELVDevice::SendSP(int type, const unsigned char* data, unsigned int length, bool flag)
{
    emit(
        *this, "SendSP",
        [&](Json::Value& args) {
            args["type"] = type;
            args["length"] = length;
            args["data"] = zozhost::toHex(data, length);
            args["flag"] = flag;
        },
        data, length);
    // True whether or not a sink took the event.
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

void ZELVDevice::CheckThreshold(const std::string& id, const std::string& name, const float& value,
                                int flag)
{
    // No comparison with a limit happens here; the value is passed on as it came.
    emit(*this, "CheckThreshold", [&](Json::Value& args) {
        args["id"] = id;
        args["name"] = name;
        args["value"] = value;
        args["flag"] = flag;
    });
}

void ZELVDevice::CheckAOReport(const std::string& id, float value)
{
    emit(*this, "CheckAOReport", [&](Json::Value& args) {
        args["id"] = id;
        args["value"] = value;
    });
}

void ZELVDevice::CheckThresholdBool(int level, const std::string& name, const std::string& alarmId,
                                    const std::string& valueText, const std::string& description,
                                    bool active, unsigned short flag)
{
    emit(*this, "CheckThresholdBool", [&](Json::Value& args) {
        args["level"] = level;
        args["name"] = name;
        args["alarmId"] = alarmId;
        args["valueText"] = valueText;
        args["description"] = description;
        args["active"] = active;
        args["flag"] = flag;
    });
}

bool ZELVDevice::DoBatchCheckThreshold(const std::vector<rule_value>& rules)
{
    // The configured result decides, not the rules: three rules add just a size of 3 to the event.
    const bool result = zozhost::serviceResults().batchCheck;
    emit(*this, "DoBatchCheckThreshold", [&](Json::Value& args) {
        // The cast picks one Json::Value constructor; a plain size_t can be ambiguous between them
        // on some platforms.
        args["size"] = static_cast<Json::UInt64>(rules.size());
        args["result"] = result;
    });
    return result;
}

void ZELVDevice::SaveDeviceHistory(const unsigned char* data, unsigned int length)
{
    // As in SendSP, the bytes travel twice: as hex text in the arguments and as the raw record.
    emit(
        *this, "SaveDeviceHistory",
        [&](Json::Value& args) {
            args["length"] = length;
            args["data"] = zozhost::toHex(data, length);
        },
        data, length);
}

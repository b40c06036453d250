/*
 * Puts a device's identity, analog-report settings and round state in one base class and adds the
 * host services to the operations inherited from VDeviceInterface. Derived devices share the
 * protected fields directly. The virtual functions introduced here take table slots after the
 * inherited ones in declaration order, so moving or inserting one breaks plug-ins that are not
 * rebuilt.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <json/value.h>

#include "host/VDeviceInterface.h"
#include "host/api.h"
#include "host/rule_value.h"

class ZOZController;

// The host's device base: identity, SP data, alarm, threshold, analog-report
// and history services.
class HOST_API ZELVDevice : public VDeviceInterface {
public:
    // Analog-report setting of one signal (or a template for several).
    struct HOST_API BAOSetting {
        BAOSetting();
        bool absEnable;
        // Measured in the signal's own unit and compared strictly: with a last value of 20 and a
        // delta of 1, a reading of 21 does not fire but 21.5 does.
        float absDelta;
        bool percentEnable;
        float percentDelta;
        bool periodEnable;
        float periodMinutes;
        std::uint32_t lastReportTime;
        float lastReportValue;
    };

    ZELVDevice();

    // Declaring this overload hides the inherited string version, which the using-declaration
    // makes visible again; that version ends up here through the virtual call.
    bool LoadFromCache(const unsigned char* data, int length) override;
    using VDeviceInterface::LoadFromCache;
    unsigned int DataId() const override;
    const std::string& DeviceType() const override;
    int DeviceIoControl(int code, const void* in, int inLength, void* out, int outLength,
                        int& returned) override;
    void RoundDone() override;
    bool UseControllerDb() override;
    ~ZELVDevice() override;
    virtual void Reset();
    virtual bool InitV(ZELVDevice* parent, unsigned int dataId, const Json::Value& config);
    // The weak pointer does not keep the controller alive, so it has to be locked and tested
    // before use.
    virtual bool Init(std::weak_ptr<ZOZController> controller, unsigned int dataId,
                      const Json::Value& config);
    virtual bool InitSetting(const Json::Value& config);
    virtual bool IsSupportDevice(const std::string& deviceType) const;
    // The default has no children and returns a null pointer, so callers must test the result.
    virtual std::shared_ptr<ZELVDevice> GetChildVDevice(unsigned int) { return {}; }
    virtual std::vector<std::shared_ptr<ZELVDevice>> GetAllChildVDevices() { return {}; }
    virtual bool SendSP(int type, const unsigned char* data, unsigned int length, bool flag);
    virtual bool SendDelayData(int delay);
    virtual bool SendDoData(int index, char value);
    virtual int ReadDi(int index);
    virtual float ReadAi(int index);
    virtual float Get_SP_Value(unsigned int dataId, const std::string& name);

    void CheckThreshold(const std::string& id, const std::string& name, const float& value,
                        int flag);
    void CheckAOReport(const std::string& id, float value);
    void CheckThresholdBool(int level, const std::string& name, const std::string& alarmId,
                            const std::string& valueText, const std::string& description,
                            bool active, unsigned short flag);
    bool DoBatchCheckThreshold(const std::vector<rule_value>& rules);
    void SaveDeviceHistory(const unsigned char* data, unsigned int length);

protected:
    std::uint32_t dataId_;
    std::string deviceType_;
    bool useControllerDb_;
    std::map<std::string, BAOSetting> baoSettingMap_;
    std::int16_t roundState_;
    boost::posix_time::ptime lastRoundTime_;
    bool hasData_;
    std::vector<rule_value> thresholdBatch_;
    bool batchCheckFlag_;
    std::map<std::string, int> levelMap_;
    std::map<std::string, float> valueMap_;
};

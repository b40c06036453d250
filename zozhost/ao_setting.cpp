#include "zozhost/ao_setting.h"

namespace zozhost {
namespace {

bool readBool(const Json::Value& json, const char* name, bool& out, std::string& error)
{
    const Json::Value& member = json[name];
    if (member.isNull()) {
        return true;
    }
    if (!member.isBool()) {
        error = std::string(name) + " must be true or false";
        return false;
    }
    out = member.asBool();
    return true;
}

bool readFloat(const Json::Value& json, const char* name, float& out, std::string& error)
{
    const Json::Value& member = json[name];
    if (member.isNull()) {
        return true;
    }
    if (!member.isNumeric()) {
        error = std::string(name) + " must be a number";
        return false;
    }
    out = member.asFloat();
    return true;
}

bool readSeconds(const Json::Value& json, const char* name, std::uint32_t& out, std::string& error)
{
    const Json::Value& member = json[name];
    if (member.isNull()) {
        return true;
    }
    if (!member.isUInt()) {
        error = std::string(name) + " must be a whole number of seconds";
        return false;
    }
    out = member.asUInt();
    return true;
}

}  // namespace

bool readBaoSetting(const Json::Value& json, ZELVDevice::BAOSetting& setting, std::string& error)
{
    if (!json.isObject()) {
        error = "must be an object";
        return false;
    }
    ZELVDevice::BAOSetting s;
    s.absDelta = 0;
    s.percentDelta = 0;
    s.periodMinutes = 0;
    s.lastReportTime = 0;
    s.lastReportValue = 0;
    const bool ok = readBool(json, "absEnable", s.absEnable, error) &&
                    readFloat(json, "absDelta", s.absDelta, error) &&
                    readBool(json, "percentEnable", s.percentEnable, error) &&
                    readFloat(json, "percentDelta", s.percentDelta, error) &&
                    readBool(json, "periodEnable", s.periodEnable, error) &&
                    readFloat(json, "periodMinutes", s.periodMinutes, error) &&
                    readSeconds(json, "lastReportTime", s.lastReportTime, error) &&
                    readFloat(json, "lastReportValue", s.lastReportValue, error);
    if (ok) {
        setting = s;
    }
    return ok;
}

}  // namespace zozhost

#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <json/value.h>

namespace zozhost {

// One call of a host service by a device, with all its arguments by name.
struct Event {
    std::string name;
    unsigned int dataId = 0;
    std::chrono::system_clock::time_point time;
    Json::Value args{Json::objectValue};
    // The record of SendSP and SaveDeviceHistory, valid while the sink has
    // the event; given whether the arguments are built or not.
    const unsigned char* record = nullptr;
    std::size_t recordLength = 0;
};

// What the host services that answer give back to the device.
struct ServiceResults {
    bool initSetting = true;
    bool batchCheck = false;
};

// Receives every event of the process, on the thread that made the call, and
// gives the results of the services that answer.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void onEvent(const Event& event) = 0;
    virtual ServiceResults results() const { return {}; }
    // Whether the sink takes events of this name; the arguments of the
    // others are never built.
    virtual bool wants(const char* /*name*/) const { return true; }
    // Whether the sink reads the arguments of the events of this name it
    // takes; name, data id, time and record come either way.
    virtual bool wantsArguments(const char* /*name*/) const { return true; }
};

// Installs the process's sink (null drops events) and returns the previous
// one, once no call can be using it any more.
std::shared_ptr<EventSink> setEventSink(std::shared_ptr<EventSink> sink);

// The results of the installed sink; the defaults without one.
ServiceResults serviceResults();

// Whether the installed sink takes events of this name.
bool eventWanted(const char* name);

// Whether the installed sink reads the arguments of events of this name.
bool argumentsWanted(const char* name);

// Stamps the event with the current time and hands it to the sink.
void emitEvent(Event event);

}  // namespace zozhost
